// A Lottie JSON asset played with rlottie: frames are rendered into a Cairo image surface at the
// widget's pixel size and paced by the widget's frame clock. Playback advances only while the
// widget is mapped; it resumes from the same frame when shown again.
#pragma once

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/drawingarea.h>
#include <sigc++/signal.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GdkFrameClock GdkFrameClock;
namespace rlottie {
class Animation;
}

namespace quilo {

class LottieAnimation : public Gtk::DrawingArea {
 public:
  LottieAnimation();
  // Plays as soon as it is shown: in a loop, or once and then holds the last frame.
  explicit LottieAnimation(std::string_view assetPath, bool loop = true);
  ~LottieAnimation() override;

  // An asset path such as "assets/anim/anim_success.json"; starts again at the first frame. A
  // missing or broken asset draws nothing.
  void setAsset(std::string_view assetPath);
  const std::string& asset() const { return asset_; }
  bool isLoaded() const { return animation_ != nullptr; }

  void setLoop(bool loop) { loop_ = loop; }
  bool loops() const { return loop_; }

  // The size the widget asks for; -1 on one side derives it from the other with the
  // animation's aspect ratio, -1 on both asks for the animation's own size. A larger allocation
  // shows the animation as large as fits, centred.
  void setNaturalSize(int width, int height);

  // Plays from the current frame (from the first after a single run has finished).
  void play();
  // Stops at the current frame.
  void pause();
  // The first frame, then plays.
  void restart();
  // Whether the animation wants to run; it only advances while mapped.
  bool isPlaying() const { return playing_; }
  // Whether a frame-clock callback is installed right now.
  bool isTicking() const { return tickId_ != 0; }

  std::size_t frame() const { return frame_; }
  void setFrame(std::size_t frame);
  std::size_t totalFrames() const;
  double frameRate() const;

  // A single run reached its last frame.
  sigc::signal<void()>& signalFinished() { return finished_; }

  // Renders one frame of an asset into the rectangle (0, 0, width, height) of `cr`, aspect ratio
  // kept. For off-screen use (tests, pictures). False when the asset does not load.
  static bool renderFrame(const Cairo::RefPtr<Cairo::Context>& cr, std::string_view assetPath, std::size_t frame,
                          int width, int height);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_map() override;
  void on_unmap() override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  static int onTick(GtkWidget* widget, GdkFrameClock* clock, void* self);
  void advance(long long frameTimeUs);
  void startTicking();
  void stopTicking();
  double ownWidth() const;
  double ownHeight() const;

  std::string asset_;
  std::unique_ptr<rlottie::Animation> animation_;
  bool loop_ = true;
  bool playing_ = true;
  std::size_t frame_ = 0;
  // Pacing: the frame shown at `startTimeUs_` (-1 until the first tick after a start).
  std::size_t startFrame_ = 0;
  long long startTimeUs_ = -1;
  unsigned tickId_ = 0;
  int naturalWidth_ = -1;
  int naturalHeight_ = -1;
  // The last rendered frame, at the widget's pixel size.
  Cairo::RefPtr<Cairo::ImageSurface> surface_;
  std::size_t surfaceFrame_ = static_cast<std::size_t>(-1);
  sigc::signal<void()> finished_;
};

}  // namespace quilo
