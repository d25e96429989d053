// A white disc with a ring that fills and turns once every three seconds, with the loading
// animation on top: shown while a baby's link is connecting.
#pragma once

#include <gtkmm.h>

#include "widget/lottie_animation.h"

namespace quilo {

class CircularProgressRing : public Gtk::DrawingArea {
 public:
  CircularProgressRing(int size, double stroke);
  ~CircularProgressRing() override;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
  double stroke_;
  gint64 start_ = 0;
  double phase_ = 0;  // 0..1 within the three-second cycle
  guint tick_ = 0;
};

class AnimatedCircularProgress : public Gtk::Overlay {
 public:
  AnimatedCircularProgress(int size, double stroke, int margin);

 private:
  CircularProgressRing ring_;
  LottieAnimation loading_;
};

}  // namespace quilo
