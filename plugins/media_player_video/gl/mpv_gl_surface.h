// The video output of the mpv player: its render API drawing into a GtkGLArea, with hardware
// decoding where the machine offers it (the player asks for it; mpv falls back to software).
#pragma once

#include <memory>

#include "plugin_api/media_player.h"

namespace media_player_video {

std::shared_ptr<plugin_api::MediaPlayerVideo> makeMpvVideoOutput();

}  // namespace media_player_video
