/*
 * Binds the mpv player to the media player channel, where callers see only the
 * plugin_api::MediaPlayer interface.
 */
#include "plugins/media_player/media_player_plugin.h"

#include "plugin_api/media_player.h"
#include "plugins/media_player/mpv/mpv_player.h"

void media_player_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::MediaPlayer>(plugin_api::kMediaPlayerChannel,
                                                      media_player::makeMpvMediaPlayer());
}
