#pragma once

#include <string>

namespace plugin_api {

inline constexpr const char* kMediaPlayerChannel = "quilo/media_player";
inline constexpr const char* kMediaPlayerVideoChannel = "quilo/media_player_video";

// The media player's native libraries (playback of recorded videos).
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual std::string backendVersion() const = 0;
};

// The media player's video output surface.
class MediaPlayerVideo {
 public:
  virtual ~MediaPlayerVideo() = default;
  virtual bool available() const = 0;
};

}  // namespace plugin_api
