// Build configuration of this run, set once by initVariant before anything reads it.
#pragma once

#include <string>

#include "service/logger/logger.h"

namespace quilo {

struct Configuration {
  std::string variant;
  std::string baseUrl;
  LoggerConfiguration loggerConfiguration;
  // Trusted besides the system store (a local backend's authority); empty in production.
  std::string extraCaFile;
};

Configuration& configuration();

// A release build logs from info up; a debug build keeps every level.
LoggerConfiguration loggerConfigurationFor(bool releaseBuild);

// Sets the variant, the backend base address and the logger configuration.
void initVariant();

}  // namespace quilo
