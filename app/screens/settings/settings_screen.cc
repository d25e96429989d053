/*
 * Builds the first settings page: a title bar over a scrolling column with two grids of cards. The
 * first grid leads mostly to other settings pages through the nested router, the second to outside
 * contact links and the app version. The page holds no changing state; each card carries its own
 * action, and navigation is started without waiting for its end.
 */
#include "screens/settings/settings_screen.h"

#include "app_localizations.h"
#include "base/task.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "navigation/nested_routers.h"
#include "navigation/routes.h"
#include "quilo/build_config.h"
#include "screens/auth/auth_screen.h"
#include "screens/settings/settings_grid.h"
#include "widget/dialog_close_button.h"
#include "widget/icon_button.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

// The route is a parameter of the lambda, not a capture: parameters are copied into the
// coroutine's frame, while captures would vanish with the temporary lambda at the end of the
// statement. The copy also stays valid while the push is awaited.
void pushSettings(const char* route) {
  spawn([](std::string location) -> Task<void> {
    auto pushing = SettingsRouterConfiguration::getInstance().router()->push(std::move(location));
    co_await pushing;
  }(route));
}

class SettingsScreen : public Gtk::Box {
 public:
  // The texts member is declared before the title bar, so it is already bound when the bar's title
  // is read from it.
  SettingsScreen()
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        titleBar_({}, {}, std::string(texts_.settings_title())),
        close_([] { DialogHost::instance().closeTop(); }) {
    get_style_context()->add_class("settings-page");
    titleBar_.addAction(close_);
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    column_.set_margin_start(24);
    column_.set_margin_end(24);
    column_.set_margin_bottom(24);
    column_.pack_start(divider_, Gtk::PACK_SHRINK);
    areas_.set_margin_top(24);
    areas_.add("assets/images/ic_account.svg", texts_.settings_account(),
               [] { pushSettings(routes::settings::kAccount); });
    areas_.add("assets/images/ic_devices.svg", texts_.settings_added_devices(),
               [] { pushSettings(routes::settings::kDevices); });
    areas_.add("assets/images/ic_children.svg", texts_.master_subject_picker_title(),
               [] { pushSettings(routes::settings::kSubjects); });
    // Unlike its neighbours, this card leaves the app and opens the browser.
    areas_.add("assets/images/ic_how_to_use.svg", texts_.tips_title(), [] { openInBrowser(build::kVideoChannelUrl); });
    column_.pack_start(areas_, Gtk::PACK_SHRINK);
    about_.set_text(std::string(texts_.settings_info()));
    about_.get_style_context()->add_class("bold");
    about_.set_xalign(0.0f);
    about_.set_margin_top(16);
    column_.pack_start(about_, Gtk::PACK_SHRINK);
    facts_.set_margin_top(8);
    facts_.add("assets/images/ic_contact_us.svg", texts_.contact_us(),
               [] { openInBrowser(std::string("mailto:") + build::kSupportEmail); });
    facts_.add("assets/images/ic_follow_us.svg", texts_.quilo_dashboard_socials_button(),
               [] { openInBrowser(build::kSocialUrl); });
    // A card that only informs: its action is empty, the version is given as its value, and the
    // arrow is turned off because it leads nowhere.
    facts_.add(
        "assets/images/ic_app_version.svg", texts_.app_version(), [] {}, std::string(build::kAppVersion), false);
    column_.pack_start(facts_, Gtk::PACK_SHRINK);
    // Without horizontal scrolling the column must fit the window's width; a vertical bar appears
    // only when the content is too tall.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    // Only the column is inside the scroller, so the title bar and its close button stay in view.
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  }

 private:
  const AppLocalizations& texts_;
  TitleBar titleBar_;
  SettingsDialogCloseButton close_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Separator divider_;
  SettingsGrid areas_;
  Gtk::Label about_;
  SettingsGrid facts_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeSettingsScreen() { return std::make_unique<SettingsScreen>(); }

}  // namespace quilo
