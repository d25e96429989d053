/*
 * Shows the password change form and passes its input to a view model, which does the changing.
 * Text and visibility toggles go to the view model, and the visibility states come back through
 * bindings. On success a result dialog appears, and once it is closed the page is popped from the
 * router it was given. Listeners are cancelled before the view model is disposed, and what runs
 * after the dialog works on copies, so the page may disappear at any point in between.
 */
#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/router.h"
#include "screens/account/account_screen.h"
#include "screens/account/change_password_view_model.h"
#include "screens/auth/auth_form.h"

namespace quilo {

namespace {

constexpr std::string_view kPasswordIcon = "assets/images/ic_password.svg";
constexpr const char* kSuccessAnimation = "assets/anim/anim_success.json";

class ChangePasswordScreen : public AuthFormPage, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // The base class is initialized before the members, so it copies router and reads
  // viewModel->loading() while both parameters are still intact; only then are they moved into the
  // fields.
  ChangePasswordScreen(std::shared_ptr<Router> router, std::shared_ptr<ChangePasswordViewModel> viewModel)
      : AuthFormPage(
            currentLocalizations(), [router] { router->pop(); }, viewModel->loading()),
        texts_(currentLocalizations()),
        router_(std::move(router)),
        viewModel_(std::move(viewModel)),
        current_(
            hint(texts_.validating_view_current_password_title()), std::string(kPasswordIcon), true,
            [this](bool value) { viewModel_->setCurrentObscured(value); }, passwordEyeNames(texts_)),
        new_(
            hint(texts_.validating_view_new_password_title()), std::string(kPasswordIcon), true,
            [this](bool value) { viewModel_->setNewObscured(value); }, passwordEyeNames(texts_)),
        repeated_(
            hint(texts_.validating_view_confirm_new_password_title()), std::string(kPasswordIcon), true,
            [this](bool value) { viewModel_->setRepeatedObscured(value); }, passwordEyeNames(texts_)),
        change_(std::string(texts_.change_password_button_title()), [this] { spawn(viewModel_->changePassword()); }) {
    get_style_context()->add_class("change-password-screen");
    addTitle(std::string(texts_.change_password_button()), std::string(texts_.reset_password_label()));
    add(current_, 32);
    add(new_, 16);
    add(repeated_, 16);
    change_.set_halign(Gtk::ALIGN_CENTER);
    add(change_, 24);
    // The current password is only reported to the view model, whereas the other two fields are
    // bound to observables that it publishes.
    current_.entry().signal_changed().connect(
        [this] { viewModel_->changeCurrentPassword(current_.entry().get_text()); });
    // Enter walks through the fields in order, and in the last one does the same as the button.
    current_.entry().signal_activate().connect([this] { new_.entry().grab_focus(); });
    new_.entry().signal_activate().connect([this] { repeated_.entry().grab_focus(); });
    repeated_.entry().signal_activate().connect([this] { spawn(viewModel_->changePassword()); });
    focusFirst(current_.entry());
    bindField(*this, new_, viewModel_->newPassword(), texts_);
    bindField(*this, repeated_, viewModel_->repeatedPassword(), texts_);
    bindObscured(*this, current_, viewModel_->currentObscured());
    bindObscured(*this, new_, viewModel_->newObscured());
    bindObscured(*this, repeated_, viewModel_->repeatedObscured());
    std::weak_ptr<char> shown = alive_;
    // The weak token lets the error listener find out whether the page still exists without
    // keeping it alive.
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    // The static coroutine receives the token and the router by value, because the page may be
    // destroyed while the dialog is open.
    listen(viewModel_->success(), [this](const Unit&) { spawn(done(alive_, router_, texts_)); });
  }

  ~ChangePasswordScreen() override {
    // The order matters: listeners that hold this are gone before the view model closes down.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  static std::string hint(std::string_view text) { return std::string(text); }

  // The result dialog; the screen closes after it, when it is still up.
  static Task<void> done(std::weak_ptr<char> shown, std::shared_ptr<Router> router, const AppLocalizations& texts) {
    auto showing = showAlert(std::string(texts.result_title()), std::string(texts.result_change_password_message()),
                             {DialogButton::make(std::string(texts.confirm_button_title()))}, kSuccessAnimation);
    co_await showing;
    // If the page was left while the dialog was up, popping now would remove whichever page is on
    // the router instead.
    if (!shown.expired()) router->pop();
  }

  // The fields below rely on this order: the text fields are built with texts_, and their handlers
  // use viewModel_, so both are declared earlier.
  const AppLocalizations& texts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  // The router the page was pushed on, main or settings. The back action and the end of a
  // successful change both pop this one.
  std::shared_ptr<Router> router_;
  std::shared_ptr<ChangePasswordViewModel> viewModel_;
  RichTextField current_;
  RichTextField new_;
  RichTextField repeated_;
  FilledButton change_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeChangePasswordScreen(std::shared_ptr<Router> router,
                                                      std::shared_ptr<ChangePasswordViewModel> viewModel) {
  // Without a supplied view model a new one is created; either way the page disposes it.
  if (!viewModel) viewModel = ChangePasswordViewModel::create();
  return std::make_unique<ChangePasswordScreen>(std::move(router), std::move(viewModel));
}

}  // namespace quilo
