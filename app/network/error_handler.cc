/*
 * Turns a caught exception into what an error dialog needs: a localized message and the action of
 * its button. It logs the error first, then rethrows it to choose by type, with closing as the
 * default.
 */
#include "network/error_handler.h"

#include "base/error_message.h"
#include "base/exceptions.h"
#include "base/service_registry.h"
#include "helper/logger.h"
#include "network/api_error_code.h"
#include "repository/device_repository.h"

namespace quilo {

// The pointer must not be null, as rethrow_exception requires an exception to throw.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

ErrorHandling decideErrorHandling(std::exception_ptr error, const AppLocalizations& texts) {
  helper::Logger::error(LogType::error, "handleError: " + errorText(error));
  ErrorHandling handling{errorMessage(error, texts), ErrorButtonAction::close};
  try {
    std::rethrow_exception(error);
  } catch (const NoGroupIdFoundException&) {
    handling.action = ErrorButtonAction::cleanDataAndGoToAuth;
  } catch (const UnauthorizedException&) {
    handling.action = ErrorButtonAction::cleanDataAndGoToAuth;
  } catch (const NotFoundException& e) {
    // Code 1 in the error body also clears the device id when a repository is registered; the
    // button still just closes.
    if (e.errorResponse() &&
        api_error_code::fromValue(e.errorResponse()->errorCode) == ApiErrorCode::deviceDoesNotExist) {
      if (auto devices = getIfRegistered<DeviceRepository>()) devices->cleanDeviceId();
    }
  } catch (...) {
  }
  return handling;
}

}  // namespace quilo
