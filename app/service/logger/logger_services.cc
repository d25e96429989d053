/*
 * Picks a new logger's outputs apart from logger.cc, which therefore needs no database header.
 */
#include "service/logger/database_logger_service.h"
#include "service/logger/logger.h"

namespace quilo {

std::vector<std::shared_ptr<LoggerService>> makeDefaultLoggerServices() {
  return {std::make_shared<ConsoleLoggerService>(), DatabaseLoggerService::create(DatabaseHelper::instance())};
}

}  // namespace quilo
