/*
 * Offers two video qualities as a radio-like pair in the shared settings frame. A click only sends
 * the choice to the subject; the ticks move when the subject's quality stream reports a value.
 */
#include "screens/monitoring/settings/video_quality_dialog.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "localization/localizations.h"
#include "screens/monitoring/settings/monitoring_settings_option.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"

namespace quilo {

namespace {

constexpr const char* kTicked = "assets/images/ic_white_checkbox.svg";
constexpr const char* kUnticked = "assets/images/ic_checkbox.svg";

// A tick box that chooses one quality; the whole row reacts to a click.
class QualityChoice {
 public:
  // The same callback serves the tick box and the row around it, so a click on either makes the
  // same choice. tick_ is declared before row_, which takes it in.
  QualityChoice(const std::string& icon, const std::string& label, std::function<void()> choose)
      : tick_(kUnticked, 24, label, choose), row_(icon, label, tick_) {
    // Presents the tick box to assistive technology as a radio button, matching the one-of-two
    // choice.
    if (auto accessible = tick_.get_accessible()) accessible->set_role(Atk::ROLE_RADIO_BUTTON);
    // Asks GTK to deliver button presses to the row, which the handler below needs.
    row_.add_events(Gdk::BUTTON_PRESS_MASK);
    row_.signal_button_press_event().connect([choose](GdkEventButton*) {
      choose();
      // Marks the press as handled, so it does not travel on to parent widgets.
      return true;
    });
  }
  // Changes the display without calling the choose callback, so showing a stored value sends
  // nothing back.
  void showChosen(bool chosen) {
    tick_.setIcon(chosen ? kTicked : kUnticked);
    if (auto accessible = tick_.get_accessible()) {
      // Swapping the picture says nothing to a screen reader, so the checked state is announced
      // separately.
      atk_object_notify_state_change(accessible->gobj(), ATK_STATE_CHECKED, chosen);
    }
  }
  Gtk::Widget& row() { return row_; }

 private:
  IconButton tick_;
  MonitoringSettingsOption row_;
};

class VideoQualityDialog : public SettingsDialogFrame, AutoCancelSubscriptionStateMixin {
 public:
  explicit VideoQualityDialog(std::shared_ptr<BaseSubject> subject)
      : SettingsDialogFrame(std::string(currentLocalizations().select_video_quality())),
        subject_(std::move(subject)),
        basic_("assets/images/ic_video_quality_basic.svg", std::string(currentLocalizations().video_quality_basic()),
               [this] { subject_->updateVideoQuality(VideoQuality::basic); }),
        hd_("assets/images/ic_video_quality_hd.svg", std::string(currentLocalizations().video_quality_hd()),
            [this] { subject_->updateVideoQuality(VideoQuality::hd); }) {
    gap(24);
    body().pack_start(basic_.row(), Gtk::PACK_SHRINK);
    gap(10);
    body().pack_start(hd_.row(), Gtk::PACK_SHRINK);
    // Each value updates both rows: hd gives basic false and hd true, which clears the old tick
    // along with setting the new one.
    listen(subject_->videoQuality(), [this](VideoQuality quality) {
      basic_.showChosen(quality == VideoQuality::basic);
      hd_.showChosen(quality == VideoQuality::hd);
    });
  }

 private:
  std::shared_ptr<BaseSubject> subject_;
  QualityChoice basic_;
  QualityChoice hd_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeVideoQualityDialog(std::shared_ptr<BaseSubject> subject) {
  return std::make_unique<VideoQualityDialog>(std::move(subject));
}

}  // namespace quilo
