#include "widget/icon_toggle_button.h"

#include "widget/icon_button.h"

namespace quilo {

IconToggleButton::IconToggleButton(std::string_view icon, int size, const std::string& accessibleName,
                                   std::function<void()> onClick)
    : icon_(icon, size, size), onClick_(std::move(onClick)) {
  decorateIconButton(*this, icon_, size, accessibleName);
  signal_clicked().connect([this] {
    if (showing_) return;
    if (active_ && onClick_) onClick_();
    // GTK flipped the button by itself; what it shows is the owner's state, which may not have
    // changed (yet).
    setChecked(checked_);
  });
}

void IconToggleButton::setChecked(bool checked) {
  checked_ = checked;
  if (get_active() == checked) return;
  showing_ = true;
  set_active(checked);
  showing_ = false;
}

void IconToggleButton::setActive(bool active) {
  active_ = active;
  announceEnabled(*this, active);
}

}  // namespace quilo
