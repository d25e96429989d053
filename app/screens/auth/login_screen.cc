/*
 * Builds the sign-in form and wires it to its view model in both directions: edits and clicks go
 * into the model, while field errors, flags and events come back through subscriptions. A
 * successful sign-in arrives as authEvent, not as a return value of the spawned task, and that
 * event triggers the navigation. The screen owns the subscriptions and disposes the model when it
 * is destroyed.
 */
#include "screens/auth/login_screen.h"

#include "app_localizations.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/auth_navigation.h"
#include "screens/auth/login_view_model.h"

namespace quilo {

namespace {

constexpr std::string_view kEmailIcon = "assets/images/ic_email.svg";
constexpr std::string_view kPasswordIcon = "assets/images/ic_password.svg";

class LoginScreen : public AuthFormPage, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // The base class is built first and reads viewModel->loading(), so the pointer must not be null
  // here. The member then takes it by move, so everything after that has to go through viewModel_.
  LoginScreen(bool fromAccount, std::shared_ptr<LoginViewModel> viewModel)
      : AuthFormPage(currentLocalizations(), backAction(), viewModel->loading()),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        register_(std::string(texts_.register_title()),
                  [fromAccount] { pushRoute(fromAccount ? routes::kAccountRegister : routes::kRegister); }),
        email_(std::string(texts_.validating_view_email_placeholder()), std::string(kEmailIcon), false),
        password_(
            std::string(texts_.validating_view_password_placeholder()), std::string(kPasswordIcon), true,
            [this](bool obscured) { viewModel_->setPasswordObscured(obscured); }, passwordEyeNames(texts_)),
        newsletter_(std::string(texts_.newsletter_signup_confirm()), true,
                    [this](bool value) { viewModel_->setNewsletter(value); }),
        login_(std::string(texts_.login_button_title()), [this] { spawn(viewModel_->login()); }),
        forgotten_(std::string(texts_.forgot_password_button_title()), [] { pushRoute(routes::kResetPassword); }),
        others_(texts_, std::string(texts_.alternative_logins()), [this] { spawn(viewModel_->googleLogin()); }) {
    titleBar().addAction(register_);
    addTitle(std::string(texts_.welcome_back()), std::string(texts_.login_info_label()));
    add(email_, 32);
    add(password_, 16);
    add(newsletter_, 16);
    login_.set_halign(Gtk::ALIGN_CENTER);
    add(login_, 24);
    forgotten_.set_halign(Gtk::ALIGN_CENTER);
    add(forgotten_, 8);
    add(others_, 24);
    email_.entry().signal_activate().connect([this] { password_.entry().grab_focus(); });
    password_.entry().signal_activate().connect([this] { spawn(viewModel_->login()); });
    focusFirst(email_.entry());
    bindField(*this, email_, viewModel_->email(), texts_);
    bindField(*this, password_, viewModel_->password(), texts_);
    bindObscured(*this, password_, viewModel_->passwordObscured());
    listen(viewModel_->newsletter(), [this](bool value) { newsletter_.setChecked(value); });
    // The error filter holds only a weak reference, so it can tell that the screen is gone without
    // keeping the token alive or touching this.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->authEvent(), [](const Unit&) { finishSignIn(); });
  }

  // Subscriptions go first: their callbacks capture this and write to widgets, so none may fire
  // while the model is being closed or the members are torn down.
  ~LoginScreen() override {
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  const AppLocalizations& texts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<LoginViewModel> viewModel_;
  TextButton register_;
  RichTextField email_;
  RichTextField password_;
  NewsletterRow newsletter_;
  FilledButton login_;
  TextButton forgotten_;
  OtherLoginOptions others_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeLoginScreen(bool fromAccount, std::shared_ptr<LoginViewModel> viewModel) {
  // Without a model from the caller, one is built from the registry's services; this also meets
  // the constructor's need for a non-null pointer.
  if (!viewModel) viewModel = LoginViewModel::create();
  return std::make_unique<LoginScreen>(fromAccount, std::move(viewModel));
}

}  // namespace quilo
