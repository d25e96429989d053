// A flat button showing one vector icon, with an accessible name (it has no visible text).
#pragma once

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "widget/svg_image.h"

namespace quilo {

// What every icon-only button has: the icon, no relief, and its name as tooltip and for
// assistive technology.
void decorateIconButton(Gtk::Button& button, SvgImage& icon, int size, const std::string& accessibleName);
// Tells assistive technology whether a control reacts, without taking it out of the focus chain.
void announceEnabled(Gtk::Widget& widget, bool enabled);

class IconButton : public Gtk::Button {
 public:
  IconButton(std::string_view icon, int size, const std::string& accessibleName, std::function<void()> onClick);

  void setIcon(std::string_view icon) { icon_.setAsset(icon); }
  // For pictures that are not square (store badges).
  void setIconSize(int width, int height) {
    icon_.setNaturalSize(width, height);
    icon_.set_size_request(width, height);
  }
  void setTint(const std::optional<Gdk::RGBA>& tint) { icon_.setTint(tint); }
  // A dimmed button stays focusable; whether it reacts is the owner's choice (setActive).
  void setDimmed(bool dimmed) { set_opacity(dimmed ? 0.5 : 1.0); }
  // An inactive button ignores clicks (and says so to assistive technology).
  void setActive(bool active);
  bool isActive() const { return active_; }
  void setAccessibleName(const std::string& name);

 private:
  SvgImage icon_;
  std::function<void()> onClick_;
  bool active_ = true;
};

}  // namespace quilo
