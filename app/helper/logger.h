// The helper layer's minimal logger: error entries go straight into the log table, past the
// logger's configuration and the row cap.
#pragma once

#include <string>

#include "model/log_entity.h"

namespace quilo::helper {

class Logger {
 public:
  static void error(LogType type, std::string message);
};

}  // namespace quilo::helper
