/*
 * Shows the state of a child unit and keeps it current. The row starts with the pictures for
 * unknown, and each listener then replaces its own picture when a value arrives. The motion button
 * works the other way: a click only asks the view-model for a change, and the icon follows once
 * the settings report it.
 */
#include "screens/monitoring/monitoring_top_row.h"

#include "app_localizations.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "model/mqtt/enum_names.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
// Gives the picture the same words as tooltip and as accessible name, since the icon alone tells a
// screen reader nothing.
void describe(Gtk::Widget& widget, const std::string& text) {
  widget.set_tooltip_text(text);
  if (auto accessible = widget.get_accessible()) {
    accessible->set_name(text);
    accessible->set_role(Atk::ROLE_IMAGE);
  }
}
}  // namespace

// The button's callback keeps a reference to the view-model, which must therefore outlive the row.
// The quality mark is three quarters of the icon size in whole numbers: 32 gives 24.
MonitoringTopRow::MonitoringTopRow(SubjectViewmodel& viewModel, int iconSize)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 24),
      connectivity_(monitoring_icons::connectivity(ConnectivityState::unknown), iconSize, iconSize),
      battery_(monitoring_icons::battery(Battery{}), iconSize, iconSize),
      quality_(iconSize * 3 / 4),
      motion_(monitoring_icons::motionDetection(false), iconSize,
              std::string(currentLocalizations().motion_detection_title()), [&viewModel] {
                const auto& settings = viewModel.masterSubject()->motionDetectionSettings().value();
                // Settings not yet received count as off, so the first click then asks to switch
                // detection on.
                viewModel.switchMotionDetection(!(settings && settings->enable));
              }) {
  get_style_context()->add_class("monitoring-top-row");
  pack_start(connectivity_, Gtk::PACK_SHRINK);
  pack_start(battery_, Gtk::PACK_SHRINK);
  pack_start(quality_, Gtk::PACK_SHRINK);
  pack_end(motion_, Gtk::PACK_SHRINK);
  const auto& texts = currentLocalizations();
  const auto& subject = *viewModel.masterSubject();
  listen(subject.connectivityState(), [this, &texts](ConnectivityState state) {
    connectivity_.setAsset(monitoring_icons::connectivity(state));
    // Only the unknown state has a translated wording; the others use the name of the enum value.
    const std::string kind = state == ConnectivityState::unknown ? std::string(texts.monitoring_connectivity_unknown())
                                                                 : std::string(name(state));
    describe(connectivity_, formatStringWithOneArgument(std::string(texts.monitoring_connectivity()), kind));
  });
  listen(subject.batteryState(), [this, &texts](const Battery& battery) {
    battery_.setAsset(monitoring_icons::battery(battery));
    // While charging the text leaves out the level; otherwise a level of 80 is inserted as "80 %".
    describe(battery_, battery.state == BatteryState::charging
                           ? std::string(texts.monitoring_battery_charging())
                           : formatStringWithOneArgument(std::string(texts.monitoring_battery()),
                                                         std::to_string(battery.level) + " %"));
  });
  listen(viewModel.linkQuality(), [this](const LinkQuality& quality) { quality_.show(quality); });
  listen(subject.motionDetectionSettings(), [this](const MotionDetectionSettings& settings) {
    motion_.setIcon(monitoring_icons::motionDetection(settings.enable));
  });
}

}  // namespace quilo
