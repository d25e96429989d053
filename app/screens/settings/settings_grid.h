// A grid of settings cards: two columns on a wide window, one on a narrow one.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "widget/controls.h"

namespace quilo {

class SettingsGrid : public Gtk::FlowBox {
 public:
  SettingsGrid();
  SettingsMenuItem& add(const char* icon, std::string_view title, std::function<void()> action,
                        std::optional<std::string> value = std::nullopt, bool showArrow = true);

 private:
  std::vector<std::unique_ptr<SettingsMenuItem>> items_;
};

}  // namespace quilo
