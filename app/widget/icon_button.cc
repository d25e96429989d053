/*
 * Gives icon-only buttons their look and name, and filters clicks by an active flag instead of GTK
 * sensitivity.
 */
#include "widget/icon_button.h"

namespace quilo {

// The button does not own the icon, which is passed by reference; callers keep it as a member
// beside the button.
void decorateIconButton(Gtk::Button& button, SvgImage& icon, int size, const std::string& accessibleName) {
  button.get_style_context()->add_class("image");
  button.set_relief(Gtk::RELIEF_NONE);
  icon.set_size_request(size, size);
  button.add(icon);
  button.set_tooltip_text(accessibleName);
  if (auto accessible = button.get_accessible()) accessible->set_name(accessibleName);
}

void announceEnabled(Gtk::Widget& widget, bool enabled) {
  // Sensitivity would also take the button out of the focus chain; only the state changes.
  if (auto accessible = widget.get_accessible())
    atk_object_notify_state_change(accessible->gobj(), ATK_STATE_ENABLED, enabled);
}

IconButton::IconButton(std::string_view icon, int size, const std::string& accessibleName,
                       std::function<void()> onClick)
    : icon_(icon, size, size), onClick_(std::move(onClick)) {
  decorateIconButton(*this, icon_, size, accessibleName);
  // The flag is read at each click, so setActive takes effect without reconnecting; an empty
  // onClick is allowed and does nothing.
  signal_clicked().connect([this] {
    if (active_ && onClick_) onClick_();
  });
}

// Changes no looks; dimming is set separately through setDimmed.
void IconButton::setActive(bool active) {
  active_ = active;
  announceEnabled(*this, active);
}

void IconButton::setAccessibleName(const std::string& name) {
  set_tooltip_text(name);
  if (auto accessible = get_accessible()) accessible->set_name(name);
}

}  // namespace quilo
