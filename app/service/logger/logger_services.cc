#include "service/logger/logger.h"

namespace quilo {

std::vector<std::shared_ptr<LoggerService>> makeDefaultLoggerServices() {
  return {std::make_shared<ConsoleLoggerService>()};
}

}  // namespace quilo
