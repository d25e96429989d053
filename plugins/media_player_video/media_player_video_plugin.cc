/*
 * Binds a newly made mpv video output to the media player's video channel, where callers find it
 * by its plugin_api interface.
 */
#include "plugins/media_player_video/media_player_video_plugin.h"

#include "plugin_api/media_player.h"
#include "plugins/media_player_video/gl/mpv_gl_surface.h"

void media_player_video_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::MediaPlayerVideo>(plugin_api::kMediaPlayerVideoChannel,
                                                           media_player_video::makeMpvVideoOutput());
}
