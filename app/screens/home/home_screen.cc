/*
 * Builds the home screen and turns what its viewmodel reports into navigation and dialogs. Clicks
 * go to the viewmodel or open a dialog directly; the viewmodel answers with events, and handle
 * picks the coroutine or route for each. These coroutines can outlast the screen, so they copy
 * what they need before waiting and check a weak token before going on with work that only makes
 * sense while the screen exists.
 */
#include "screens/home/home_screen.h"

#include <variant>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "dialogs/router_dialogs.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/home/add_device_dialog.h"
#include "screens/home/home_viewmodel.h"
#include "screens/monitoring/monitoring_dialogs.h"
#include "screens/onboarding/faq_dialog.h"
#include "screens/records/records_dialog.h"
#include "screens/settings/helpdesk/helpdesk_dialog.h"
#include "screens/subjects/select_subjects_dialog.h"
#include "service/logger/logger.h"
#include "widget/controls.h"
#include "widget/icon_button.h"
#include "widget/menu_entry.h"
#include "widget/svg_image.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr std::string_view kLogo = "assets/images/logo.svg";
constexpr std::string_view kBabyStation = "assets/images/ic_baby_station.svg";
constexpr std::string_view kParentUnit = "assets/images/ic_parent_unit.svg";
constexpr std::string_view kAddDeviceIcon = "assets/images/ic_home_add.svg";
constexpr std::string_view kSettingsIcon = "assets/images/ic_home_settings.svg";
constexpr std::string_view kRecordsIcon = "assets/images/ic_home_records.svg";
constexpr std::string_view kFaqIcon = "assets/images/ic_home_faq.svg";
constexpr std::string_view kHelpdeskIcon = "assets/images/ic_home_feedback.svg";
constexpr std::string_view kLogoutIcon = "assets/images/ic_home_logout.svg";
constexpr std::string_view kMenuIcon = "assets/images/ic_menu.svg";

// A role: its picture over its name (and a note).
class RoleCard : public Gtk::Box {
 public:
  RoleCard(std::string_view picture, const std::string& name, std::function<void()> onPick)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), picture_(picture, 212, name, std::move(onPick)) {
    pack_start(picture_, Gtk::PACK_SHRINK);
    name_.set_text(name);
    name_.get_style_context()->add_class("title-24");
    pack_start(name_, Gtk::PACK_SHRINK);
  }
  // The note label is packed only here, so a card without a note has no empty row or extra spacing
  // below its name.
  void addNote(const std::string& text, const std::string& styleClass) {
    note_.set_text(text);
    note_.get_style_context()->add_class(styleClass);
    pack_start(note_, Gtk::PACK_SHRINK);
  }

 private:
  IconButton picture_;
  Gtk::Label name_;
  Gtk::Label note_;
};

// The constructor builds the widgets, subscribes and then loads; the destructor unsubscribes and
// then disposes of the viewmodel. Asynchronous work must not rely on the screen still being there
// after a wait.
class HomeScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  explicit HomeScreen(std::shared_ptr<HomeViewmodel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        menuIcon_(kMenuIcon, 28, 28),
        logo_(kLogo, 160, 80),
        babyStation_(kBabyStation, std::string(texts_.baby_unit()), [] {}),
        parentUnit_(kParentUnit, std::string(texts_.parent_unit()),
                    [this] { spawn(viewModel_->startMonitoringAsPu()); }),
        scaffold_(page_, viewModel_->loading()) {
    get_style_context()->add_class("home-screen");
    buildTitleBar();
    buildBody();
    pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);
    // The error listener gets a weak token instead of the screen, so it can ask whether the screen
    // still exists without keeping it alive or reading a dead member.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->homeEvent(), [this](const HomeEvent& event) { handle(event); });
    // Without a name the label is hidden and its old text stays; with one, the text is filled in
    // from the localized pattern.
    listen(viewModel_->pairedDeviceName(), [this](const std::optional<std::string>& name) {
      paired_.set_visible(name.has_value());
      if (name) paired_.set_text(formatStringWithOneArgument(std::string(texts_.paired_device_message()), *name));
    });
    // Comes last, so that whatever loading reports finds its listeners in place.
    viewModel_->load();
  }

  ~HomeScreen() override {
    // Cancelled before the viewmodel is disposed of, so that nothing it still reports reaches a
    // screen that is being destroyed.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void buildTitleBar() {
    titleBar_.get_style_context()->add_class("home-title-bar");
    menuButton_.set_image(menuIcon_);
    menuButton_.set_relief(Gtk::RELIEF_NONE);
    menuButton_.set_tooltip_text(std::string(texts_.monitoring_menu_button()));
    // The button shows only a picture, so assistive tools need a name of their own for it.
    menuButton_.get_accessible()->set_name(std::string(texts_.monitoring_menu_button()));
    menu_.append(*makeMenuEntry(kAddDeviceIcon, std::string(texts_.add_new_device()), [this] { addDevice(); }));
    menu_.append(
        *makeMenuEntry(kSettingsIcon, std::string(texts_.settings_title()), [] { spawn(showSettingsDialog()); }));
    menu_.append(*makeMenuEntry(kRecordsIcon, std::string(texts_.records_title()), [] { spawn(showRecordsDialog()); }));
    menu_.append(*makeMenuEntry(kFaqIcon, std::string(texts_.faq_title()), [] { spawn(showFaqDialog()); }));
    menu_.append(
        *makeMenuEntry(kHelpdeskIcon, std::string(texts_.settings_help_desk()), [] { spawn(showHelpdeskDialog()); }));
    menu_.append(
        *makeMenuEntry(kLogoutIcon, std::string(texts_.logout_button()), [this] { spawn(viewModel_->logout()); }));
    // The popup menu is not a child of the screen, so showing the screen would not show these
    // entries.
    menu_.show_all();
    menuButton_.set_popup(menu_);
    titleBar_.pack_start(menuButton_, Gtk::PACK_SHRINK);
    pack_start(titleBar_, Gtk::PACK_SHRINK);
  }

  // Fills page_ but does not pack it: scaffold_ received it in the initializer list, and the
  // constructor packs the scaffold below the title bar.
  void buildBody() {
    page_.set_valign(Gtk::ALIGN_CENTER);
    page_.set_halign(Gtk::ALIGN_CENTER);
    logo_.set_size_request(160, 80);
    page_.pack_start(logo_, Gtk::PACK_SHRINK);
    question_.set_text(std::string(texts_.dashboard_add_mobile_first_subtitle()));
    question_.get_style_context()->add_class("title-28");
    question_.set_line_wrap(true);
    question_.set_lines(2);
    question_.set_justify(Gtk::JUSTIFY_CENTER);
    page_.pack_start(question_, Gtk::PACK_SHRINK);
    babyStation_.addNote(std::string(texts_.coming_soon_title()), "text-error");
    cards_.pack_start(babyStation_, Gtk::PACK_SHRINK);
    cards_.pack_start(parentUnit_, Gtk::PACK_SHRINK);
    cards_.set_halign(Gtk::ALIGN_CENTER);
    page_.pack_start(cards_, Gtk::PACK_SHRINK);
    // Keeps a show_all on a parent from revealing the label while no device name is known; only
    // the listener in the constructor makes it visible.
    paired_.set_no_show_all(true);
    page_.pack_start(paired_, Gtk::PACK_SHRINK);
    addDevice_.set_halign(Gtk::ALIGN_CENTER);
    page_.pack_start(addDevice_, Gtk::PACK_SHRINK);
  }

  // The device list the parent-unit card reads was loaded before the new device joined.
  void addDevice() {
    // The lambda captures nothing on purpose: it is a temporary, and captures would be gone when
    // the coroutine resumes. Its parameters are copied into the coroutine frame instead. The weak
    // token does not prolong the screen's life, while the shared pointer keeps the viewmodel valid
    // during the wait.
    spawn([](std::weak_ptr<char> shown, std::shared_ptr<HomeViewmodel> viewModel) -> Task<void> {
      auto adding = showAddDeviceDialog();
      const bool paired = co_await adding;
      if (!paired || shown.expired()) co_return;
      auto reloading = viewModel->devicePaired();
      co_await reloading;
    }(alive_, viewModel_));
  }

  // The event is only borrowed for this call. The coroutines started here take their subjects and
  // devices by value, so they own copies by the time they resume.
  void handle(const HomeEvent& event) {
    auto router = RouterConfiguration::getInstance().router();
    if (std::holds_alternative<home_event::Logout>(event)) {
      Logger::debug(LogType::flow, "Logout");
      spawn(router->go(routes::kAuth));
    } else if (const auto* select = std::get_if<home_event::SelectDevice>(&event)) {
      Logger::debug(LogType::flow, "Show select device dialog");
      spawn(selectDevice(select->subject, select->devices));
    } else if (std::holds_alternative<home_event::SelectSubjects>(event)) {
      Logger::debug(LogType::flow, "Show select subjects dialog");
      spawn(selectSubjects());
    } else if (const auto* multi = std::get_if<home_event::StartMonitoringMulti>(&event)) {
      Logger::debug(LogType::flow, "Start monitoring multi subjects");
      spawn(monitor(multi->subjects));
    } else if (const auto* single = std::get_if<home_event::StartMonitoringSingle>(&event)) {
      Logger::debug(LogType::flow, "Start monitoring single subject");
      // A single subject becomes a list of one, so the monitoring route gets the same argument
      // type as for several.
      spawn(monitor({single->subject}));
    }
  }

  // Static because it uses no member of the screen, and so can go on waiting for the pushed page
  // after the screen is gone.
  static Task<void> monitor(std::vector<ApiSubject> subjects) {
    auto router = RouterConfiguration::getInstance().router();
    auto pushing = router->push(routes::kMaster, std::move(subjects));
    co_await pushing;
  }

  // Closing the dialog without a choice does not cancel monitoring: only the call to the device is
  // skipped. With two devices offered and none chosen, the monitoring page still opens for the
  // subject. If the screen has gone meanwhile, a chosen device is still called, but no page is
  // pushed.
  Task<void> selectDevice(ApiSubject subject, std::vector<DeviceResponse> devices) {
    std::weak_ptr<char> alive = alive_;
    auto viewModel = viewModel_;
    auto asking = showSelectDeviceDialog(subject, devices);
    const auto chosen = co_await asking;
    if (chosen) viewModel->callMonitorOnDevice(*chosen, subject.uuid);
    if (alive.expired()) co_return;
    auto monitoring = monitor({subject});
    co_await monitoring;
  }

  // Unlike the device question, no answer or an empty selection ends it here. A selection goes
  // back to the viewmodel; this coroutine does not push the monitoring page itself.
  Task<void> selectSubjects() {
    std::weak_ptr<char> alive = alive_;
    auto viewModel = viewModel_;
    auto picking = showSelectSubjectsDialog();
    const auto chosen = co_await picking;
    if (!chosen || chosen->empty() || alive.expired()) co_return;
    auto starting = viewModel->startMonitoringSubjects(*chosen);
    co_await starting;
  }

  // The order of these members matters, since they are initialized from top to bottom: the texts
  // are read by the cards and the add button, the viewmodel by the scaffold, and the scaffold also
  // takes page_.
  const AppLocalizations& texts_;
  // Carries no data. Weak copies of it expire with the screen, which is how a resumed coroutine
  // learns that the screen is gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<HomeViewmodel> viewModel_;
  Gtk::Box titleBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  SvgImage menuIcon_;
  Gtk::MenuButton menuButton_;
  Gtk::Menu menu_;
  Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 24};
  SvgImage logo_;
  Gtk::Label question_;
  Gtk::Box cards_{Gtk::ORIENTATION_HORIZONTAL, 100};
  RoleCard babyStation_;
  RoleCard parentUnit_;
  Gtk::Label paired_;
  FilledButton addDevice_{std::string(texts_.add_new_device()), [this] { addDevice(); }};
  ScaffoldWithLoader scaffold_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeHomeScreen() { return makeHomeScreen(HomeViewmodel::create()); }

// The screen loads the viewmodel it is given and disposes of it when destroyed, so pass one that
// nothing else needs afterwards.
std::unique_ptr<Gtk::Widget> makeHomeScreen(std::shared_ptr<HomeViewmodel> viewModel) {
  return std::make_unique<HomeScreen>(std::move(viewModel));
}

}  // namespace quilo
