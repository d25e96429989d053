/*
 * Builds the account page from the user record its view model publishes. Each published user
 * replaces the whole lower part of the page: a box describing the account, a grid of actions and,
 * when the user has an e-mail address, a last row for consent or verification. Button presses go
 * to the view model or to one of two routers, the one inside the settings dialog or the main one
 * behind it. Errors and the logout event come back through subscriptions, which end before the
 * widgets are destroyed.
 */
#include "screens/account/account_screen.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/nested_routers.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/account/account_screen_view_model.h"
#include "widget/controls.h"
#include "widget/svg_image.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr std::string_view kVerified = "assets/images/ic_subscription_check.svg";
constexpr std::string_view kNotVerified = "assets/images/ic_red_cross.svg";
constexpr const char* kChangePasswordIcon = "assets/images/ic_change_password.svg";
constexpr const char* kCreateAccountIcon = "assets/images/ic_create_account.svg";
constexpr const char* kSignInIcon = "assets/images/ic_sign_in.svg";
constexpr const char* kDeleteIcon = "assets/images/ic_delete_account.svg";
constexpr const char* kBoxColour = "rgba(24, 153, 143, 0.4)";

// Pushes on the main router with the attached value true: the sign-in forms opened from here.
void pushOnMain(const char* route) {
  // The location is a parameter and not a capture because the closure is a temporary: parameters
  // are copied into the coroutine's frame, while captures would be gone after the first
  // suspension.
  spawn([](std::string location) -> Task<void> {
    auto pushing = RouterConfiguration::getInstance().router()->push(std::move(location), true);
    co_await pushing;
  }(route));
}

// Owns its widgets as members or through parts_, and ends its view model when it is destroyed.
class AccountScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  explicit AccountScreen(std::shared_ptr<AccountScreenViewModel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        titleBar_(
            std::string(texts_.general_back()), [] { settingsRouter()->pop(); },
            std::string(texts_.settings_account())),
        scaffold_(scroller_, viewModel_->loading()) {
    get_style_context()->add_class("settings-page");
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    column_.set_margin_start(24);
    column_.set_margin_end(24);
    column_.set_margin_bottom(24);
    column_.pack_start(divider_, Gtk::PACK_SHRINK);
    column_.pack_start(body_, Gtk::PACK_SHRINK);
    // Without horizontal scrolling the column is held to the width of the page, so the long labels
    // wrap instead of running on.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);
    // A weak token for callbacks that may run after the page has gone: they test it instead of
    // touching the page.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->user(), [this](const UserResponse& user) { rebuild(user); });
    // Captures the token and not the page, since closing the dialog can destroy the page while
    // this handler is still running. Nothing after closeTop uses a member.
    listen(viewModel_->logoutEvent(), [shown](const Unit&) {
      if (shown.expired()) return;
      DialogHost::instance().closeTop();  // the settings dialog
      spawn([]() -> Task<void> {
        auto going = RouterConfiguration::getInstance().router()->go(routes::kAuth);
        co_await going;
      }());
    });
    // Started after the subscriptions are in place, so they see the loaded user. Until a user is
    // published, body_ stays empty.
    spawn(viewModel_->loadUser());
  }

  ~AccountScreen() override {
    // Comes first, so that no listener holding this can run while the members are being destroyed.
    cancelAllSubscriptions();
    // Done even for a view model passed in by the caller, which therefore cannot serve a second
    // page.
    viewModel_->dispose();
  }

 private:
  static const std::shared_ptr<Router>& settingsRouter() { return SettingsRouterConfiguration::getInstance().router(); }

  // Starts from nothing each time, so no widget has to be updated in place when the user changes
  // from one kind to another.
  void rebuild(const UserResponse& user) {
    // Children leave the container before parts_.clear() destroys them. Removing alone would not
    // free them, because they are owned by parts_.
    for (auto* child : body_.get_children()) body_.remove(*child);
    parts_.clear();
    auto& box = own<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    for (auto side : {&Gtk::Widget::set_margin_start, &Gtk::Widget::set_margin_end, &Gtk::Widget::set_margin_top,
                      &Gtk::Widget::set_margin_bottom}) {
      (box.*side)(16);
    }
    user.hasEmail() ? describeEmail(box, user) : describeFreeUser(box);
    auto* frame = makeRoundedCornersContainer(box, 16, kBoxColour);
    frame->set_margin_top(48);
    body_.pack_start(*frame, Gtk::PACK_SHRINK);
    body_.pack_start(actions(user), Gtk::PACK_SHRINK);
    if (auto* row = lastRow(user)) body_.pack_start(*row, Gtk::PACK_SHRINK);
    body_.show_all();
  }

  void describeEmail(Gtk::Box& box, const UserResponse& user) {
    auto& row = own<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    auto& address = own<Gtk::Label>(user.email);
    address.get_style_context()->add_class("semibold");
    address.set_xalign(0.0f);
    // Shortening in the middle keeps both the start and the domain ending of a long address
    // readable.
    address.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    row.pack_start(address, Gtk::PACK_EXPAND_WIDGET);
    auto& mark = own<SvgImage>(user.verifiedEmail ? kVerified : kNotVerified, 24, 24);
    row.pack_start(mark, Gtk::PACK_SHRINK);
    box.pack_start(row, Gtk::PACK_SHRINK);
  }

  void describeFreeUser(Gtk::Box& box) {
    auto& free = own<Gtk::Label>(std::string(texts_.logged_in_free_user()));
    free.get_style_context()->add_class("semibold");
    free.set_line_wrap(true);
    free.set_justify(Gtk::JUSTIFY_CENTER);
    box.pack_start(free, Gtk::PACK_SHRINK);
    auto& proposal = own<Gtk::Label>(std::string(texts_.account_register_proposal()));
    proposal.set_line_wrap(true);
    proposal.set_justify(Gtk::JUSTIFY_CENTER);
    proposal.set_margin_top(12);
    box.pack_start(proposal, Gtk::PACK_SHRINK);
  }

  // An account with e-mail gets two actions, password change and deletion; one without gets three,
  // registration, sign-in and deletion. At two per line that makes one row or two.
  Gtk::Widget& actions(const UserResponse& user) {
    auto& grid = own<Gtk::FlowBox>();
    grid.set_selection_mode(Gtk::SELECTION_NONE);
    grid.set_homogeneous(true);
    // Equal minimum and maximum fix the number of columns. The width is read when the grid is
    // built, so a change shows at the next rebuild.
    grid.set_max_children_per_line(isSmallWidth() ? 1 : 2);
    grid.set_min_children_per_line(isSmallWidth() ? 1 : 2);
    grid.set_column_spacing(16);
    grid.set_row_spacing(16);
    grid.set_margin_top(32);
    auto add = [&](const char* icon, std::string_view title, std::function<void()> action) {
      grid.add(own<SettingsMenuItem>(icon, std::string(title), std::nullopt, true, std::move(action)));
    };
    if (user.hasEmail()) {
      // The password page opens inside the settings dialog, so the dialog stays up, unlike with
      // the two sign-in forms.
      add(kChangePasswordIcon, texts_.change_password_button(),
          [] { spawn(discard(settingsRouter()->push(routes::settings::kChangePassword))); });
    } else {
      add(kCreateAccountIcon, texts_.create_new_account(), [] { leaveForMain(routes::kAccountRegister); });
      add(kSignInIcon, texts_.log_in(), [] { leaveForMain(routes::kAccountLogin); });
    }
    add(kDeleteIcon, texts_.account_delete(), [this] { spawn(confirmDeletion()); });
    return grid;
  }

  // The sign-in forms are full screens: the dialog closes first.
  static void leaveForMain(const char* route) {
    // Closing can destroy the button whose handler is running. This function is static and
    // receives a route constant, so it needs nothing from the page afterwards.
    DialogHost::instance().closeTop();
    pushOnMain(route);
  }

  // A verified address is tested first and gives the consent switch; an address not yet verified
  // gives the verification button; without an address there is no row, and rebuild skips the null.
  Gtk::Widget* lastRow(const UserResponse& user) {
    if (user.verifiedEmail) return &consentRow(user.newsletterAllowed);
    if (user.hasEmail()) return &verificationRow(user.email);
    return nullptr;
  }

  Gtk::Widget& consentRow(bool allowed) {
    auto& row = own<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
    row.set_margin_top(24);
    auto& text = own<Gtk::Label>(std::string(texts_.marketing_consent_info()));
    text.set_xalign(0.0f);
    text.set_line_wrap(true);
    row.pack_start(text, Gtk::PACK_EXPAND_WIDGET);
    auto& consent = own<Gtk::Switch>();
    // Set before the handler is connected. The other way round, showing a stored true would count
    // as a change and send a request at every rebuild.
    consent.set_active(allowed);
    consent.set_valign(Gtk::ALIGN_CENTER);
    consent.get_accessible()->set_name(std::string(texts_.marketing_consent_info()));
    consent.property_active().signal_changed().connect(
        [this, &consent] { spawn(viewModel_->updateNewsletter(consent.get_active())); });
    row.pack_start(consent, Gtk::PACK_SHRINK);
    return row;
  }

  Gtk::Widget& verificationRow(const std::string& email) {
    auto& row = own<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
    row.set_margin_top(24);
    auto& text = own<Gtk::Label>(std::string(texts_.verify_email_info()));
    text.set_xalign(0.0f);
    text.set_line_wrap(true);
    row.pack_start(text, Gtk::PACK_EXPAND_WIDGET);
    // The address is copied into the handler, because the user it comes from is only borrowed
    // during rebuild.
    auto& verify =
        own<FilledButton>(std::string(texts_.verify()) + "  →", [email] { spawn(showEmailVerificationDialog(email)); });
    // Gives screen readers the word without the arrow.
    verify.get_accessible()->set_name(std::string(texts_.verify()));
    verify.get_style_context()->add_class("compact");
    verify.set_valign(Gtk::ALIGN_CENTER);
    row.pack_start(verify, Gtk::PACK_SHRINK);
    return row;
  }

  Task<void> confirmDeletion() {
    // A copy held by the dialog's callback, which can then start the deletion even if the page has
    // been destroyed meanwhile.
    auto viewModel = viewModel_;
    auto asking = showDeleteDialog(
        std::string(texts_.account_delete()), std::string(texts_.account_delete_popup_info()),
        [viewModel] {
          // The question closes before the deletion starts. If it were still open on success, the
          // logout handler's closeTop would hit it and leave the settings dialog standing.
          DialogHost::instance().closeTop();
          spawn(viewModel->deleteAccount());
        },
        [] { DialogHost::instance().closeTop(); });
    co_await asking;
  }

  // Turns a router push, which yields a std::any, into the Task<void> form used with spawn. The
  // task is taken by value so that it lives in this coroutine's frame.
  static Task<void> discard(Task<std::any> task) { co_await task; }

  template <typename W, typename... Args>
  W& own(Args&&... args) {
    // The vector may grow and move its pointers, but the widgets stay where they are on the heap,
    // so returned references hold until parts_.clear().
    parts_.push_back(std::make_unique<W>(std::forward<Args>(args)...));
    return static_cast<W&>(*parts_.back());
  }

  const AppLocalizations& texts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<AccountScreenViewModel> viewModel_;
  TitleBar titleBar_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Separator divider_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 0};
  // Declared after body_ and therefore destroyed before it, while the container the widgets sit in
  // still exists.
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
  // Declared last because its initializer needs scroller_ and viewModel_ to be constructed
  // already.
  ScaffoldWithLoader scaffold_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeAccountScreen(std::shared_ptr<AccountScreenViewModel> viewModel) {
  // A caller may supply its own view model; otherwise one is built from the registered services.
  if (!viewModel) viewModel = AccountScreenViewModel::create();
  return std::make_unique<AccountScreen>(std::move(viewModel));
}

}  // namespace quilo
