/*
 * Fills the shared settings frame with two independent switches, power save and low data. A click
 * sends the new value to the subject, and the subject's streams set what each switch shows.
 */
#include "screens/monitoring/settings/save_mode_dialog.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "localization/localizations.h"
#include "screens/monitoring/settings/monitoring_settings_option.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"

namespace quilo {

namespace {

// Holds both switches and rows as members, so they live exactly as long as the dialog.
class SaveModeDialog : public SettingsDialogFrame, AutoCancelSubscriptionStateMixin {
 public:
  // The title is looked up directly because the base class is built before texts_ exists.
  // `subject` must not be null.
  explicit SaveModeDialog(std::shared_ptr<BaseSubject> subject)
      : SettingsDialogFrame(std::string(currentLocalizations().saving_mode_section_title()), 24),
        subject_(std::move(subject)),
        texts_(currentLocalizations()),
        powerSave_(std::string(texts_.power_save_mode_switch_title()),
                   [this](bool on) { subject_->updatePowerSaveMode(on); }),
        lowData_(std::string(texts_.data_save_mode_switch_title()),
                 [this](bool on) { subject_->updateLowDataMode(on); }),
        powerSaveRow_("assets/images/ic_energy_saving.svg", std::string(texts_.power_save_mode_switch_title()),
                      powerSave_),
        lowDataRow_("assets/images/ic_data_saving.svg", std::string(texts_.data_save_mode_switch_title()), lowData_) {
    // gap() appends to body(), so the sequence of gap and pack calls is the layout from top to
    // bottom.
    gap(12);
    info_.set_text(std::string(texts_.data_save_mode_info_text()));
    info_.get_style_context()->add_class("text-14");
    info_.set_justify(Gtk::JUSTIFY_CENTER);
    info_.set_line_wrap(true);
    // Keeps the long info text from widening the dialog; it wraps to the width it is given.
    info_.set_max_width_chars(1);
    body().pack_start(info_, Gtk::PACK_SHRINK);
    gap(24);
    body().pack_start(powerSaveRow_, Gtk::PACK_SHRINK);
    gap(10);
    body().pack_start(lowDataRow_, Gtk::PACK_SHRINK);
    // Each switch follows its own stream, so a change to one mode does not touch the other.
    listen(subject_->isPowerSaveModeEnabled(), [this](bool on) { powerSave_.showValue(on); });
    listen(subject_->isLowDataModeEnabled(), [this](bool on) { lowData_.showValue(on); });
  }

 private:
  std::shared_ptr<BaseSubject> subject_;
  // Must stay above the switches and rows, whose initialisers read it; the switches in turn come
  // before the rows that receive them.
  const AppLocalizations& texts_;
  Gtk::Label info_;
  SettingsSwitch powerSave_;
  SettingsSwitch lowData_;
  MonitoringSettingsOption powerSaveRow_;
  MonitoringSettingsOption lowDataRow_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeSaveModeDialog(std::shared_ptr<BaseSubject> subject) {
  return std::make_unique<SaveModeDialog>(std::move(subject));
}

}  // namespace quilo
