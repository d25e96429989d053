// The media player for recorded videos: a player that opens an address, plays, pauses, seeks and
// sets the volume, and a video output surface that draws the player's pictures.
//
// Threading: call every function from the GLib main loop; listeners are called there too.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace plugin_api {

inline constexpr const char* kMediaPlayerChannel = "quilo/media_player";
inline constexpr const char* kMediaPlayerVideoChannel = "quilo/media_player_video";

enum class PlaybackState { idle, loading, playing, paused, ended, failed };

struct PlayerStatus {
  PlaybackState state = PlaybackState::idle;
  double position = 0;  // seconds
  double duration = 0;  // seconds, 0 while unknown
  double volume = 100;  // percent
  std::string error;    // the player's description when `state` is failed
};

struct PlayerOptions {
  // Sent with every request for the media (the bearer token).
  std::map<std::string, std::string> headers;
  // Trusted besides the system store when verifying TLS; empty for the system store only.
  std::string extraCaFile;
};

class VideoPlayer {
 public:
  virtual ~VideoPlayer() = default;
  virtual void open(const std::string& url) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(double seconds) = 0;
  virtual void setVolume(double percent) = 0;
  virtual PlayerStatus status() const = 0;
  // Called on every change of the status.
  virtual void setListener(std::function<void(const PlayerStatus&)> listener) = 0;
  // The native player (for the video output of the same library).
  virtual void* nativeHandle() const = 0;
};

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual std::string backendVersion() const = 0;
  // Prepares the library for this process (numeric locale); false when it cannot run.
  virtual bool initialize() = 0;
  virtual std::shared_ptr<VideoPlayer> createPlayer(const PlayerOptions& options) = 0;
};

// A surface that draws one player's pictures. The widget belongs to the surface.
class VideoSurface {
 public:
  virtual ~VideoSurface() = default;
  virtual GtkWidget* widget() const = 0;
  // Pictures drawn so far.
  virtual std::uint64_t framesDrawn() const = 0;
  // Called on the main loop after each drawn picture.
  virtual void setFrameListener(std::function<void()> listener) = 0;
};

class MediaPlayerVideo {
 public:
  virtual ~MediaPlayerVideo() = default;
  virtual bool available() const = 0;
  // Draws `player`'s video; the surface keeps the player alive while it exists.
  virtual std::unique_ptr<VideoSurface> createSurface(std::shared_ptr<VideoPlayer> player) = 0;
};

}  // namespace plugin_api
