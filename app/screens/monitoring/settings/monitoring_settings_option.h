// The row of every monitoring-settings dialog: a pill with an icon, a label and a trailing
// control; its colour tells whether the setting can be used now.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "widget/svg_image.h"

namespace quilo {

class MonitoringSettingsOption : public Gtk::EventBox {
 public:
  // `control` is shown at the right end and stays owned by the caller (or managed).
  MonitoringSettingsOption(const std::string& iconAsset, const std::string& label, Gtk::Widget& control,
                           bool enabledLook = true);
  void setEnabledLook(bool enabled);

 private:
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 12};
  SvgImage icon_;
  Gtk::Label label_;
};

// A switch that reports only the user's changes; values set from the model are not echoed back.
class SettingsSwitch : public Gtk::Switch {
 public:
  SettingsSwitch(const std::string& accessibleName, std::function<void(bool)> onChanged);
  void showValue(bool on);

 private:
  std::function<void(bool)> onChanged_;
  bool updating_ = false;
};

}  // namespace quilo
