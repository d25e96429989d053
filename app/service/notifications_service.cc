/*
 * Records only that the service was started; started() reports it.
 */
#include "service/notifications_service.h"

namespace quilo {

void NotificationsService::start() { started_ = true; }

}  // namespace quilo
