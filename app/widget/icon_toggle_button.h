// A flat on/off button showing one vector icon. The state belongs to the owner (a view-model):
// a click asks for the change, `setChecked` shows the state, and assistive technology reads a
// toggle button that is pressed or not.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>

#include "widget/svg_image.h"

namespace quilo {

class IconToggleButton : public Gtk::ToggleButton {
 public:
  IconToggleButton(std::string_view icon, int size, const std::string& accessibleName, std::function<void()> onClick);

  void setIcon(std::string_view icon) { icon_.setAsset(icon); }
  void setChecked(bool checked);
  void setDimmed(bool dimmed) { set_opacity(dimmed ? 0.5 : 1.0); }
  // An inactive button ignores clicks (and says so to assistive technology).
  void setActive(bool active);
  bool isActive() const { return active_; }

 private:
  SvgImage icon_;
  std::function<void()> onClick_;
  bool active_ = true;
  bool checked_ = false;
  bool showing_ = false;  // set_active emits "clicked": ours are not the user's
};

}  // namespace quilo
