/*
 * Lays out settings cards in equal cells, with the column count chosen once at construction, and
 * owns the cards for as long as the grid lives.
 */
#include "screens/settings/settings_grid.h"

#include "extensions/int_extensions.h"

namespace quilo {

SettingsGrid::SettingsGrid() {
  set_selection_mode(Gtk::SELECTION_NONE);
  set_homogeneous(true);
  const int columns = isSmallWidth() ? 1 : 2;
  set_min_children_per_line(columns);
  set_max_children_per_line(columns);
  set_column_spacing(16);
  set_row_spacing(16);
}

SettingsMenuItem& SettingsGrid::add(const char* icon, std::string_view title, std::function<void()> action,
                                    std::optional<std::string> value, bool showArrow) {
  items_.push_back(
      std::make_unique<SettingsMenuItem>(icon, std::string(title), std::move(value), showArrow, std::move(action)));
  // Named in full because this class's own add hides the one from FlowBox.
  Gtk::FlowBox::add(*items_.back());
  return *items_.back();
}

}  // namespace quilo
