#include "service/configuration.h"

#include "quilo/build_config.h"

namespace quilo {

LoggerConfiguration loggerConfigurationFor(bool releaseBuild) {
  // Debug entries carry message payloads and request details that a user's machine need not keep.
  return LoggerConfiguration{releaseBuild ? LogLevel::info : LogLevel::verbose, LoggerFilter::Excludes({})};
}

Configuration& configuration() {
  static Configuration config{build::kVariant, build::kBaseUrl, loggerConfigurationFor(build::kReleaseBuild),
                              build::kExtraCaFile};
  return config;
}

void initVariant() {
  auto& config = configuration();
  config.variant = build::kVariant;
  config.baseUrl = build::kBaseUrl;
  config.extraCaFile = build::kExtraCaFile;
  config.loggerConfiguration = loggerConfigurationFor(build::kReleaseBuild);
}

}  // namespace quilo
