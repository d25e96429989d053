/*
 * Opens web and e-mail addresses in the desktop's default program through GIO. A refused address
 * is answered at once, while an accepted one is answered later from GIO's completion callback.
 */
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <gio/gio.h>

#include "plugin_api/url_launcher.h"

namespace {

class GioUrlLauncher : public plugin_api::UrlLauncher {
 public:
  // Only web and e-mail addresses: anything else (file:, custom schemes) could start
  // arbitrary local programs.
  bool canLaunch(const std::string& url) const override {
    g_autofree char* scheme = g_uri_parse_scheme(url.c_str());
    // Text without a scheme, such as "example", is refused here.
    if (!scheme) return false;
    std::string s(scheme);
    // Schemes ignore case, so "HTTPS" has to match "https"; the ASCII conversion does not depend
    // on the locale.
    for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
    return s == "http" || s == "https" || s == "mailto";
  }

  void launch(const std::string& url, std::function<void(bool)> done) override {
    if (!canLaunch(url)) {
      if (done) done(false);
      return;
    }
    // Lives on the heap because the launch ends after this method has returned; the completion
    // callback deletes it. An empty `done` is allowed.
    auto* callback = new std::function<void(bool)>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
          auto* cb = static_cast<std::function<void(bool)>*>(data);
          g_autoptr(GError) error = nullptr;
          bool ok = g_app_info_launch_default_for_uri_finish(result, &error);
          if (!ok) g_warning("Cannot open address: %s", error ? error->message : "unknown error");
          if (*cb) (*cb)(ok);
          delete cb;
        },
        callback);
  }
};

}  // namespace

void url_launcher_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::UrlLauncher>(plugin_api::kUrlLauncherChannel,
                                                      std::make_shared<GioUrlLauncher>());
}
