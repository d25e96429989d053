/*
 * Builds the alert-settings dialog and keeps its switches in step with stored settings. A click
 * travels down through change() to the subject, or straight to the desktop settings for the second
 * section. Values travel back through subscriptions that call showValue() on the matching switch.
 * The switches are found by array slot, so the rows have to be built before the subscriptions
 * start.
 */
#include "screens/monitoring/settings/notifications_dialog.h"

#include <array>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_alerts.h"
#include "screens/monitoring/settings/monitoring_settings_option.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"

namespace quilo {

// Works on its own copy, so the caller's settings stay as they were and the other fields pass
// through. Example: with everything on, batteryLowLevel and false give back the same settings with
// that one field off.
Notifications withAlertSwitch(Notifications shown, AlertSwitch which, bool on) {
  switch (which) {
    case AlertSwitch::unpluggedFromBatteryCharging: shown.unpluggedFromBatteryCharging = on; break;
    case AlertSwitch::batteryLowLevel: shown.batteryLowLevel = on; break;
    case AlertSwitch::childAwake: shown.childAwake = on; break;
    case AlertSwitch::childDisconnect: shown.childDisconnect = on; break;
    case AlertSwitch::motionDetected: shown.motionDetected = on; break;
    case AlertSwitch::videoRecorded: break;
  }
  return shown;
}

namespace {

constexpr double kReferenceWidth = 456;
constexpr double kReferenceHeight = 548;

// The reading counterpart of withAlertSwitch(). The false after the switch answers for
// videoRecorded, which has no field here; the listener in the constructor asks for the other five
// kinds and takes videoRecorded from its own stream.
bool shownValue(const Notifications& n, AlertSwitch which) {
  switch (which) {
    case AlertSwitch::unpluggedFromBatteryCharging: return n.unpluggedFromBatteryCharging;
    case AlertSwitch::batteryLowLevel: return n.batteryLowLevel;
    case AlertSwitch::childAwake: return n.childAwake;
    case AlertSwitch::childDisconnect: return n.childDisconnect;
    case AlertSwitch::motionDetected: return n.motionDetected;
    case AlertSwitch::videoRecorded: break;
  }
  return false;
}

// Owns its rows through GTK's managed widgets and shares ownership of the subject and desktop
// settings, so both stay alive for the callbacks that capture `this`.
class NotificationsDialog : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  // `subject` must not be null, since the constructor subscribes to it. `desktop` may be null, and
  // then `subjectId` is stored but not used.
  NotificationsDialog(std::shared_ptr<BaseSubject> subject, std::shared_ptr<StationAlertSettings> desktop,
                      std::string subjectId)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        subject_(std::move(subject)),
        desktop_(std::move(desktop)),
        subjectId_(std::move(subjectId)),
        texts_(currentLocalizations()),
        closeIcon_([] { DialogHost::instance().closeTop(); }),
        close_(std::string(texts_.keyboard_toolbar_close())) {
    get_style_context()->add_class("monitoring-settings");
    // Caps the requested width: if w(456) yields 400 the dialog asks for 400, if it yields 500 it
    // asks for 456. The -1 leaves the height to the content.
    set_size_request(static_cast<int>(std::min(456.0, w(456))), -1);
    // The margins use this dialog's own reference size of 456 by 548, not the one in
    // SettingsDialogFrame, which this class does not derive from.
    const int side = static_cast<int>(w(24, kReferenceWidth));
    const int edge = static_cast<int>(h(24, kReferenceHeight));
    column_.set_margin_start(side);
    column_.set_margin_end(side);
    column_.set_margin_top(edge);
    column_.set_margin_bottom(edge);

    title_.set_text(std::string(texts_.notifications_title()));
    title_.get_style_context()->add_class("title-24");
    title_.set_xalign(0.0f);
    title_.set_line_wrap(true);
    // With wrapping on, a one-character maximum keeps the label's natural width tiny, so a long
    // translation wraps inside the space the row gives it instead of widening the dialog. The row
    // labels below rely on the same setting.
    title_.set_max_width_chars(1);
    // Here the icon sits in the header row beside the title, not over a corner, so its margins are
    // cleared.
    closeIcon_.set_margin_top(0);
    closeIcon_.set_margin_end(0);
    header_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    header_.pack_start(closeIcon_, Gtk::PACK_SHRINK);
    column_.pack_start(header_, Gtk::PACK_SHRINK);
    separator_.set_margin_top(16);
    separator_.set_margin_bottom(32);
    column_.pack_start(separator_, Gtk::PACK_SHRINK);

    // This order is what the user sees. The slot in switches_ comes from the enum value instead,
    // so moving a pair here changes the layout without misdirecting any values.
    const std::array<std::pair<AlertSwitch, std::string_view>, 6> rows = {{
        {AlertSwitch::unpluggedFromBatteryCharging, texts_.monitor_settings_switch_charging()},
        {AlertSwitch::batteryLowLevel, texts_.monitor_settings_switch_level()},
        {AlertSwitch::childAwake, texts_.monitor_settings_switch_awake()},
        {AlertSwitch::childDisconnect, texts_.monitor_settings_switch_disconnect()},
        {AlertSwitch::motionDetected, texts_.monitorNotificationSettingsSwitchMotionDetected()},
        {AlertSwitch::videoRecorded, texts_.monitorNotificationSettingsSwitchMotionVideoUploaded()},
    }};
    rows_.set_spacing(8);
    for (const auto& [which, text] : rows) {
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
      auto* label = Gtk::manage(new Gtk::Label(std::string(text)));
      label->set_xalign(0.0f);
      label->set_line_wrap(true);
      label->set_max_width_chars(1);
      label->get_style_context()->add_class("text-14");
      // The init-capture copies the kind into the callback, which outlives this loop. Gtk::manage
      // hands the switch to its row, so the pointer kept below does not own it.
      auto* toggle =
          Gtk::manage(new SettingsSwitch(std::string(text), [this, which = which](bool on) { change(which, on); }));
      toggle->set_valign(Gtk::ALIGN_CENTER);
      row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      row->pack_start(*toggle, Gtk::PACK_SHRINK);
      rows_.pack_start(*row, Gtk::PACK_SHRINK);
      // Slots follow the enum: childAwake is 2, so its switch lands in switches_[2]. A new
      // enumerator needs a larger array as well as a row.
      switches_[static_cast<std::size_t>(which)] = toggle;
    }
    // Rows never scroll sideways; the area grows with its content up to the maximum, then scrolls
    // vertically. The maximum has a floor: if h() yields 150 it is 200, if it yields 420 it stays
    // 420.
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.set_propagate_natural_height(true);
    scroll_.set_max_content_height(static_cast<int>(std::max(200.0, h(420, kReferenceHeight))));
    scrolled_.pack_start(rows_, Gtk::PACK_SHRINK);
    // Runs after rows_ is packed, which puts the desktop section below the subject's switches in
    // the same scrolled box. Without desktop settings there is no section and no subscription to
    // them.
    if (desktop_) buildDesktopSection();
    scroll_.add(scrolled_);
    column_.pack_start(scroll_, Gtk::PACK_SHRINK);

    close_.get_style_context()->add_class("filled");
    close_.set_halign(Gtk::ALIGN_CENTER);
    close_.set_margin_top(50);
    close_.signal_clicked().connect([] { DialogHost::instance().closeTop(); });
    column_.pack_start(close_, Gtk::PACK_SHRINK);

    pack_start(column_, Gtk::PACK_EXPAND_WIDGET);

    // Subscribes last because the handler dereferences switches_ without a null check; a value
    // delivered during listen() must already find all the slots filled. One Notifications value
    // refreshes five switches.
    listen(subject_->notificationsSettings(), [this](const Notifications& n) {
      for (auto which : {AlertSwitch::unpluggedFromBatteryCharging, AlertSwitch::batteryLowLevel,
                         AlertSwitch::childAwake, AlertSwitch::childDisconnect, AlertSwitch::motionDetected}) {
        switches_[static_cast<std::size_t>(which)]->showValue(shownValue(n, which));
      }
    });
    // The sixth switch has its own stream, so a new Notifications value leaves it untouched.
    listen(subject_->notificationVideoRecorded(),
           [this](bool on) { switches_[static_cast<std::size_t>(AlertSwitch::videoRecorded)]->showValue(on); });
  }

 private:
  // The alerts this computer shows for the baby, switched here and kept only on this computer.
  void buildDesktopSection() {
    desktopTitle_.set_text(std::string(texts_.desktop_alerts_section()));
    desktopTitle_.set_xalign(0.0f);
    desktopTitle_.set_line_wrap(true);
    desktopTitle_.set_max_width_chars(1);
    desktopTitle_.get_style_context()->add_class("title-18");
    desktopTitle_.set_margin_top(24);
    desktopTitle_.set_margin_bottom(8);
    scrolled_.pack_start(desktopTitle_, Gtk::PACK_SHRINK);
    desktopRows_.set_spacing(8);
    // The index i ties a row to its kind: desktopSwitches_[i] belongs to kStationAlertKinds[i],
    // and the listener below depends on that pairing.
    for (std::size_t i = 0; i < kStationAlertKinds.size(); ++i) {
      const auto kind = kStationAlertKinds[i];
      const std::string text(stationAlertText(kind, texts_));
      // The visible label shows the plain alert text, while the switch is given the longer name
      // made by putting that text into a template.
      const auto name = formatStringWithOneArgument(texts_.desktop_alert_switch_name(), text);
      auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
      auto* label = Gtk::manage(new Gtk::Label(text));
      label->set_xalign(0.0f);
      label->set_line_wrap(true);
      label->set_max_width_chars(1);
      label->get_style_context()->add_class("text-14");
      // Writes directly to the desktop settings under this baby's id, bypassing change() and the
      // subject.
      auto* toggle =
          Gtk::manage(new SettingsSwitch(name, [this, kind](bool on) { desktop_->set(subjectId_, kind, on); }));
      toggle->set_valign(Gtk::ALIGN_CENTER);
      row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      row->pack_start(*toggle, Gtk::PACK_SHRINK);
      desktopRows_.pack_start(*row, Gtk::PACK_SHRINK);
      desktopSwitches_[i] = toggle;
    }
    scrolled_.pack_start(desktopRows_, Gtk::PACK_SHRINK);
    // Comes after the loop for the same reason as in the constructor: the handler uses every
    // desktop slot unchecked.
    listen(desktop_->switches(subjectId_), [this](const StationAlertSwitches& switches) {
      for (std::size_t i = 0; i < kStationAlertKinds.size(); ++i) {
        desktopSwitches_[i]->showValue(switches.isOn(kStationAlertKinds[i]));
      }
    });
  }

  // Routes one click to the right store. The five Notifications fields are sent as a whole, built
  // on the current settings at the time of the click: if awake and low level are on and low level
  // is switched off, the update carries awake on and low level off.
  void change(AlertSwitch which, bool on) {
    if (which == AlertSwitch::videoRecorded) {
      subject_->updateNotificationVideoRecorded(on);
      return;
    }
    subject_->updateNotificationsSettings(withAlertSwitch(subject_->currentNotificationsSettings(), which, on));
  }

  std::shared_ptr<BaseSubject> subject_;
  std::shared_ptr<StationAlertSettings> desktop_;
  std::string subjectId_;
  // A reference, so the localizations object must outlive the dialog. It is declared ahead of
  // close_ because members are initialised in declaration order and close_ takes its caption from
  // it.
  const AppLocalizations& texts_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label title_;
  SettingsDialogCloseButton closeIcon_;
  Gtk::Separator separator_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 8};
  // Non-owning pointers indexed by AlertSwitch value; the rows own the switches.
  std::array<SettingsSwitch*, 6> switches_{};
  Gtk::ScrolledWindow scroll_;
  Gtk::Box scrolled_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label desktopTitle_;
  Gtk::Box desktopRows_{Gtk::ORIENTATION_VERTICAL, 8};
  // Indexed by position in kStationAlertKinds; every slot stays null when there are no desktop
  // settings.
  std::array<SettingsSwitch*, kStationAlertKinds.size()> desktopSwitches_{};
  Gtk::Button close_;
};

}  // namespace

// Hands the caller a finished, already subscribed widget; its close controls act on the top dialog
// of DialogHost, so it is meant to be shown there.
std::unique_ptr<Gtk::Widget> makeNotificationsDialog(std::shared_ptr<BaseSubject> subject,
                                                     std::shared_ptr<StationAlertSettings> desktop,
                                                     std::string subjectId) {
  return std::make_unique<NotificationsDialog>(std::move(subject), std::move(desktop), std::move(subjectId));
}

}  // namespace quilo
