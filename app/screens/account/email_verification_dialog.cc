/*
 * Builds the dialog that shows an address and asks for a verification mail, and wires it to its
 * view model. Presses go down as calls: the check box sets the newsletter flag and the button
 * spawns the request. Results come back through subscriptions: errors are shown, the flag is
 * mirrored in the check box, and success closes the dialog. The show function builds the dialog,
 * hands it to the dialog host and waits until the host's task completes.
 */
#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "screens/account/account_screen.h"
#include "screens/account/email_verification_view_model.h"
#include "screens/auth/auth_form.h"
#include "widget/controls.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr const char* kAddressColour = "#9BF1FC";

class EmailVerificationDialog : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  EmailVerificationDialog(const std::string& email, std::shared_ptr<EmailVerificationViewModel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        address_(email),
        newsletter_(std::string(texts_.newsletter_signup_confirm()), false,
                    [this](bool value) { viewModel_->setNewsletter(value); }),
        verify_(std::string(texts_.verify()), [this] { spawn(viewModel_->verifyEmail()); }) {
    get_style_context()->add_class("email-verification");
    set_size_request(456, -1);
    set_margin_start(32);
    set_margin_end(32);
    set_margin_top(32);
    set_margin_bottom(32);
    title_.set_text(std::string(texts_.verify_email_title()));
    title_.get_style_context()->add_class("title-16");
    subtitle_.set_text(std::string(texts_.verify_email_subtitle()));
    for (auto* label : {&title_, &subtitle_}) {
      label->set_line_wrap(true);
      // With wrapping on, a maximum of one character keeps the label's natural width small, so the
      // text wraps to the width the dialog gives it instead of widening the dialog.
      label->set_max_width_chars(1);
      label->set_justify(Gtk::JUSTIFY_CENTER);
    }
    pack_start(title_, Gtk::PACK_SHRINK);
    subtitle_.set_margin_top(8);
    pack_start(subtitle_, Gtk::PACK_SHRINK);
    address_.get_style_context()->add_class("bold");
    // A long address is shortened in the middle, which keeps both its beginning and its domain
    // ending in view.
    address_.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    address_.set_margin_top(12);
    address_.set_margin_bottom(12);
    auto* box = makeRoundedCornersContainer(address_, 16, kAddressColour);
    box->set_margin_top(24);
    pack_start(*box, Gtk::PACK_SHRINK);
    newsletter_.set_margin_top(16);
    pack_start(newsletter_, Gtk::PACK_SHRINK);
    verify_.set_margin_top(24);
    pack_start(verify_, Gtk::PACK_SHRINK);
    // The error listener gets a weak reference, so its test can tell that the dialog is gone
    // without touching the dialog or keeping the token alive.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    // A click travels through setNewsletter() and returns here. setChecked() silences the toggle
    // callback, so the round trip ends instead of looping.
    listen(viewModel_->newsletter(), [this](bool value) { newsletter_.setChecked(value); });
    listen(viewModel_->success(), [](const Unit&) { DialogHost::instance().closeTop(); });
  }

  ~EmailVerificationDialog() override {
    // Subscriptions go first, so closing the model's channels in dispose() cannot call handlers of
    // a dialog that is being destroyed.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

  Gtk::Button& verifyButton() { return verify_; }

 private:
  const AppLocalizations& texts_;
  // The character's value is not used; just its lifetime matters, as it expires together with the
  // dialog.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<EmailVerificationViewModel> viewModel_;
  Gtk::Label title_;
  Gtk::Label subtitle_;
  Gtk::Label address_;
  NewsletterRow newsletter_;
  FilledButton verify_;
};

}  // namespace

Task<void> showEmailVerificationDialog(std::string email, std::shared_ptr<EmailVerificationViewModel> viewModel) {
  if (!viewModel) viewModel = EmailVerificationViewModel::create();
  auto dialog = std::make_unique<EmailVerificationDialog>(email, std::move(viewModel));
  // Taken before the move, which leaves dialog null. The pointer stays good because moving a
  // unique_ptr passes on ownership and leaves the widget at the same address.
  auto* verify = &dialog->verifyButton();
  auto showing = DialogHost::instance().show(std::move(dialog), true, verify);
  co_await showing;
}

}  // namespace quilo
