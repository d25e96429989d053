/*
 * Caps one child's width by turning window-width changes into new size requests for it.
 */
#include "screens/auth/clamp_box.h"

#include <algorithm>

#include "extensions/int_extensions.h"

namespace quilo {

ClampBox::ClampBox(int maximumWidth, int sideMargin)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), maximumWidth_(maximumWidth), sideMargin_(sideMargin) {}

void ClampBox::add(Gtk::Widget& child) {
  child_ = &child;
  child.set_halign(Gtk::ALIGN_CENTER);
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  windowSize_ = windowSizeObservable().listen([this](const WindowSize& size) { fit(size.width); });
  fit(windowSize().width);
}

void ClampBox::fit(int windowWidth) {
  if (!child_) return;
  // A 400 wide window with margin 24 leaves 352; at 40 the result is -8, which the clamp raises to
  // 0.
  const int available = windowWidth > 0 ? windowWidth - 2 * sideMargin_ : maximumWidth_;
  child_->set_size_request(std::clamp(available, 0, maximumWidth_), -1);
}

}  // namespace quilo
