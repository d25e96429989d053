// One device of the group on the devices page, and the icon of its platform.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <string_view>

#include "widget/icon_button.h"
#include "widget/svg_image.h"

namespace quilo {

// The platform's icon; the name is matched without regard to case, an unknown one gets Android's.
std::string_view platformIcon(std::string_view platformName);

class DeviceItem : public Gtk::EventBox {
 public:
  DeviceItem(std::string_view icon, const std::string& name, bool isCurrent, bool active,
             std::function<void()> onDelete, std::function<void()> onEdit);

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  SvgImage icon_;
  Gtk::Label name_;
  Gtk::Label current_;
  SvgImage state_;
  IconButton edit_;
  IconButton delete_;
};

}  // namespace quilo
