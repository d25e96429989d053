/*
 * Puts the helpdesk dialog together from a header, the conversation and the feedback form, all
 * around one view model. Taps in the conversation go to the view model, and the changed message
 * list comes back to the conversation's show(). A success event brings up the thanks, after which
 * the dialog closes. The functions at the end hand the dialog to DialogHost and wait on the task
 * that its show() returns.
 */
#include "screens/settings/helpdesk/helpdesk_dialog.h"

#include <gtkmm.h>

#include <algorithm>

#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "screens/settings/helpdesk/conversation_view.h"
#include "screens/settings/helpdesk/feedback_form.h"
#include "screens/settings/helpdesk/helpdesk_view_model.h"
#include "widget/controls.h"
#include "widget/dialog_close_button.h"
#include "widget/icon_button.h"

namespace quilo {

namespace {

constexpr std::string_view kSuccessAnimation = "assets/anim/anim_feedback_success.json";
constexpr int kMaxWidth = 1024;
constexpr int kMaxHeight = 850;

class HelpdeskDialog : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  explicit HelpdeskDialog(std::shared_ptr<HelpdeskViewModel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        close_([] { DialogHost::instance().closeTop(); }),
        conversation_(
            texts_, [this](const ChatbotMessage& m) { viewModel_->answerClicked(m); },
            [this](bool helpful) { viewModel_->confirmationClicked(helpful); }),
        form_(texts_, viewModel_),
        scaffold_(page_, viewModel_->loading()) {
    get_style_context()->add_class("helpdesk-dialog");
    const auto window = windowSize();
    const int inset = isSmallWidth() ? 20 : 40;
    // The scaled design size is limited by the window, less a margin on both sides. With the inset
    // of 40, a window 1000 wide allows at most 920; one 700 high allows at most 652.
    set_size_request(std::min(static_cast<int>(w(kMaxWidth)), window.width - 2 * inset),
                     std::min(static_cast<int>(h(kMaxHeight)), window.height - 48));
    // Packs into page_, so it has to run before the conversation and the form are added to end up
    // above them.
    buildHeader();
    page_.pack_start(conversation_, Gtk::PACK_EXPAND_WIDGET);
    form_.set_margin_start(24);
    form_.set_margin_end(24);
    form_.set_margin_top(12);
    form_.set_margin_bottom(24);
    page_.pack_start(form_, Gtk::PACK_SHRINK);
    pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);

    // Lets the error listener ask whether the dialog still exists without keeping it alive.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->messages(), [this](const std::vector<ChatbotMessage>& m) { conversation_.show(m); });
    // The token reaches thank() as a weak pointer, since the dialog may go while the thanks are
    // still open.
    listen(viewModel_->success(), [this](const Unit&) { spawn(thank(alive_)); });
    // Started after the subscriptions, so the load's messages and errors find their listeners in
    // place.
    spawn(viewModel_->load(texts_));
  }

  ~HelpdeskDialog() override {
    // Ended first, because the callbacks use the dialog and its members. The view model is
    // disposed along with the dialog, even one that the caller passed in.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void buildHeader() {
    // The two boxes made here are managed and go with their parents; the labels and the close
    // button packed into them are members of the dialog.
    auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    header->set_margin_start(24);
    header->set_margin_end(16);
    header->set_margin_top(16);
    auto* titles = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    title_.set_text(std::string(texts_.settings_help_desk()));
    title_.get_style_context()->add_class("title-24");
    title_.set_xalign(0.0f);
    subtitle_.set_text(std::string(texts_.helpdesk_subtitle()));
    subtitle_.set_xalign(0.0f);
    subtitle_.set_line_wrap(true);
    titles->pack_start(title_, Gtk::PACK_SHRINK);
    titles->pack_start(subtitle_, Gtk::PACK_SHRINK);
    header->pack_start(*titles, Gtk::PACK_EXPAND_WIDGET);
    header->pack_end(close_, Gtk::PACK_SHRINK);
    page_.pack_start(*header, Gtk::PACK_SHRINK);
    divider_.set_margin_start(24);
    divider_.set_margin_end(24);
    divider_.set_margin_top(12);
    page_.pack_start(divider_, Gtk::PACK_SHRINK);
  }

  // Thanks the user; the helpdesk closes with the thanks.
  Task<void> thank(std::weak_ptr<char> alive) {
    const auto& texts = texts_;
    auto thanking =
        showAlert(std::string(texts.feedback_success_title()), std::string(texts.feedback_success_message()),
                  {DialogButton::make(std::string(texts.confirm_button_title()))}, std::string(kSuccessAnimation));
    co_await thanking;
    // After the wait the dialog may be gone, so only the coroutine's own parameter is read here,
    // no member. closeTop() is not told which dialog to close: without this test it could close
    // another one once the helpdesk has gone.
    if (!alive.expired()) DialogHost::instance().closeTop();
  }

  const AppLocalizations& texts_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<HelpdeskViewModel> viewModel_;
  Gtk::Box page_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  DialogCloseButton close_;
  Gtk::Separator divider_;
  // Members are constructed in the order of declaration. This view takes texts_, the form also
  // takes viewModel_, and the scaffold takes page_, so those three have to stay above.
  ConversationView conversation_;
  FeedbackForm form_;
  ScaffoldWithLoader scaffold_;
};

}  // namespace

Task<void> showHelpdeskDialog() {
  auto showing = showHelpdeskDialog(HelpdeskViewModel::create());
  co_await showing;
}

Task<void> showHelpdeskDialog(std::shared_ptr<HelpdeskViewModel> viewModel) {
  auto dialog = std::make_unique<HelpdeskDialog>(std::move(viewModel));
  // The unique_ptr is moved into show(), so the address is kept for adding the style class. It is
  // used before the wait and not after it, when the dialog may already be destroyed.
  auto* raw = dialog.get();
  auto showing = DialogHost::instance().show(std::move(dialog), true);
  // The dialog's own box takes the page colour too, corners included.
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  co_await showing;
}

}  // namespace quilo
