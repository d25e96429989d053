#pragma once

#include <functional>
#include <string>

namespace plugin_api {

inline constexpr const char* kUrlLauncherChannel = "quilo/url_launcher";

// Opens web ("http", "https") and e-mail ("mailto") addresses in the desktop's default programs.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual bool canLaunch(const std::string& url) const = 0;
  // Calls `done` on the main loop with whether a program took the address.
  virtual void launch(const std::string& url, std::function<void(bool)> done) = 0;
};

}  // namespace plugin_api
