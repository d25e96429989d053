// The player of recorded videos on libmpv: one mpv core per player, its events drained on the
// GLib main loop. Pictures are drawn by the video output plugin through the render API.
#pragma once

#include <memory>

#include "plugin_api/media_player.h"

namespace media_player {

std::shared_ptr<plugin_api::MediaPlayer> makeMpvMediaPlayer();

}  // namespace media_player
