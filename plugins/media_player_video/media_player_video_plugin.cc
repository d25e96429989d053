#include "plugins/media_player_video/media_player_video_plugin.h"

#include "plugin_api/media_player.h"

namespace {
class PendingMediaPlayerVideo : public plugin_api::MediaPlayerVideo {
 public:
  bool available() const override { return false; }
};
}  // namespace

void media_player_video_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::MediaPlayerVideo>(plugin_api::kMediaPlayerVideoChannel,
                                                           std::make_shared<PendingMediaPlayerVideo>());
}
