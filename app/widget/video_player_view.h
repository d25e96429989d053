// A recorded video with the player's usual controls: the picture fitted on black, play/pause,
// a seek bar with the time, and the volume. The player comes from the media player plugins and
// is released with the view.
#pragma once

#include <gtkmm.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/observable.h"
#include "plugin_api/media_player.h"
#include "widget/icon_button.h"
#include "widget/svg_image.h"

namespace quilo {

class VideoPlayerView : public Gtk::Box {
 public:
  // Accessible names of the controls, and the text shown when the video cannot be played.
  struct Texts {
    std::string play;
    std::string pause;
    std::string position;
    std::string volume;
    std::string failed;
  };
  // `headers` go with every request for the video; `extraCaFile` is trusted besides the system store.
  VideoPlayerView(Texts texts, std::map<std::string, std::string> headers, std::string extraCaFile);
  ~VideoPlayerView() override;
  VideoPlayerView(const VideoPlayerView&) = delete;
  VideoPlayerView& operator=(const VideoPlayerView&) = delete;

  void open(const std::string& url);
  const Observable<plugin_api::PlayerStatus>& status() const { return status_; }
  // Pictures drawn so far, and a call after each one.
  std::uint64_t framesDrawn() const { return surface_ ? surface_->framesDrawn() : 0; }
  void setFrameListener(std::function<void()> listener);

  void togglePlay();
  void seek(double seconds);

 private:
  void buildControls();
  void show(const plugin_api::PlayerStatus& status);

  Texts texts_;
  std::shared_ptr<plugin_api::VideoPlayer> player_;
  std::unique_ptr<plugin_api::VideoSurface> surface_;
  Observable<plugin_api::PlayerStatus> status_{plugin_api::PlayerStatus{}};
  std::optional<plugin_api::PlayerStatus> shown_;
  Gtk::Overlay stage_;
  Gtk::EventBox black_;
  Gtk::Label error_;
  Gtk::Box controls_{Gtk::ORIENTATION_HORIZONTAL, 8};
  IconButton playPause_;
  Gtk::Label time_;
  Gtk::Scale seekBar_{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label duration_;
  SvgImage volumeIcon_;
  Gtk::Scale volume_{Gtk::ORIENTATION_HORIZONTAL};
};

// "m:ss" (or "h:mm:ss") of a number of seconds.
std::string formatPlaybackTime(double seconds);

}  // namespace quilo
