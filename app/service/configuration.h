// Build configuration of this run, set once by initVariant before anything reads it.
#pragma once

#include <string>

#include "service/logger/logger.h"

namespace quilo {

struct Configuration {
  std::string variant;
  std::string baseUrl;
  LoggerConfiguration loggerConfiguration;
};

Configuration& configuration();

// Sets the variant, the backend base address and the logger configuration.
void initVariant();

}  // namespace quilo
