/*
 * Puts a monitoring session on screen and turns clicks, keys and menu entries into calls on it.
 * The session's master publishes a screen state, and show() answers by rebuilding the title, the
 * menu and the body: one full-screen baby or the grid. Questions to the user run as coroutines,
 * which check after the wait that the screen still exists before they touch it. Views and
 * subscriptions rest on the session, so the destructor takes them down first and the session last.
 */
#include "screens/monitoring/master_screen.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/monitoring/link_lost_banner.h"
#include "screens/monitoring/mini_view.h"
#include "screens/monitoring/monitoring_dialogs.h"
#include "screens/monitoring/monitoring_icons.h"
#include "screens/monitoring/monitoring_session.h"
#include "screens/monitoring/multi_subject_view.h"
#include "screens/monitoring/settings/monitoring_settings_dialog.h"
#include "screens/monitoring/subject_views.h"
#include "screens/subjects/select_subjects_dialog.h"
#include "widget/icon_button.h"
#include "widget/menu_entry.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {

std::string rejectionText(MonitoringRejectionReason reason, const AppLocalizations& texts) {
  switch (reason) {
    case MonitoringRejectionReason::isMaster: return std::string(texts.monitoring_rejection_master());
    case MonitoringRejectionReason::isSlave: return std::string(texts.monitoring_rejection_slave());
    case MonitoringRejectionReason::inBackground: return std::string(texts.monitoring_rejected_background());
    case MonitoringRejectionReason::unimplemented: break;
  }
  return std::string(texts.monitoring_rejected_unimplemented());
}

class MasterScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  explicit MasterScreen(std::unique_ptr<MonitoringSession> session)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        session_(std::move(session)),
        back_(monitoring_icons::kBack, 28, std::string(texts_.general_back()), [this] { spawn(back()); }),
        menuIcon_(monitoring_icons::kMenu, 28, 28) {
    get_style_context()->add_class("master-screen");
    buildTopBar();
    pack_start(banner_, Gtk::PACK_SHRINK);
    followAlarm();
    body_.set_hexpand(true);
    body_.set_vexpand(true);
    pack_start(body_, Gtk::PACK_EXPAND_WIDGET);
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *session_->master(), [shown] { return !shown.expired(); });
    listen(session_->master()->screenState(), [this](const ScreenState& state) { show(state); });
    listen(session_->master()->rejectedMonitoring(), [this](MonitoringRejectionReason reason) { rejected(reason); });
    add_events(Gdk::KEY_PRESS_MASK);
    // Connected with after = false, so it runs before GTK's own key handling, and returning true
    // stops the key here. Escape and Alt+Left act as the back button; while a dialog is open the
    // key passes on, so that the press does not also leave the screen behind it.
    signal_key_press_event().connect(
        [this](GdkEventKey* event) {
          const bool altLeft = event->keyval == GDK_KEY_Left && (event->state & GDK_MOD1_MASK);
          if ((event->keyval != GDK_KEY_Escape && !altLeft) || DialogHost::instance().openCount() > 0) return false;
          spawn(back());
          return true;
        },
        false);
  }

  // The order matters. Subscriptions go first so that no state or alarm callback reaches a
  // half-destroyed screen; then the views, with body_ emptied before they are deleted; the session
  // they were built from goes last.
  ~MasterScreen() override {
    cancelAllSubscriptions();
    miniView_.reset();
    body_.remove();
    single_.reset();
    grid_.reset();
    session_.reset();  // stops what is still running and ends the session
  }

 private:
  void buildTopBar() {
    topBar_.get_style_context()->add_class("monitoring-top-bar");
    title_.get_style_context()->add_class("title-20");
    title_.get_style_context()->add_class("on-primary");
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    menuButton_.set_image(menuIcon_);
    menuButton_.set_relief(Gtk::RELIEF_NONE);
    menuButton_.set_tooltip_text(std::string(texts_.monitoring_menu_button()));
    menuButton_.get_accessible()->set_name(std::string(texts_.monitoring_menu_button()));
    menuButton_.set_popup(menu_);
    menuButton_.set_no_show_all(true);  // shown only where it has entries
    // show_all() on a parent skips a no-show-all widget together with its contents, so the icon
    // must be shown by hand or the button would appear empty.
    menuIcon_.show();
    topBar_.pack_start(back_, Gtk::PACK_SHRINK);
    topBar_.pack_start(menuButton_, Gtk::PACK_SHRINK);
    topBar_.set_center_widget(title_);
    pack_start(topBar_, Gtk::PACK_SHRINK);
  }

  // The banner names the babies the alarm rings for, until acknowledged or their link is back.
  void followAlarm() {
    // Without alerts the banner is not fed. Ids of babies no longer in the session drop out, and
    // the names follow the session's order: with babies A, B and ringing ids B, A it gets A, B. An
    // empty list is passed on too, so the banner hears when the ringing ends.
    auto* alerts = session_->alerts();
    if (!alerts) return;
    listen(alerts->ringing(), [this](const std::vector<std::string>& ids) {
      std::vector<std::string> names;
      for (const auto& subject : session_->master()->currentSubjects()) {
        if (std::find(ids.begin(), ids.end(), subject.uuid) != ids.end()) names.push_back(subject.name);
      }
      banner_.showFor(names);
    });
  }

  // The grid's menu sits at the left, a full-screen baby's at the right of the top bar.
  void setMenu(bool grid, const std::optional<ApiSubject>& single = std::nullopt) {
    for (auto* child : menu_.get_children()) menu_.remove(*child);
    if (grid) {
      menu_.append(*makeMenuEntry(monitoring_icons::kAddChild, std::string(texts_.button_add_child()),
                                  [this] { spawn(addChildren()); }));
      menu_.append(*makeMenuEntry(monitoring_icons::kStopAll, std::string(texts_.stop_all_monitoring()),
                                  [this] { spawn(confirmStopAll()); }));
    } else if (single) {
      // The click comes later than this call, so the handlers keep a copy of the id rather than a
      // reference into the state.
      const std::string id = single->uuid;
      menu_.append(*makeMenuEntry(monitoring_icons::kSettings, std::string(texts_.settings_title()),
                                  [this, id] { openSettings(id); }));
      menu_.append(*makeMenuEntry(monitoring_icons::kNotifications, std::string(texts_.notifications_title()),
                                  [this, id] { openNotifications(id); }));
    }
    menu_.show_all();
    // Changing sides means removing the button and packing it again; as a plain member, not a
    // managed widget, it survives the removal.
    if (menuButton_.get_parent()) topBar_.remove(menuButton_);
    if (grid) {
      topBar_.pack_start(menuButton_, Gtk::PACK_SHRINK);
    } else {
      topBar_.pack_end(menuButton_, Gtk::PACK_SHRINK);
    }
    menuButton_.set_visible(grid || single.has_value());
  }

  void openSettings(const std::string& subjectId) {
    if (auto vm = MonitoringSession::subjectViewmodel(subjectId)) {
      spawn(showMonitorSettingsDialog(subjectId, vm->masterSubject()));
    }
  }

  void openNotifications(const std::string& subjectId) {
    auto vm = MonitoringSession::subjectViewmodel(subjectId);
    if (!vm) return;
    auto desktop = session_->alerts() ? session_->alerts()->settings() : nullptr;
    spawn(showNotificationsDialog(vm->masterSubject(), std::move(desktop), subjectId));
  }

  // body_ is an event box and holds one child, so the old view is taken out and deleted before a
  // new one is added. A single baby without a view model leaves the body empty, though title and
  // menu are already set for it.
  void show(const ScreenState& state) {
    body_.remove();
    single_.reset();
    grid_.reset();
    SubjectViewActions actions{[this](const ApiSubject& s) { session_->master()->selectSubject(s); },
                               [this](const ApiSubject& s) { spawn(confirmStop(s)); },
                               [this](const ApiSubject& s) { openMiniView(s); }};
    closeMiniViewOfGoneBaby();
    if (const auto* single = std::get_if<SingleSubjectState>(&state)) {
      title_.set_text(single->subject.name);
      setMenu(false, single->subject);
      if (auto vm = MonitoringSession::subjectViewmodel(single->subject.uuid)) {
        single_ = std::make_unique<FullScreenSubjectView>(single->subject, vm, actions);
        body_.add(*single_);
      }
    } else {
      title_.set_text(std::string(texts_.multimonitor_title()));
      setMenu(true);
      grid_ = std::make_unique<MultiSubjectView>(std::get<SubjectsGridState>(state).subjects, actions);
      body_.add(*grid_);
    }
    body_.show_all();
  }

  // One mini view at a time: opening another replaces it.
  void openMiniView(const ApiSubject& subject) {
    // Without a view model nothing changes, so a mini view that is already open stays.
    auto vm = MonitoringSession::subjectViewmodel(subject.uuid);
    if (!vm) return;
    miniView_.reset();
    miniView_ = std::make_unique<MiniView>(subject, vm);
    miniView_->present();
  }

  // Called on each new screen state. The mini view outlives a switch between grid and full screen,
  // and closes when its baby is no longer among the current subjects.
  void closeMiniViewOfGoneBaby() {
    if (!miniView_) return;
    for (const auto& subject : session_->master()->currentSubjects()) {
      if (subject.uuid == miniView_->subjectId()) return;
    }
    miniView_.reset();
  }

  // Repeats of the same reason in a row are swallowed: isMaster, isMaster, isSlave, isMaster opens
  // three dialogs. lastRejection_ starts empty, which equals no reason, so the first one is shown.
  void rejected(MonitoringRejectionReason reason) {
    if (lastRejection_ == reason) return;
    lastRejection_ = reason;
    Gtk::Button* none = nullptr;
    auto content = makeGeneralDialog(std::string(texts_.info_message_title()), rejectionText(reason, texts_), {},
                                     std::string(monitoring_icons::kErrorAnimation), &none);
    spawn(DialogHost::instance().show(std::move(content), true));
  }

  // A full-screen baby among several goes back to the grid; otherwise leaving stops everything.
  Task<void> back() {
    std::weak_ptr<char> alive = alive_;
    // Before the first state arrives the value is empty, and back falls through to the stop
    // question, as it does for the grid and for a baby monitored alone.
    const auto& state = session_->master()->screenState().value();
    if (state && std::holds_alternative<SingleSubjectState>(*state) &&
        std::get<SingleSubjectState>(*state).hasMultipleSubjects) {
      session_->master()->selectSubject(std::nullopt);
      co_return;
    }
    auto confirming = confirmStopAll();
    co_await confirming;
  }

  // Babies picked in addition to those shown join the session.
  Task<void> addChildren() {
    std::weak_ptr<char> alive = alive_;
    std::vector<std::string> shown;
    for (const auto& subject : session_->master()->currentSubjects()) shown.push_back(subject.uuid);
    auto picking = showSelectSubjectsDialog(shown);
    const auto chosen = co_await picking;
    // The weak pointer lives in the coroutine's frame, not in the screen, so it can be asked even
    // if the screen was destroyed during the wait; session_ must not be touched before this check.
    // No choice or an empty one adds nothing.
    if (!chosen || chosen->empty() || alive.expired()) co_return;
    auto adding = session_->addSubjects(*chosen);
    co_await adding;
  }

  // A refusal, or a screen that went away while the question was open, changes nothing. The
  // session is stopped before leave(), since navigating away can destroy this screen and the
  // session with it.
  Task<void> confirmStopAll() {
    std::weak_ptr<char> alive = alive_;
    auto asking = showStopMonitoringDialog();
    const bool confirmed = co_await asking;
    if (!confirmed || alive.expired()) co_return;
    session_->stopAll();
    leave();
  }

  // Takes the baby by value: the view that passed the reference may be rebuilt while the question
  // is open, and the coroutine's own copy stays valid. The screen is left only when stopSubject()
  // returns true.
  Task<void> confirmStop(ApiSubject subject) {
    std::weak_ptr<char> alive = alive_;
    auto asking = showStopMonitoringDialog();
    const bool confirmed = co_await asking;
    if (!confirmed || alive.expired()) co_return;
    if (session_->stopSubject(subject)) leave();
  }

  void leave() {
    auto router = RouterConfiguration::getInstance().router();
    if (router->canPop()) {
      router->pop();
    } else {
      spawn(router->go(routes::kHome));
    }
  }

  // Declared ahead of back_, whose initialiser reads it; members are initialised in declaration
  // order, whatever the order in the constructor's list.
  const AppLocalizations& texts_;
  // Carries no data; it marks the screen's lifetime. Coroutines and the error listener hold it
  // weakly, since a strong copy would make a dead screen look alive.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::unique_ptr<MonitoringSession> session_;
  Gtk::Box topBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  LinkLostBanner banner_{[this] {
    if (auto* alerts = session_->alerts()) alerts->acknowledge();
  }};
  IconButton back_;
  SvgImage menuIcon_;
  Gtk::MenuButton menuButton_;
  Gtk::Menu menu_;
  Gtk::Label title_;
  Gtk::EventBox body_;
  std::unique_ptr<FullScreenSubjectView> single_;
  std::unique_ptr<MultiSubjectView> grid_;
  std::unique_ptr<MiniView> miniView_;
  std::optional<MonitoringRejectionReason> lastRejection_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeMasterScreen(std::vector<ApiSubject> subjects) {
  return std::make_unique<MasterScreen>(std::make_unique<MonitoringSession>(std::move(subjects)));
}

std::unique_ptr<Gtk::Widget> makeMasterScreen(std::unique_ptr<MonitoringSession> session) {
  return std::make_unique<MasterScreen>(std::move(session));
}

}  // namespace quilo
