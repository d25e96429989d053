#include "widget/icon_button.h"

namespace quilo {

IconButton::IconButton(std::string_view icon, int size, const std::string& accessibleName,
                       std::function<void()> onClick)
    : icon_(icon, size, size), onClick_(std::move(onClick)) {
  get_style_context()->add_class("image");
  set_relief(Gtk::RELIEF_NONE);
  icon_.set_size_request(size, size);
  add(icon_);
  setAccessibleName(accessibleName);
  signal_clicked().connect([this] {
    if (active_ && onClick_) onClick_();
  });
}

void IconButton::setActive(bool active) {
  active_ = active;
  if (auto accessible = get_accessible()) {
    // Sensitivity would also take the button out of the focus chain; only the state changes.
    auto* object = accessible->gobj();
    atk_object_notify_state_change(object, ATK_STATE_ENABLED, active);
  }
}

void IconButton::setAccessibleName(const std::string& name) {
  set_tooltip_text(name);
  if (auto accessible = get_accessible()) accessible->set_name(name);
}

}  // namespace quilo
