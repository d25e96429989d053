/*
 * Registers a fixed table of plugins with the view's registry. Each entry gets a registrar under
 * its own name, and the registrars are held until the whole table is registered, then released
 * from last to first.
 */
#include "runner/generated_plugin_registrant.h"

#include <memory>
#include <vector>

#include "plugins/crash_reporter/crash_reporter_plugin.h"
#include "plugins/file_selector/file_selector_plugin.h"
#include "plugins/media_player/media_player_plugin.h"
#include "plugins/media_player_video/media_player_video_plugin.h"
#include "plugins/status_icon/status_icon_plugin.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/webrtc/webrtc_plugin.h"
#include "plugins/window_integration/window_integration_plugin.h"

void register_plugins(embedder::PluginRegistry* registry) {
  struct Entry {
    const char* name;
    void (*registerWith)(embedder::PluginRegistrar*);
  };
  // The order here is both the registration order and, reversed, the release order, so moving an
  // entry changes both.
  static const Entry kPlugins[] = {
      {"FileSelectorPlugin", file_selector_plugin_register_with_registrar},
      {"WebRtcPlugin", webrtc_plugin_register_with_registrar},
      {"WindowIntegrationPlugin", window_integration_plugin_register_with_registrar},
      {"MediaPlayerPlugin", media_player_plugin_register_with_registrar},
      {"MediaPlayerVideoPlugin", media_player_video_plugin_register_with_registrar},
      {"CrashReporterPlugin", crash_reporter_plugin_register_with_registrar},
      {"UrlLauncherPlugin", url_launcher_plugin_register_with_registrar},
      {"StatusIconPlugin", status_icon_plugin_register_with_registrar},
  };
  // Keeps the registrars alive past their own turn in the loop. They are popped one by one at the
  // end because a vector's destructor does not promise an order.
  std::vector<std::shared_ptr<embedder::PluginRegistrar>> registrars;
  for (const auto& plugin : kPlugins) {
    auto registrar = registry->registrarForPlugin(plugin.name);
    plugin.registerWith(registrar.get());
    registrars.push_back(std::move(registrar));
  }
  while (!registrars.empty()) registrars.pop_back();  // release in reverse order
}
