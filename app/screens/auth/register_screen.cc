/*
 * Builds the registration form, feeds its input to the view model and listens for the results. The
 * button and Enter in the last field lead to the same submit, which spawns registerUser. On
 * success the model emits authEvent; the screen then shows a welcome alert and completes the
 * sign-in only after it is closed. That wait can outlast the screen, so the alert's coroutine
 * works with a weak token instead of this.
 */
#include "screens/auth/register_screen.h"

#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/routes.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/auth_navigation.h"
#include "screens/auth/register_view_model.h"

namespace quilo {

namespace {

constexpr std::string_view kEmailIcon = "assets/images/ic_email.svg";
constexpr std::string_view kPasswordIcon = "assets/images/ic_password.svg";
constexpr const char* kSuccessAnimation = "assets/anim/anim_success.json";

class RegisterScreen : public AuthFormPage, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // As the base is initialised before the members, it reads loading() while viewModel still holds
  // the pointer; after the move into viewModel_ the parameter is empty.
  RegisterScreen(bool fromAccount, std::shared_ptr<RegisterViewModel> viewModel)
      : AuthFormPage(currentLocalizations(), backAction(), viewModel->loading()),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        login_(std::string(texts_.login_title()),
               [fromAccount] { pushRoute(fromAccount ? routes::kAccountLogin : routes::kLogin); }),
        email_(std::string(texts_.validating_view_email_placeholder()), std::string(kEmailIcon), false),
        password_(
            std::string(texts_.validating_view_password_placeholder()), std::string(kPasswordIcon), true,
            [this](bool obscured) { viewModel_->setPasswordObscured(obscured); }, passwordEyeNames(texts_)),
        repeated_(
            std::string(texts_.validating_view_password_placeholder()), std::string(kPasswordIcon), true,
            [this](bool obscured) { viewModel_->setRepeatedPasswordObscured(obscured); }, passwordEyeNames(texts_)),
        newsletter_(std::string(texts_.newsletter_signup_confirm()), false,
                    [this](bool value) { viewModel_->setNewsletter(value); }),
        register_(std::string(texts_.register_button_title()), [this] { submit(); }),
        others_(texts_, std::string(texts_.alternative_registrations()), [this] { spawn(viewModel_->googleLogin()); }) {
    // Both password fields carry the same placeholder, so a screen reader needs this separate name
    // to tell the repetition apart.
    repeated_.entry().get_accessible()->set_name(std::string(texts_.password_repeat()));
    titleBar().addAction(login_);
    addTitle(std::string(texts_.create_new_account()), std::string(texts_.register_info_label()));
    add(email_, 32);
    add(password_, 16);
    add(repeated_, 16);
    add(newsletter_, 16);
    register_.set_halign(Gtk::ALIGN_CENTER);
    add(register_, 24);
    add(others_, 24);
    email_.entry().signal_activate().connect([this] { password_.entry().grab_focus(); });
    password_.entry().signal_activate().connect([this] { repeated_.entry().grab_focus(); });
    repeated_.entry().signal_activate().connect([this] { submit(); });
    focusFirst(email_.entry());
    bindField(*this, email_, viewModel_->email(), texts_);
    // Password edits take their own handler into the model's changePassword, while the other two
    // fields use the default binding.
    bindField(*this, password_, viewModel_->password(), texts_,
              [this](std::string text) { viewModel_->changePassword(std::move(text)); });
    bindField(*this, repeated_, viewModel_->repeatedPassword(), texts_);
    bindObscured(*this, password_, viewModel_->passwordObscured());
    bindObscured(*this, repeated_, viewModel_->repeatedPasswordObscured());
    listen(viewModel_->newsletter(), [this](bool value) { newsletter_.setChecked(value); });
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    // alive_ converts to a weak_ptr here, so the spawned alert doesn't extend the token's life.
    listen(viewModel_->authEvent(), [this](const Unit&) { spawn(welcome(alive_, texts_)); });
  }

  // The callbacks capture this, so they are cut off before dispose closes the channels and before
  // the widgets they write to disappear.
  ~RegisterScreen() override {
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void submit() { spawn(viewModel_->registerUser()); }

  // The welcome alert; home once it is closed, when this screen is still up.
  static Task<void> welcome(std::weak_ptr<char> shown, const AppLocalizations& texts) {
    auto showing = showAlert(std::string(texts.dialog_title_2()), std::string(texts.dialog_subtitle_2()),
                             {DialogButton::make(std::string(texts.confirm_button_title()))}, kSuccessAnimation);
    co_await showing;
    // The user may have left while the alert was open; the expired token then stops a late
    // navigation away from wherever they went.
    if (!shown.expired()) finishSignIn();
  }

  const AppLocalizations& texts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<RegisterViewModel> viewModel_;
  TextButton login_;
  RichTextField email_;
  RichTextField password_;
  RichTextField repeated_;
  NewsletterRow newsletter_;
  FilledButton register_;
  OtherLoginOptions others_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeRegisterScreen(bool fromAccount, std::shared_ptr<RegisterViewModel> viewModel) {
  // A caller can pass a ready model; with null the form gets one wired to the registered services.
  if (!viewModel) viewModel = RegisterViewModel::create();
  return std::make_unique<RegisterScreen>(fromAccount, std::move(viewModel));
}

}  // namespace quilo
