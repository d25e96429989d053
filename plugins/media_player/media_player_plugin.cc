#include "plugins/media_player/media_player_plugin.h"

#include "plugin_api/media_player.h"

namespace {
class PendingMediaPlayer : public plugin_api::MediaPlayer {
 public:
  std::string backendVersion() const override { return "unavailable"; }
};
}  // namespace

void media_player_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::MediaPlayer>(plugin_api::kMediaPlayerChannel,
                                                      std::make_shared<PendingMediaPlayer>());
}
