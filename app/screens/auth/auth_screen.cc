/*
 * Offers the choice between preparing a second device and signing in, with store badges for
 * installing the app on that device. The screen holds no view model: its buttons either push a
 * route on the main router or open a store page in the browser. Its widgets are members packed
 * into one centred column, which is clamped in width and scrolls when the window is too low.
 */
#include "screens/auth/auth_screen.h"

#include "app_localizations.h"
#include "base/channels.h"
#include "base/task.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "navigation/routes.h"
#include "plugin_api/url_launcher.h"
#include "quilo/build_config.h"
#include "screens/auth/auth_navigation.h"
#include "screens/auth/clamp_box.h"
#include "service/logger/logger.h"
#include "widget/icon_button.h"
#include "widget/svg_image.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr std::string_view kPicture = "assets/images/pair_or_sign_in.svg";
constexpr std::string_view kAppStore = "assets/images/logo_appstore.svg";
constexpr std::string_view kGooglePlay = "assets/images/logo_google_play.svg";

class AuthScreen : public Gtk::ScrolledWindow {
 public:
  AuthScreen()
      : texts_(currentLocalizations()),
        picture_(kPicture, 340, 340),
        appStore_(kAppStore, 160, std::string(texts_.app_store_badge()), [] { openInBrowser(build::kStoreUrlIos); }),
        googlePlay_(kGooglePlay, 160, std::string(texts_.google_play_badge()),
                    [] { openInBrowser(build::kStoreUrlAndroid); }),
        ready_(std::string(texts_.got_second_device_ready()), [] { pushRoute(routes::kPairOptions); }),
        signIn_(std::string(texts_.sign_in()), [] { pushRoute(routes::kLogin); }) {
    get_style_context()->add_class("auth-screen");
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    // One length serves for both sides, which keeps the picture square.
    const int side = static_cast<int>(wh(340, 440));
    picture_.set_size_request(side, side);
    column_.pack_start(picture_, Gtk::PACK_SHRINK);
    addText(title_, texts_.get_second_device_ready_or_sign_in(), "title-28", 24);
    addText(install_, texts_.install_on_second_device(), "text-16", 16);
    addText(howTo_, texts_.how_to_install(), "medium", 8);
    // The badges are wide rather than square, so the single size given at construction is replaced
    // by a width and a height.
    appStore_.setIconSize(160, 52);
    googlePlay_.setIconSize(160, 52);
    badges_.pack_start(appStore_, Gtk::PACK_SHRINK);
    badges_.pack_start(googlePlay_, Gtk::PACK_SHRINK);
    badges_.set_halign(Gtk::ALIGN_CENTER);
    badges_.set_margin_top(24);
    column_.pack_start(badges_, Gtk::PACK_SHRINK);
    ready_.set_halign(Gtk::ALIGN_CENTER);
    ready_.set_margin_top(32);
    column_.pack_start(ready_, Gtk::PACK_SHRINK);
    signIn_.set_halign(Gtk::ALIGN_CENTER);
    signIn_.set_margin_top(16);
    column_.pack_start(signIn_, Gtk::PACK_SHRINK);
    column_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_margin_top(24);
    column_.set_margin_bottom(24);
    clamp_.add(column_);
    add(clamp_);
    // Runs when the screen is mapped, since focus cannot be taken earlier. The pairing button gets
    // it, so the keyboard starts on that choice and not on sign-in.
    signal_map().connect([this] { ready_.grab_focus(); });
  }

 private:
  // Also appends the label to the column, so the order of the calls is the order on screen, and
  // the calls must sit between the packing of the picture and of the badges.
  void addText(Gtk::Label& label, std::string_view text, const char* styleClass, int gapAbove) {
    label.set_text(std::string(text));
    label.get_style_context()->add_class(styleClass);
    label.set_line_wrap(true);
    // Makes the label wrap to the column's width instead of asking for the width of its full text.
    label.set_max_width_chars(1);
    label.set_justify(Gtk::JUSTIFY_CENTER);
    label.set_margin_top(gapAbove);
    column_.pack_start(label, Gtk::PACK_SHRINK);
  }

  const AppLocalizations& texts_;
  // Limits the column to 560, so the texts do not stretch across a wide window.
  ClampBox clamp_{560};
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  SvgImage picture_;
  Gtk::Label title_;
  Gtk::Label install_;
  Gtk::Label howTo_;
  Gtk::Box badges_{Gtk::ORIENTATION_HORIZONTAL, 24};
  IconButton appStore_;
  IconButton googlePlay_;
  FilledButton ready_;
  TextButton signIn_;
};

}  // namespace

// Does not report failure to the caller: a missing launcher and a refused launch both end as a
// warning in the log, and the screen stays as it is.
void openInBrowser(const std::string& url) {
  auto launcher = channel<plugin_api::UrlLauncher>(plugin_api::kUrlLauncherChannel);
  if (!launcher) return Logger::warning(LogType::flow, "No browser to open " + url);
  // The answer may come after this function has returned, so the callback keeps its own copy of
  // the address instead of the caller's reference.
  launcher->launch(url, [url](bool opened) {
    if (!opened) Logger::warning(LogType::flow, "The browser did not open " + url);
  });
}

std::unique_ptr<Gtk::Widget> makeAuthScreen() { return std::make_unique<AuthScreen>(); }

}  // namespace quilo
