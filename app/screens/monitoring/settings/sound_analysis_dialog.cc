/*
 * Fills the shared settings frame with one switch for sound analysis. Clicks go to the subject,
 * and the subject's stream sets the shown state.
 */
#include "screens/monitoring/settings/sound_analysis_dialog.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "localization/localizations.h"
#include "screens/monitoring/settings/monitoring_settings_option.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"

namespace quilo {

namespace {

class SoundAnalysisDialog : public SettingsDialogFrame, AutoCancelSubscriptionStateMixin {
 public:
  // `subject` must not be null: the constructor subscribes to it, and the click callback uses the
  // stored pointer.
  explicit SoundAnalysisDialog(std::shared_ptr<BaseSubject> subject)
      : SettingsDialogFrame(std::string(currentLocalizations().audio_analysis_detection_title())),
        subject_(std::move(subject)),
        enable_(std::string(currentLocalizations().audio_analysis_switch_on_off()),
                [this](bool on) { subject_->updateAudioAnalysis(on); }),
        row_("assets/images/ic_sound_analysis_white.svg",
             std::string(currentLocalizations().audio_analysis_switch_on_off()), enable_) {
    gap(24);
    body().pack_start(row_, Gtk::PACK_SHRINK);
    // Subscribed at the end, when the switch is built and packed, so an immediate value has
    // somewhere to go.
    listen(subject_->isAudioAnalysisEnabled(), [this](bool on) { enable_.showValue(on); });
  }

 private:
  std::shared_ptr<BaseSubject> subject_;
  // Declared before row_, because the row is constructed with this switch.
  SettingsSwitch enable_;
  MonitoringSettingsOption row_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeSoundAnalysisDialog(std::shared_ptr<BaseSubject> subject) {
  return std::make_unique<SoundAnalysisDialog>(std::move(subject));
}

}  // namespace quilo
