#include "service/configuration.h"

#include "quilo/build_config.h"

namespace quilo {

Configuration& configuration() {
  static Configuration config{build::kVariant, build::kBaseUrl,
                              LoggerConfiguration{LogLevel::verbose, LoggerFilter::Excludes({})}};
  return config;
}

void initVariant() {
  auto& config = configuration();
  config.variant = build::kVariant;
  config.baseUrl = build::kBaseUrl;
  config.loggerConfiguration = LoggerConfiguration{LogLevel::verbose, LoggerFilter::Excludes({})};
}

}  // namespace quilo
