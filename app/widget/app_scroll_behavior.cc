#include "widget/app_scroll_behavior.h"

namespace quilo {

AppScrollBehavior::AppScrollBehavior(Gtk::ScrolledWindow& scroller)
    : scroller_(scroller), drag_(Gtk::GestureDrag::create(scroller)) {
  // The viewport's window must report presses and motion for them to reach the gesture.
  if (auto* child = scroller.get_child()) {
    child->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  }
  drag_->set_button(GDK_BUTTON_PRIMARY);
  // Bubble phase: buttons and fields inside take their own presses first.
  drag_->set_propagation_phase(Gtk::PHASE_BUBBLE);
  drag_->signal_drag_begin().connect([this](double, double) {
    startX_ = scroller_.get_hadjustment()->get_value();
    startY_ = scroller_.get_vadjustment()->get_value();
  });
  drag_->signal_drag_update().connect([this](double dx, double dy) {
    scroller_.get_hadjustment()->set_value(startX_ - dx);
    scroller_.get_vadjustment()->set_value(startY_ - dy);
  });
}

}  // namespace quilo
