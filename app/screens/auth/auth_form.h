// The pieces the sign-in screens share: a page with a title bar over a centred, scrollable
// column at most 456 wide under the loading cover; the newsletter row; the other sign-in options;
// a form field bound to its validated text.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/observable.h"
#include "screens/auth/clamp_box.h"
#include "screens/auth/validated_text.h"
#include "widget/controls.h"
#include "widget/icon_button.h"
#include "widget/title_bar.h"

namespace quilo {

class AppLocalizations;

class AuthFormPage : public Gtk::Box {
 public:
  // `back` empty: no back control.
  AuthFormPage(const AppLocalizations& texts, std::function<void()> back, const Observable<bool>& loading);

  TitleBar& titleBar() { return titleBar_; }
  // Adds to the column, below what is there; `gapAbove` in design pixels.
  void add(Gtk::Widget& widget, int gapAbove = 0);
  void addTitle(const std::string& title, const std::string& subtitle);
  // The field that takes the keyboard when the page comes up.
  void focusFirst(Gtk::Widget& field);

 private:
  TitleBar titleBar_;
  Gtk::ScrolledWindow scroller_;
  ClampBox clamp_{456};
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  Gtk::Label subtitle_;
  ScaffoldWithLoader scaffold_;
  Gtk::Widget* first_ = nullptr;
};

// A check box bound to a flag, with its text.
class NewsletterRow : public Gtk::CheckButton {
 public:
  NewsletterRow(const std::string& text, bool oneLine, std::function<void(bool)> onToggle);
  void setChecked(bool checked);

 private:
  Gtk::Label label_;
  std::function<void(bool)> onToggle_;
  bool updating_ = false;
};

// A rule broken by a text, then the Google button.
class OtherLoginOptions : public Gtk::Box {
 public:
  OtherLoginOptions(const AppLocalizations& texts, const std::string& caption, std::function<void()> onGoogle);

 private:
  Gtk::Box rule_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Separator left_;
  Gtk::Label caption_;
  Gtk::Separator right_;
  IconButton google_;
};

// The text shown under a field for its error.
std::string authErrorText(AuthError error, const AppLocalizations& texts);

// What the eye of a password field says it does.
RichTextField::EyeNames passwordEyeNames(const AppLocalizations& texts);

// Forwards each change of the field's text to `text`, shows its error under the field, and ties
// the eye to the obscured flag when there is one.
void bindField(AutoCancelSubscriptionStateMixin& owner, RichTextField& field, ValidatedText& text,
               const AppLocalizations& texts, std::function<void(std::string)> change = {});
void bindObscured(AutoCancelSubscriptionStateMixin& owner, RichTextField& field, const Observable<bool>& obscured);

}  // namespace quilo
