/*
 * Builds the feedback form and ties it to the view model. Typed text is passed on at each change
 * and the buttons call the view model directly, so sendFeedback() needs no arguments. In the other
 * direction, two observables decide whether the address field and the picture's preview are
 * visible.
 */
#include "screens/settings/helpdesk/feedback_form.h"

#include "base/task.h"
#include "screens/settings/helpdesk/helpdesk_view_model.h"

namespace quilo {

namespace {
constexpr std::string_view kEmailIcon = "assets/images/ic_email.svg";
constexpr std::string_view kCloseIcon = "assets/images/close_button.svg";
constexpr std::string_view kAttachIcon = "assets/images/ic_chatbot_attachment.svg";
constexpr std::string_view kSendIcon = "assets/images/ic_send_message.svg";
constexpr int kPreviewWidth = 80;
constexpr int kMessageMaxHeight = 160;

// Hidden, and left out when the dialog shows everything; its own parts are ready to appear with it.
void hideUntilAsked(Gtk::Widget& widget) {
  widget.show_all();
  widget.hide();
  // Comes after show_all(), which would otherwise skip the widget and its children. From here on
  // only an explicit show or set_visible() brings it up.
  widget.set_no_show_all(true);
}
}  // namespace

FeedbackForm::FeedbackForm(const AppLocalizations& texts, std::shared_ptr<HelpdeskViewModel> viewModel)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      viewModel_(std::move(viewModel)),
      email_(std::string(texts.validating_view_email_title()), std::string(kEmailIcon), false),
      removeImage_(kCloseIcon, 20, std::string(texts.remove_image()), [this] { viewModel_->deleteImage(); }),
      attach_(kAttachIcon, 28, std::string(texts.upload_file_from_gallery()),
              [this] { spawn(viewModel_->pickImage(ImageSource::gallery)); }),
      send_(kSendIcon, 44, std::string(texts.send_button_title()), [this] { spawn(viewModel_->sendFeedback()); }) {
  get_style_context()->add_class("helpdesk-form");
  hideUntilAsked(email_);
  email_.entry().signal_changed().connect([this] { viewModel_->emailChanged(email_.entry().get_text()); });
  pack_start(email_, Gtk::PACK_SHRINK);
  buildMessageField(texts);
  row_.pack_start(field_, Gtk::PACK_EXPAND_WIDGET);
  // Keeps the button at the bottom while the message field beside it grows.
  send_.set_valign(Gtk::ALIGN_END);
  row_.pack_start(send_, Gtk::PACK_SHRINK);
  pack_start(row_, Gtk::PACK_SHRINK);
  // The address is asked for only once the account is known to have none.
  listen(viewModel_->hasEmail(), [this](const bool& hasEmail) { email_.set_visible(!hasEmail); });
  listen(viewModel_->imagePath(), [this](const std::optional<std::string>& path) { showImage(path); });
}

// The observable callbacks capture this form, so they are ended before its widgets are destroyed.
FeedbackForm::~FeedbackForm() { cancelAllSubscriptions(); }

void FeedbackForm::buildMessageField(const AppLocalizations& texts) {
  field_.get_style_context()->add_class("helpdesk-message-field");
  preview_.add(previewImage_);
  // The remove button lies over the preview, in its top corner at the end side.
  removeImage_.set_halign(Gtk::ALIGN_END);
  removeImage_.set_valign(Gtk::ALIGN_START);
  preview_.add_overlay(removeImage_);
  // Called once both parts are in place, since show_all() reaches only the children present at
  // that moment.
  hideUntilAsked(preview_);
  preview_.set_valign(Gtk::ALIGN_CENTER);
  field_.pack_start(preview_, Gtk::PACK_SHRINK);

  const std::string hint(texts.message());
  message_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  message_.set_accepts_tab(false);  // Tab moves on, as in every other field
  message_.get_accessible()->set_name(hint);
  message_.get_style_context()->add_class("helpdesk-message");
  message_.get_buffer()->signal_changed().connect([this] {
    const auto text = message_.get_buffer()->get_text();
    // The text view has no placeholder of its own, so a label laid over it does that work: visible
    // while the buffer is empty, hidden from the first character on.
    hint_.set_visible(text.empty());
    viewModel_->messageChanged(text);
  });
  hint_.set_text(hint);
  hint_.get_style_context()->add_class("text-hint");
  hint_.set_halign(Gtk::ALIGN_START);
  hint_.set_valign(Gtk::ALIGN_START);
  messageOverlay_.add(message_);
  messageOverlay_.add_overlay(hint_);
  // Lets clicks on the hint through to the text view; otherwise the label could keep them from
  // placing the cursor.
  messageOverlay_.set_overlay_pass_through(hint_, true);
  // Grows with its text up to a few lines, then scrolls.
  messageScroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Works together with the maximum below: the scroller asks for the height of its content, up to
  // 160. Content 100 high gets 100, content 300 high gets 160 and scrolls.
  messageScroller_.set_propagate_natural_height(true);
  messageScroller_.set_max_content_height(kMessageMaxHeight);
  messageScroller_.add(messageOverlay_);
  messageScroller_.set_valign(Gtk::ALIGN_CENTER);
  field_.pack_start(messageScroller_, Gtk::PACK_EXPAND_WIDGET);
  attach_.set_valign(Gtk::ALIGN_CENTER);
  field_.pack_start(attach_, Gtk::PACK_SHRINK);
}

void FeedbackForm::showImage(const std::optional<std::string>& path) {
  Glib::RefPtr<Gdk::Pixbuf> picture;
  if (path) {
    try {
      // Fits the picture into 80 by 320 with its proportions kept. A photo of 1600 by 1200 becomes
      // 80 by 60; a tall one of 100 by 1000 is limited by its height and becomes 32 by 320.
      picture = Gdk::Pixbuf::create_from_file(*path, kPreviewWidth, kPreviewWidth * 4, true);
    } catch (const Glib::Error&) {
      // Not a picture the toolkit reads: it is still attached, shown without a preview.
    }
  }
  if (picture) {
    previewImage_.set(picture);
  } else {
    // Reached for an unreadable file and also without a path. In the second case the icon replaces
    // the former picture but stays unseen, because the preview is hidden below.
    previewImage_.set_from_icon_name("image-x-generic", Gtk::ICON_SIZE_DIALOG);
  }
  // Depends on the path and not on the picture, so an attachment without a preview can still be
  // seen and removed.
  preview_.set_visible(path.has_value());
}

}  // namespace quilo
