// The platform facade: what the program asks of the platform it runs on.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace quilo {

// The two-letter language code of a platform locale name ("de_DE.UTF-8" gives "de"). Names of
// two characters or fewer, and names without a two-letter language ("C", "POSIX", "ast_ES"),
// give "en".
std::string languageCodeFromLocaleName(std::string_view localeName);

class PlatformHelper {
 public:
  virtual ~PlatformHelper() = default;

  // The one instance, made by getHelper() on first use.
  static std::shared_ptr<PlatformHelper> instance();

  // The platform's locale name.
  virtual std::string localeName() const = 0;
  // The language code sent to the backend.
  std::string languageCode() const { return languageCodeFromLocaleName(localeName()); }

  // Desktop alerts need no permission here.
  virtual bool isNotificationsPermissionGranted() const = 0;

  static constexpr bool isLinux() { return true; }
  static constexpr const char* operatingSystem() { return "linux"; }
};

// The desktop implementation. This platform receives no push messages, so it sets up no local
// notifications either.
class PlatformHelperOthers final : public PlatformHelper {
 public:
  // The desktop's preferred locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
  std::string localeName() const override;
  bool isNotificationsPermissionGranted() const override { return true; }
};

std::shared_ptr<PlatformHelper> getHelper();

}  // namespace quilo
