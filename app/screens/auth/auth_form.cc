/*
 * Implements the layout and the wiring shared by the sign-in forms. A page stacks its widgets in a
 * centred column, inside a width clamp, a scroller and a loading cover, below the title bar.
 * Fields are bound in a loop: typing goes to the validated text, whose error comes back as a
 * message under the field. The widgets passed in are held by reference or pointer, so their owner
 * must keep them alive as long as the page and the bindings.
 */
#include "screens/auth/auth_form.h"

#include "app_localizations.h"
#include "extensions/auth_validation.h"
#include "extensions/string_extensions.h"

namespace quilo {

namespace {
constexpr std::string_view kGoogleIcon = "assets/images/ic_google.svg";
}

AuthFormPage::AuthFormPage(const AppLocalizations& texts, std::function<void()> back, const Observable<bool>& loading)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      titleBar_(std::string(texts.general_back()), std::move(back)),
      scaffold_(scroller_, loading) {
  get_style_context()->add_class("auth-screen");
  pack_start(titleBar_, Gtk::PACK_SHRINK);
  column_.set_margin_start(24);
  column_.set_margin_end(24);
  column_.set_margin_bottom(32);
  column_.set_valign(Gtk::ALIGN_CENTER);
  clamp_.add(column_);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.add(clamp_);
  pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);
  // A widget can take the keyboard once it is on screen, so focus waits for the map signal. It is
  // grabbed again whenever the page is mapped anew.
  signal_map().connect([this] {
    if (first_) first_->grab_focus();
  });
}

// Stores a plain pointer without owning the field; the last call wins.
void AuthFormPage::focusFirst(Gtk::Widget& field) { first_ = &field; }

// Overwrites any top margin the widget had, so the gap has to be passed here rather than set
// beforehand.
void AuthFormPage::add(Gtk::Widget& widget, int gapAbove) {
  widget.set_margin_top(gapAbove);
  column_.pack_start(widget, Gtk::PACK_SHRINK);
}

void AuthFormPage::addTitle(const std::string& title, const std::string& subtitle) {
  title_.set_text(title);
  title_.get_style_context()->add_class("title-28");
  subtitle_.set_text(subtitle);
  subtitle_.get_style_context()->add_class("text-16");
  for (auto* label : {&title_, &subtitle_}) {
    label->set_line_wrap(true);
    label->set_justify(Gtk::JUSTIFY_CENTER);
    label->set_max_width_chars(1);  // wrap to the column, whatever its width
  }
  add(title_);
  add(subtitle_, 16);
}

NewsletterRow::NewsletterRow(const std::string& text, bool oneLine, std::function<void(bool)> onToggle)
    : onToggle_(std::move(onToggle)) {
  label_.set_text(text);
  label_.get_style_context()->add_class(oneLine ? "text-11" : "text-14");
  label_.set_xalign(0.0f);
  // The small text fits one line in most languages; the longer ones wrap rather than lose words.
  label_.set_line_wrap(true);
  // Asks for at least about 20 characters and lets the line grow to 90 or 60 before it wraps.
  label_.set_width_chars(20);
  label_.set_max_width_chars(oneLine ? 90 : 60);
  add(label_);
  get_style_context()->add_class("newsletter-row");
  // The text sits in a child label instead of the button's own label, so the name for screen
  // readers is set explicitly.
  get_accessible()->set_name(text);
  signal_toggled().connect([this] {
    if (!updating_ && onToggle_) onToggle_(get_active());
  });
}

// Moves the tick without reporting it as a user action. From unticked, setChecked(true) fires the
// toggled signal while updating_ is true, so onToggle_ is not called; a later click finds it false
// and is reported.
void NewsletterRow::setChecked(bool checked) {
  updating_ = true;
  set_active(checked);
  updating_ = false;
}

OtherLoginOptions::OtherLoginOptions(const AppLocalizations& texts, const std::string& caption,
                                     std::function<void()> onGoogle)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16),
      google_(kGoogleIcon, 40, std::string(texts.google_sign_in()), std::move(onGoogle)) {
  get_style_context()->add_class("other-login-options");
  caption_.set_text(caption);
  left_.set_valign(Gtk::ALIGN_CENTER);
  right_.set_valign(Gtk::ALIGN_CENTER);
  rule_.pack_start(left_, Gtk::PACK_EXPAND_WIDGET);
  rule_.pack_start(caption_, Gtk::PACK_SHRINK);
  rule_.pack_start(right_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(rule_, Gtk::PACK_SHRINK);
  google_.set_halign(Gtk::ALIGN_CENTER);
  pack_start(google_, Gtk::PACK_SHRINK);
}

std::string authErrorText(AuthError error, const AppLocalizations& texts) {
  switch (error) {
    case AuthError::emailEmpty: return std::string(texts.email_cannot_be_empty());
    case AuthError::emailInvalid: return std::string(texts.feedback_email_invalid());
    case AuthError::passwordShort:
      return formatStringWithOneNumberArgument(std::string(texts.incorrect_entry_too_short()), kPasswordMinLength);
    case AuthError::passwordLong:
      return formatStringWithOneNumberArgument(std::string(texts.incorrect_entry_too_long()), kPasswordMaxLength);
    case AuthError::passwordNotMatch: return std::string(texts.error_message_passwords());
  }
  // Reached just for a value outside the listed errors. Having no default case lets the compiler
  // warn when a new error lacks a text.
  return {};
}

RichTextField::EyeNames passwordEyeNames(const AppLocalizations& texts) {
  return {std::string(texts.password_show()), std::string(texts.password_hide())};
}

// A caller can pass its own change function to do more than update the text; it then has to
// forward the value itself. The lambdas hold references to field, text and texts, so these must
// outlive the connections.
void bindField(AutoCancelSubscriptionStateMixin& owner, RichTextField& field, ValidatedText& text,
               const AppLocalizations& texts, std::function<void(std::string)> change) {
  if (!change) change = [&text](std::string value) { text.change(std::move(value)); };
  field.entry().signal_changed().connect([&field, change] { change(field.entry().get_text()); });
  owner.listen(text.error(), [&field, &texts](const std::optional<AuthError>& error) {
    // An absent error is passed on as an absent message, which clears what an earlier one left
    // under the field.
    field.setError(error ? std::optional(authErrorText(*error, texts)) : std::nullopt);
  });
}

// Works one way, from the flag to the field: the flag is the source of truth, and the field
// follows it.
void bindObscured(AutoCancelSubscriptionStateMixin& owner, RichTextField& field, const Observable<bool>& obscured) {
  owner.listen(obscured, [&field](bool value) { field.setObscured(value); });
}

}  // namespace quilo
