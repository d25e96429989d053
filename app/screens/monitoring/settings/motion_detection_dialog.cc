/*
 * Shows and edits the subject's motion-detection settings. The controls keep no state of their own
 * to save: each change goes straight to the subject, and display() redraws everything from the
 * settings the subject reports. Whether detection is enabled also decides if the recording switch
 * can be used and if the intensity choice is visible. Intensities travel through the segmented
 * button as short names, converted in both directions by two helpers.
 */
#include "screens/monitoring/settings/motion_detection_dialog.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "localization/localizations.h"
#include "screens/monitoring/settings/monitoring_settings_option.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"
#include "widget/controls.h"

namespace quilo {

namespace {

// These names have to match the values given to the segmented button and those read by
// intensityNamed(). The high case leaves the switch for the final return, so a value outside the
// enum would also give "high".
const char* intensityName(MotionDetectionIntensity intensity) {
  switch (intensity) {
    case MotionDetectionIntensity::low: return "low";
    case MotionDetectionIntensity::medium: return "medium";
    case MotionDetectionIntensity::high: break;
  }
  return "high";
}

// The way back from a segment's value. An unknown name counts as medium, which is also the
// button's initial selection.
MotionDetectionIntensity intensityNamed(const std::string& name) {
  if (name == "low") return MotionDetectionIntensity::low;
  if (name == "high") return MotionDetectionIntensity::high;
  return MotionDetectionIntensity::medium;
}

class MotionDetectionDialog : public SettingsDialogFrame, AutoCancelSubscriptionStateMixin {
 public:
  // The switch callbacks fire only for the user's changes, so settings shown by display() are not
  // sent back to the subject. The title cannot use texts_, which is not yet bound when the base
  // class is constructed.
  explicit MotionDetectionDialog(std::shared_ptr<BaseSubject> subject)
      : SettingsDialogFrame(std::string(currentLocalizations().motion_detection_title())),
        subject_(std::move(subject)),
        texts_(currentLocalizations()),
        enable_(std::string(texts_.motion_detection_switch_on_off()),
                [this](bool on) { subject_->updateMotionDetection(on); }),
        record_(std::string(texts_.motion_detection_videos_switch_text()),
                [this](bool on) { subject_->updateMotionDetectionRecordSettings(on); }),
        enableRow_("assets/images/ic_motion_on.svg", std::string(texts_.motion_detection_intensity_info()), enable_),
        recordRow_("assets/images/ic_motion_detection_record.svg",
                   std::string(texts_.motion_detection_videos_switch_text()), record_),
        intensity_({{std::string(texts_.motion_intensity_low()), "low"},
                    {std::string(texts_.motion_intensity_medium()), "medium"},
                    {std::string(texts_.motion_intensity_high()), "high"}},
                   "medium", [this](const std::string& value) {
                     // The button reports the chosen segment's value, so "low" becomes
                     // MotionDetectionIntensity::low before it reaches the subject.
                     subject_->updateMotionDetectionIntensity(intensityNamed(value));
                   }) {
    gap(12);
    subtitle_.set_text(std::string(texts_.motion_detection_switch_on_off()));
    subtitle_.get_style_context()->add_class("text-14");
    subtitle_.set_justify(Gtk::JUSTIFY_CENTER);
    subtitle_.set_line_wrap(true);
    // With wrapping on, the small natural width makes the text follow the dialog's width instead
    // of setting it.
    subtitle_.set_max_width_chars(1);
    body().pack_start(subtitle_, Gtk::PACK_SHRINK);
    gap(24);
    body().pack_start(enableRow_, Gtk::PACK_SHRINK);
    gap(10);
    body().pack_start(recordRow_, Gtk::PACK_SHRINK);
    gap(10);
    intensityInfo_.set_text(std::string(texts_.motion_detection_intensity_info()));
    intensityInfo_.set_line_wrap(true);
    intensityInfo_.set_max_width_chars(1);
    intensityInfo_.set_justify(Gtk::JUSTIFY_CENTER);
    intensityInfo_.set_margin_top(4);
    // The button has no visible caption tied to it, so the explanatory text below also serves as
    // its accessible name.
    if (auto accessible = intensity_.get_accessible()) {
      accessible->set_name(std::string(texts_.motion_detection_intensity_info()));
      accessible->set_role(Atk::ROLE_PANEL);
    }
    intensityBox_.pack_start(intensity_, Gtk::PACK_SHRINK);
    intensityBox_.pack_start(intensityInfo_, Gtk::PACK_SHRINK);
    // Hidden from any show_all() until display() learns that detection is on.
    intensityBox_.set_no_show_all(true);
    body().pack_start(intensityBox_, Gtk::PACK_SHRINK);
    // Subscribes last, once the widgets that display() changes are packed.
    listen(subject_->motionDetectionSettings(), [this](const MotionDetectionSettings& s) { display(s); });
  }

 private:
  void display(const MotionDetectionSettings& settings) {
    enable_.showValue(settings.enable);
    // The stored choice stays visible even while detection is off and the switch cannot be used.
    record_.showValue(settings.isSavingVideoEnabled);
    // Saving motion videos only means something while detection runs.
    record_.set_sensitive(settings.enable);
    // Needed besides set_sensitive(), because the row's look is a style class that does not follow
    // its control's state.
    recordRow_.setEnabledLook(settings.enable);
    // Selected even when detection is off, so the right segment is already marked when the box
    // appears.
    intensity_.select(intensityName(settings.motionDetectionIntensity));
    if (settings.enable) {
      // The flag has to be cleared first, since show_all() skips a widget that still carries it.
      intensityBox_.set_no_show_all(false);
      intensityBox_.show_all();
    } else {
      intensityBox_.hide();
    }
  }

  std::shared_ptr<BaseSubject> subject_;
  const AppLocalizations& texts_;
  Gtk::Label subtitle_;
  // Both switches are declared before the rows that pack them, because members are constructed in
  // this order.
  SettingsSwitch enable_;
  SettingsSwitch record_;
  MonitoringSettingsOption enableRow_;
  MonitoringSettingsOption recordRow_;
  Gtk::Box intensityBox_{Gtk::ORIENTATION_VERTICAL, 0};
  SegmentedButton intensity_;
  Gtk::Label intensityInfo_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeMotionDetectionDialog(std::shared_ptr<BaseSubject> subject) {
  return std::make_unique<MotionDetectionDialog>(std::move(subject));
}

}  // namespace quilo
