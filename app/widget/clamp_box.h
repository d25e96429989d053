// Holds one child at most `maximumWidth` wide, centred in the width it is given: the forms'
// columns that stay readable on a wide window and shrink on a narrow one.
#pragma once

#include <gtkmm.h>

namespace quilo {

class ClampBox : public Gtk::Bin {
 public:
  explicit ClampBox(int maximumWidth) : maximumWidth_(maximumWidth) {}

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  int childWidth(int available) const;
  int maximumWidth_;
};

}  // namespace quilo
