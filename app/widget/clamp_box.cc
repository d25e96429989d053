/*
 * Answers GTK's size questions so that the child's width is capped, then places it in the middle
 * of the space. The same width calculation serves both measuring and placing, so wrapped text gets
 * the height that fits its final width.
 */
#include "widget/clamp_box.h"

#include <algorithm>

namespace quilo {

// The child's minimum beats the cap. With a maximum of 400 and a child minimum of 350, 1000
// available gives 400, 380 gives 380 and 300 gives 350.
int ClampBox::childWidth(int available) const {
  const auto* child = get_child();
  int minimum = 0;
  int natural = 0;
  if (child) child->get_preferred_width(minimum, natural);
  return std::max(minimum, std::min(available, maximumWidth_));
}

void ClampBox::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const auto* child = get_child(); child && child->get_visible()) {
    child->get_preferred_width(minimum, natural);
    // Wrapping labels ask for little; the column wants its full width whenever there is room.
    natural = std::max(minimum, maximumWidth_);
  }
}

void ClampBox::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = 0;
  if (const auto* child = get_child(); child && child->get_visible()) {
    child->get_preferred_height_for_width(childWidth(width), minimum, natural);
  }
}

void ClampBox::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int unused = 0;
  int width = 0;
  get_preferred_width_vfunc(unused, width);
  get_preferred_height_for_width_vfunc(width, minimum, natural);
}

void ClampBox::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  auto* child = get_child();
  if (!child || !child->get_visible()) return;
  // Limits the child to the allocation again, since childWidth may exceed it. A width of 400 in
  // 1000 starts 300 from the left.
  const int width = std::min(allocation.get_width(), childWidth(allocation.get_width()));
  Gtk::Allocation inner(allocation.get_x() + (allocation.get_width() - width) / 2, allocation.get_y(), width,
                        allocation.get_height());
  child->size_allocate(inner);
}

}  // namespace quilo
