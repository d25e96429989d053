/*
 * Draws the connecting indicator from two layers: a ring painted by hand and a loading animation
 * laid over it. A frame-clock callback turns elapsed time into phase_ and asks for a redraw, and
 * on_draw() derives both the turn and the length of the arc from that one value. The callback
 * holds a raw pointer to the ring, so it lives exactly as long as the ring does.
 */
#include "screens/monitoring/animated_circular_progress.h"

#include <cmath>

#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
constexpr double kCycleUs = 3'000'000;
// Cubic easing over 0..1, slow at both ends: 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives
// 0.9375.
double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }
}  // namespace

CircularProgressRing::CircularProgressRing(int size, double stroke) : stroke_(stroke) {
  set_size_request(size, size);
  tick_ = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &CircularProgressRing::onTick, this, nullptr);
}

CircularProgressRing::~CircularProgressRing() {
  // GTK must drop the callback before the object goes, since it was given this as its data.
  if (tick_) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), tick_);
}

gboolean CircularProgressRing::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
  auto* self = static_cast<CircularProgressRing*>(data);
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  if (self->start_ == 0) self->start_ = now;
  // Frame times are in microseconds and count from the first tick: 7,500,000 after it leaves
  // 1,500,000 in the cycle, so phase_ is 0.5.
  self->phase_ = std::fmod(static_cast<double>(now - self->start_), kCycleUs) / kCycleUs;
  self->queue_draw();
  return G_SOURCE_CONTINUE;
}

bool CircularProgressRing::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double size = std::min(get_allocated_width(), get_allocated_height());
  const double cx = get_allocated_width() / 2.0;
  const double cy = get_allocated_height() / 2.0;
  const double radius = size / 2.0;
  cr->set_source_rgb(1, 1, 1);
  cr->arc(cx, cy, radius, 0, 2 * M_PI);
  cr->fill();
  // Leaves a white rim one stroke wide outside the ring. With size 200 and stroke 10 the centre
  // line is at 85, and the ring's outer edge at 90 of 100.
  const double ring = radius - stroke_ / 2 - stroke_;
  cr->set_line_width(stroke_);
  cr->set_source_rgb(0.92, 0.92, 0.92);
  cr->arc(cx, cy, ring, 0, 2 * M_PI);
  cr->stroke();
  const double turn = phase_ * 2 * M_PI;
  // The factor keeps the arc just short of a closed circle.
  const double value = easeInOut(phase_) * 0.99;
  cr->set_source_rgb(0x21 / 255.0, 0xD5 / 255.0, 0xC7 / 255.0);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  // Cairo's zero angle points right, so a quarter turn is taken off to start at the top. At phase
  // 0.5 the arc starts at the bottom and covers 0.495 of the circle.
  cr->arc(cx, cy, ring, turn - M_PI / 2, turn - M_PI / 2 + value * 2 * M_PI);
  cr->stroke();
  return true;
}

AnimatedCircularProgress::AnimatedCircularProgress(int size, double stroke, int margin)
    : ring_(size, stroke), loading_(monitoring_icons::kLoadingAnimation) {
  set_margin_top(margin);
  set_margin_bottom(margin);
  add(ring_);
  // The animation scales with the disc and is rounded down: a size of 200 gives 179.
  const int inner = static_cast<int>(size * 324.0 / 362.0);
  loading_.setNaturalSize(inner, inner);
  loading_.set_halign(Gtk::ALIGN_CENTER);
  loading_.set_valign(Gtk::ALIGN_CENTER);
  add_overlay(loading_);
  set_halign(Gtk::ALIGN_CENTER);
  if (auto accessible = get_accessible()) {
    accessible->set_role(Atk::ROLE_PROGRESS_BAR);
  }
}

}  // namespace quilo
