/*
 * Shows a form with a single e-mail field, where Enter and the reset button start the same request
 * in the view model. Failures reach the user through the shared error listener; success puts up a
 * message and leaves the screen.
 */
#include "screens/auth/reset_password_screen.h"

#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "screens/auth/auth_form.h"
#include "screens/auth/auth_navigation.h"
#include "screens/auth/reset_password_view_model.h"

namespace quilo {

namespace {

constexpr std::string_view kEmailIcon = "assets/images/ic_email.svg";

class ResetPasswordScreen : public AuthFormPage, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // Needs a non-null model: the base reads its loading state before the member takes the pointer
  // over.
  explicit ResetPasswordScreen(std::shared_ptr<ResetPasswordViewModel> viewModel)
      : AuthFormPage(currentLocalizations(), backAction(), viewModel->loading()),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        email_(std::string(texts_.validating_view_email_placeholder()), std::string(kEmailIcon), false),
        reset_(std::string(texts_.reset_button_title()), [this] { spawn(viewModel_->resetPasword()); }) {
    addTitle(std::string(texts_.rest_password_title()), std::string(texts_.reset_password_label()));
    add(email_, 32);
    reset_.set_halign(Gtk::ALIGN_CENTER);
    add(reset_, 24);
    email_.entry().signal_activate().connect([this] { spawn(viewModel_->resetPasword()); });
    focusFirst(email_.entry());
    bindField(*this, email_, viewModel_->email(), texts_);
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->success(), [this](const Unit&) {
      // The message goes out before navigating, while texts_ is certain to exist. backAction()
      // returns the action and the second pair of parentheses runs it; nothing here touches the
      // screen afterwards.
      DialogHost::instance().showMessage(std::string(texts_.reset_passsword_message()));
      backAction()();
    });
  }

  ~ResetPasswordScreen() override {
    // Stops callbacks that capture this before the model closes the channels they listen to.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  const AppLocalizations& texts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<ResetPasswordViewModel> viewModel_;
  RichTextField email_;
  FilledButton reset_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeResetPasswordScreen(std::shared_ptr<ResetPasswordViewModel> viewModel) {
  if (!viewModel) viewModel = ResetPasswordViewModel::create();
  return std::make_unique<ResetPasswordScreen>(std::move(viewModel));
}

}  // namespace quilo
