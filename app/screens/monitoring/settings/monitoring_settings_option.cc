/*
 * Provides the row shared by the settings dialogs and a switch that tells the user's changes from
 * the model's. The row only arranges and styles the control it is given; the switch suppresses its
 * callback while showValue() sets it.
 */
#include "screens/monitoring/settings/monitoring_settings_option.h"

namespace quilo {

MonitoringSettingsOption::MonitoringSettingsOption(const std::string& iconAsset, const std::string& label,
                                                   Gtk::Widget& control, bool enabledLook)
    : icon_(iconAsset, 24, 24) {
  get_style_context()->add_class("settings-option");
  set_size_request(-1, 50);
  icon_.set_size_request(24, 24);
  icon_.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(icon_, Gtk::PACK_SHRINK);
  label_.set_text(label);
  label_.set_xalign(0.0f);
  // Long texts of some languages wrap onto a second, smaller line rather than being cut.
  label_.set_line_wrap(true);
  label_.set_lines(2);
  label_.set_ellipsize(Pango::ELLIPSIZE_END);
  // A tiny natural width lets the label wrap within the space the row has, instead of a long text
  // widening the dialog.
  label_.set_max_width_chars(1);
  label_.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(label_, Gtk::PACK_EXPAND_WIDGET);
  control.set_valign(Gtk::ALIGN_CENTER);
  row_.pack_start(control, Gtk::PACK_SHRINK);
  row_.set_margin_start(16);
  row_.set_margin_end(16);
  row_.set_margin_top(4);
  row_.set_margin_bottom(4);
  add(row_);
  setEnabledLook(enabledLook);
}

// Changes the style class only. The control still reacts to input unless the caller makes it
// insensitive.
void MonitoringSettingsOption::setEnabledLook(bool enabled) {
  if (enabled) {
    get_style_context()->remove_class("disabled-look");
  } else {
    get_style_context()->add_class("disabled-look");
  }
}

SettingsSwitch::SettingsSwitch(const std::string& accessibleName, std::function<void(bool)> onChanged)
    : onChanged_(std::move(onChanged)) {
  if (auto accessible = get_accessible()) accessible->set_name(accessibleName);
  // The active property changes for clicks and for set_active() alike, so updating_ is what
  // separates the two.
  property_active().signal_changed().connect([this] {
    if (!updating_ && onChanged_) onChanged_(get_active());
  });
}

void SettingsSwitch::showValue(bool on) {
  if (get_active() == on) return;
  updating_ = true;
  set_active(on);
  updating_ = false;
}

}  // namespace quilo
