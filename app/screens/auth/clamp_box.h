// Holds one child at most `maximumWidth` wide, centred: the forms' columns that stay readable on a
// wide window and shrink with a narrow one. A plain box underneath, so keyboard focus moves
// through it as through any container.
#pragma once

#include <gtkmm.h>

#include "base/observable.h"

namespace quilo {

class ClampBox : public Gtk::Box {
 public:
  explicit ClampBox(int maximumWidth, int sideMargin = 24);
  void add(Gtk::Widget& child);

 private:
  void fit(int windowWidth);
  int maximumWidth_;
  int sideMargin_;
  Gtk::Widget* child_ = nullptr;
  Subscription windowSize_;
};

}  // namespace quilo
