/*
 * Plays Lottie animations in a GTK widget by turning elapsed frame-clock time into a frame number
 * and painting that frame from a cached Cairo surface. A tick callback calls advance(), which
 * moves frame_ and queues a draw; on_draw() then asks rlottie for pixels only when the frame or
 * the pixel size has changed. startTicking() and stopTicking() keep the callback installed only
 * while the widget is mapped, wants to play and has an animation. Setting startTimeUs_ to -1 makes
 * the next tick time playback from the current frame.
 */
#include "widget/lottie_animation.h"

#include <gtk/gtk.h>
#include <rlottie.h>

#include <cmath>
#include <cstring>

#include "style/assets.h"

namespace quilo {
namespace {

std::unique_ptr<rlottie::Animation> loadAnimation(std::string_view assetPath) {
  Glib::RefPtr<const Glib::Bytes> bytes = assetBytes(assetPath);
  if (!bytes) {
    g_warning("LottieAnimation: no asset %.*s", static_cast<int>(assetPath.size()), assetPath.data());
    return nullptr;
  }
  gsize length = 0;
  const auto* data = static_cast<const char*>(bytes->get_data(length));
  // The asset path is rlottie's cache key: a second player of the same asset skips the parse.
  auto animation = rlottie::Animation::loadFromData(std::string(data, length), std::string(assetPath));
  // An animation without frames counts as a failure, so callers may compute totalFrame() - 1
  // without wrapping below zero.
  if (!animation || animation->totalFrame() == 0) {
    g_warning("LottieAnimation: %.*s does not load", static_cast<int>(assetPath.size()), assetPath.data());
    return nullptr;
  }
  return animation;
}

// rlottie writes native-endian ARGB32 with premultiplied alpha, which is Cairo's ARGB32.
void renderInto(rlottie::Animation& animation, std::size_t frame, const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
  // Cairo must finish pending drawing before the pixels are written directly, and mark_dirty()
  // afterwards tells it that they changed.
  surface->flush();
  unsigned char* data = surface->get_data();
  const int stride = surface->get_stride();
  const int width = surface->get_width();
  const int height = surface->get_height();
  std::memset(data, 0, static_cast<std::size_t>(stride) * height);
  rlottie::Surface target(reinterpret_cast<std::uint32_t*>(data), width, height, stride);
  animation.renderSync(frame, target, true);
  surface->mark_dirty();
}

int roundUp(double v) { return static_cast<int>(std::ceil(v - 1e-6)); }

}  // namespace

LottieAnimation::LottieAnimation() { set_has_window(false); }

LottieAnimation::LottieAnimation(std::string_view assetPath, bool loop) : LottieAnimation() {
  loop_ = loop;
  setAsset(assetPath);
}

// The tick callback holds a raw pointer to this object, so it must be gone before the object is.
LottieAnimation::~LottieAnimation() { stopTicking(); }

void LottieAnimation::setAsset(std::string_view assetPath) {
  asset_ = std::string(assetPath);
  animation_ = asset_.empty() ? nullptr : loadAnimation(asset_);
  frame_ = 0;
  startTimeUs_ = -1;
  // No frame has this number, so the next on_draw() renders even if the size and frame index are
  // the same as before.
  surfaceFrame_ = static_cast<std::size_t>(-1);
  if (animation_)
    startTicking();
  else
    stopTicking();
  queue_resize();
}

void LottieAnimation::setNaturalSize(int width, int height) {
  naturalWidth_ = width;
  naturalHeight_ = height;
  queue_resize();
}

std::size_t LottieAnimation::totalFrames() const { return animation_ ? animation_->totalFrame() : 0; }

double LottieAnimation::frameRate() const { return animation_ ? animation_->frameRate() : 0; }

void LottieAnimation::play() {
  const std::size_t total = totalFrames();
  // A finished single run rests on its last frame (59 of 60); without the jump to 0 the next tick
  // would finish again at once.
  if (!loop_ && total > 0 && frame_ + 1 >= total) setFrame(0);
  playing_ = true;
  startTimeUs_ = -1;
  startTicking();
}

void LottieAnimation::pause() {
  playing_ = false;
  stopTicking();
}

void LottieAnimation::restart() {
  setFrame(0);
  play();
}

void LottieAnimation::setFrame(std::size_t frame) {
  const std::size_t total = totalFrames();
  frame_ = total == 0 ? 0 : std::min(frame, total - 1);
  startTimeUs_ = -1;  // pace again from this frame
  queue_draw();
}

bool LottieAnimation::renderFrame(const Cairo::RefPtr<Cairo::Context>& cr, std::string_view assetPath,
                                  std::size_t frame, int width, int height) {
  auto animation = loadAnimation(assetPath);
  if (!animation || width <= 0 || height <= 0) return false;
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
  renderInto(*animation, std::min(frame, animation->totalFrame() - 1), surface);
  cr->save();
  cr->set_source(surface, 0, 0);
  cr->paint();
  cr->restore();
  return true;
}

int LottieAnimation::onTick(GtkWidget*, GdkFrameClock* clock, void* self) {
  auto* widget = static_cast<LottieAnimation*>(self);
  widget->advance(gdk_frame_clock_get_frame_time(clock));
  // When advance() has ended the run, stopTicking() has already set tickId_ to 0, and the return
  // value agrees with that.
  return widget->tickId_ != 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

// The frame comes from the time since the start, not from counting ticks, so late ticks skip
// frames instead of slowing playback. At 30 frames per second, 0.5 s after starting at frame 10,
// next is 25; a loop of 20 frames wraps that to 5, while a single run holds 19 and finishes.
void LottieAnimation::advance(long long frameTimeUs) {
  const std::size_t total = totalFrames();
  if (!playing_ || total == 0) return;
  if (startTimeUs_ < 0) {
    startTimeUs_ = frameTimeUs;
    startFrame_ = frame_;
  }
  const double elapsed = static_cast<double>(frameTimeUs - startTimeUs_) / 1e6;
  std::size_t next = startFrame_ + static_cast<std::size_t>(std::max(0.0, elapsed * frameRate()));
  bool finished = false;
  if (loop_) {
    next %= total;
  } else if (next + 1 >= total) {
    next = total - 1;
    finished = true;
  }
  if (next != frame_) {
    frame_ = next;
    queue_draw();
  }
  if (finished) {
    // State is settled before the signal, so a handler that calls play() starts a fresh run from
    // frame 0.
    playing_ = false;
    stopTicking();
    finished_.emit();
  }
}

void LottieAnimation::startTicking() {
  if (tickId_ != 0 || !playing_ || !animation_ || !get_mapped()) return;
  startTimeUs_ = -1;
  tickId_ = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &LottieAnimation::onTick, this, nullptr);
}

void LottieAnimation::stopTicking() {
  if (tickId_ == 0) return;
  if (gobj()) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tickId_);
  tickId_ = 0;
}

void LottieAnimation::on_map() {
  // The base class goes first because startTicking() tests get_mapped().
  Gtk::DrawingArea::on_map();
  startTicking();
}

void LottieAnimation::on_unmap() {
  stopTicking();
  Gtk::DrawingArea::on_unmap();
}

double LottieAnimation::ownWidth() const {
  std::size_t w = 0, h = 0;
  if (animation_) animation_->size(w, h);
  return static_cast<double>(w);
}

double LottieAnimation::ownHeight() const {
  std::size_t w = 0, h = 0;
  if (animation_) animation_->size(w, h);
  return static_cast<double>(h);
}

void LottieAnimation::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // With a 200 x 100 animation and only a height of 50 set, the aspect of 2 asks for a width of
  // 100.
  const double aspect = ownHeight() > 0 ? ownWidth() / ownHeight() : 1.0;
  double w = ownWidth();
  if (naturalWidth_ >= 0)
    w = naturalWidth_;
  else if (naturalHeight_ >= 0)
    w = naturalHeight_ * aspect;
  minimum = natural = roundUp(w);
}

void LottieAnimation::get_preferred_height_vfunc(int& minimum, int& natural) const {
  const double aspect = ownWidth() > 0 ? ownHeight() / ownWidth() : 1.0;
  double h = ownHeight();
  if (naturalHeight_ >= 0)
    h = naturalHeight_;
  else if (naturalWidth_ >= 0)
    h = naturalWidth_ * aspect;
  minimum = natural = roundUp(h);
}

bool LottieAnimation::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!animation_) return false;
  const int scale = get_scale_factor();
  const int width = get_allocated_width() * scale;
  const int height = get_allocated_height() * scale;
  if (width <= 0 || height <= 0) return false;
  if (!surface_ || surface_->get_width() != width || surface_->get_height() != height) {
    surface_ = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width, height);
    // At scale 2 a 100 x 50 widget gets a 200 x 100 surface, which this setting makes Cairo paint
    // back at 100 x 50.
    cairo_surface_set_device_scale(surface_->cobj(), scale, scale);
    surfaceFrame_ = static_cast<std::size_t>(-1);
  }
  if (surfaceFrame_ != frame_) {
    renderInto(*animation_, frame_, surface_);
    surfaceFrame_ = frame_;
  }
  cr->set_source(surface_, 0, 0);
  cr->paint();
  return false;
}

}  // namespace quilo
