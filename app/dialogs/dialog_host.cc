/*
 * Shows modal dialogs and a short message bar on top of the window's page, inside one
 * Gtk::Overlay. show() pushes a dialog on the stack dialogs_ and suspends until closeTop() pops it
 * and completes its task; only the top dialog is usable meanwhile. The free functions below build
 * dialog contents and hand them to the host, and handleError() turns an exception into such a
 * dialog. attach() must come first: before it, show() returns at once and showMessage() does
 * nothing.
 */
#include "dialogs/dialog_host.h"

#include "base/c_callback_guard.h"
#include "base/service_registry.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "usecase/account_use_cases.h"
#include "usecase/error_handler.h"
#include "widget/dialog_close_button.h"
#include "widget/lottie_animation.h"
#include "widget/svg_image.h"

namespace quilo {

// One dialog on the stack. defaultButton points into content and owns nothing; closed is what
// show() waits on. The content is declared after layer and box, so it is destroyed before the
// containers that hold it.
struct DialogHost::Open {
  Gtk::EventBox layer;
  Gtk::Box box{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Widget> content;
  Completer<bool> closed;
  bool dismissible = false;
  Gtk::Button* defaultButton = nullptr;
};

DialogHost& DialogHost::instance() {
  static DialogHost host;
  return host;
}

void DialogHost::attach(Gtk::Overlay& overlay) {
  overlay_ = &overlay;
  messageBar_ = std::make_unique<Gtk::Label>();
  messageBar_->get_style_context()->add_class("message-bar");
  messageBar_->set_halign(Gtk::ALIGN_FILL);
  messageBar_->set_valign(Gtk::ALIGN_END);
  // Keeps a show_all() on the window from revealing the bar while it has no message.
  messageBar_->set_no_show_all(true);
  overlay.add_overlay(*messageBar_);
  // Keys are handled only if the overlay already sits in its window when attached.
  if (auto* top = overlay.get_toplevel(); top && top->get_is_toplevel()) {
    top->signal_key_press_event().connect(
        [this](GdkEventKey* event) {
          if (dialogs_.empty()) return false;
          auto& open = *dialogs_.back();
          if (event->keyval == GDK_KEY_Escape && open.dismissible) {
            closeTop();
            return true;
          }
          if ((event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && open.defaultButton) {
            open.defaultButton->clicked();
            return true;
          }
          // Unhandled keys go on to the window; the false passed to connect() puts this handler
          // ahead of the window's own.
          return false;
        },
        false);
  }
}

Task<void> DialogHost::show(std::unique_ptr<Gtk::Widget> content, bool dismissible, Gtk::Button* defaultButton) {
  if (!overlay_) co_return;
  auto open = std::make_unique<Open>();
  // The click handler keeps this pointer, which stays valid when the unique_ptr moves into
  // dialogs_.
  auto* raw = open.get();
  open->dismissible = dismissible;
  open->defaultButton = defaultButton;
  open->content = std::move(content);
  open->layer.get_style_context()->add_class("dim-layer");
  open->box.get_style_context()->add_class("responsive-dialog");
  open->box.set_halign(Gtk::ALIGN_CENTER);
  open->box.set_valign(Gtk::ALIGN_CENTER);
  // Inset from the window edges: 20 when the window is narrow, 40 otherwise; 24 vertically.
  const int inset = isSmallWidth() ? 20 : 40;
  open->box.set_margin_start(inset);
  open->box.set_margin_end(inset);
  open->box.set_margin_top(24);
  open->box.set_margin_bottom(24);
  open->box.pack_start(*open->content, Gtk::PACK_EXPAND_WIDGET);
  open->layer.add(open->box);
  open->layer.signal_button_press_event().connect([this, raw](GdkEventButton* event) {
    // Only a click on the layer itself, outside the dialog box, dismisses.
    Gtk::Allocation a = raw->box.get_allocation();
    // The box's allocation is in the layer's coordinates. With a box at x 100 and width 456, an
    // event at x 90 is outside, one at 300 is inside horizontally, and 556 still counts as inside
    // because the comparison is strict.
    const bool outside = event->x < a.get_x() || event->y < a.get_y() || event->x > a.get_x() + a.get_width() ||
                         event->y > a.get_y() + a.get_height();
    // A lower dialog must not close the one above it, so the layer also has to be the top one.
    if (outside && raw->dismissible && !dialogs_.empty() && dialogs_.back().get() == raw) closeTop();
    return true;  // modal: nothing below gets the click
  });
  overlay_->add_overlay(open->layer);
  open->layer.show_all();
  if (defaultButton) defaultButton->grab_focus();
  focusInto(open->layer);
  auto waiting = open->closed.task();
  dialogs_.push_back(std::move(open));
  disableWhatLiesBelow();
  co_await waiting;
}

void DialogHost::disableWhatLiesBelow() {
  if (auto* page = overlay_->get_child()) page->set_sensitive(dialogs_.empty());
  // Only the last index passes: of three dialogs, 2 + 1 == 3 keeps the third usable, while 0 and 1
  // are disabled. The layer already stops clicks; this also keeps the keyboard out of what lies
  // below.
  for (std::size_t i = 0; i < dialogs_.size(); ++i) dialogs_[i]->layer.set_sensitive(i + 1 == dialogs_.size());
}

void DialogHost::focusInto(Gtk::Widget& layer) {
  auto* window = dynamic_cast<Gtk::Window*>(overlay_->get_toplevel());
  if (!window) return;
  auto* focus = window->get_focus();
  if (!focus || !focus->is_ancestor(layer)) layer.child_focus(Gtk::DIR_TAB_FORWARD);
}

void DialogHost::closeTop() {
  if (dialogs_.empty()) return;
  // Popped before its task is completed, so code resumed by that sees the stack without it and may
  // show another dialog.
  auto open = std::move(dialogs_.back());
  dialogs_.pop_back();
  static_cast<Gtk::Container*>(overlay_)->remove(open->layer);
  disableWhatLiesBelow();
  open->closed.complete(true);
  // Destroyed after the current event: a button inside may be running its handler.
  Glib::signal_idle().connect_once([keep = std::shared_ptr<Open>(std::move(open))] {});
}

void DialogHost::showMessage(const std::string& text) {
  if (!messageBar_) return;
  messageBar_->set_text(text);
  messageBar_->show();
  messageTimer_ = SourceId(g_timeout_add_seconds(
      4,
      [](gpointer self) -> gboolean {
        auto* host = static_cast<DialogHost*>(self);
        // GLib drops the source itself once G_SOURCE_REMOVE is returned, so the stored id is given
        // up first and cannot be used to remove it a second time.
        host->messageTimer_.release();
        guardCallback("the message bar timer", [&] { host->messageBar_->hide(); });
        return G_SOURCE_REMOVE;
      },
      this));
}

DialogButton DialogButton::make(std::string title) {
  return DialogButton{std::move(title), [] { DialogHost::instance().closeTop(); }};
}

// Builds the column of animation, title, text and buttons; an empty animation or message leaves
// its row out. Buttons only run their action, so an action has to close the dialog itself.
std::unique_ptr<Gtk::Widget> makeGeneralDialog(const std::string& title, const std::string& message,
                                               std::vector<DialogButton> buttons, const std::string& animation,
                                               Gtk::Button** defaultButton) {
  auto box = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  box->set_size_request(456, -1);
  box->set_margin_start(24);
  box->set_margin_end(24);
  box->set_margin_top(24);
  box->set_margin_bottom(24);
  box->get_style_context()->add_class("general-dialog");
  if (!animation.empty()) {
    auto* anim = Gtk::manage(new LottieAnimation(animation, false));
    anim->setNaturalSize(170, 170);
    box->pack_start(*anim, Gtk::PACK_SHRINK);
  }
  auto* titleLabel = Gtk::manage(new Gtk::Label(title));
  titleLabel->get_style_context()->add_class("title-16");
  titleLabel->set_line_wrap(true);
  // Caps the natural width; without it a long title would ask for its whole unwrapped length.
  titleLabel->set_max_width_chars(40);
  titleLabel->set_justify(Gtk::JUSTIFY_CENTER);
  box->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  if (!message.empty()) {
    auto* messageLabel = Gtk::manage(new Gtk::Label(message));
    messageLabel->set_line_wrap(true);
    messageLabel->set_max_width_chars(48);
    messageLabel->set_justify(Gtk::JUSTIFY_CENTER);
    messageLabel->set_selectable(true);
    box->pack_start(*messageLabel, Gtk::PACK_SHRINK);
  }
  for (auto& button : buttons) {
    auto* b = Gtk::manage(new Gtk::Button(button.title));
    b->get_style_context()->add_class("filled");
    b->set_halign(Gtk::ALIGN_CENTER);
    b->set_margin_top(10);
    b->signal_clicked().connect(button.action);
    box->pack_start(*b, Gtk::PACK_SHRINK);
    // The first button becomes the default: with two buttons, the second finds the pointer already
    // set. Callers must therefore pass the address of a pointer that starts as null.
    if (defaultButton && !*defaultButton) *defaultButton = b;
  }
  return box;
}

// Shown as not dismissible, so Escape and clicks outside do not close it and the wait lasts until
// a button's action or other code calls closeTop().
Task<void> showAlert(std::string title, std::string message, std::vector<DialogButton> buttons, std::string animation) {
  Gtk::Button* defaultButton = nullptr;
  auto content = makeGeneralDialog(title, message, std::move(buttons), animation, &defaultButton);
  auto showing = DialogHost::instance().show(std::move(content), false, defaultButton);
  co_await showing;
}

// Neither button closes the dialog here, so onYes and onNo have to. The close button, Escape and a
// click outside close it without calling either.
Task<void> showDeleteDialog(std::string title, std::string message, std::function<void()> onYes,
                            std::function<void()> onNo) {
  const auto& texts = currentLocalizations();
  auto overlay = std::make_unique<Gtk::Overlay>();
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
  box->set_size_request(456, -1);
  box->set_margin_start(32);
  box->set_margin_end(32);
  box->set_margin_top(40);
  box->set_margin_bottom(32);
  auto* titleLabel = Gtk::manage(new Gtk::Label(title));
  titleLabel->get_style_context()->add_class("title-24");
  titleLabel->set_line_wrap(true);
  titleLabel->set_justify(Gtk::JUSTIFY_CENTER);
  auto* messageLabel = Gtk::manage(new Gtk::Label(message));
  messageLabel->set_line_wrap(true);
  messageLabel->set_justify(Gtk::JUSTIFY_CENTER);
  auto* yes = Gtk::manage(new Gtk::Button(std::string(texts.yes_button_title())));
  yes->get_style_context()->add_class("filled");
  yes->set_halign(Gtk::ALIGN_CENTER);
  yes->signal_clicked().connect(onYes);
  auto* no = Gtk::manage(new Gtk::Button());
  auto* noLabel = Gtk::manage(new Gtk::Label());
  // The label parses markup, so an ampersand in a translated title has to be escaped.
  noLabel->set_markup("<u>" + Glib::Markup::escape_text(std::string(texts.no_button_title())) + "</u>");
  no->add(*noLabel);
  no->get_style_context()->add_class("text-button");
  no->set_relief(Gtk::RELIEF_NONE);
  no->set_halign(Gtk::ALIGN_CENTER);
  no->signal_clicked().connect(onNo);
  box->pack_start(*titleLabel, Gtk::PACK_SHRINK);
  box->pack_start(*messageLabel, Gtk::PACK_SHRINK);
  box->pack_start(*yes, Gtk::PACK_SHRINK);
  box->pack_start(*no, Gtk::PACK_SHRINK);
  overlay->add(*box);
  auto* close = Gtk::manage(new DialogCloseButton([] { DialogHost::instance().closeTop(); }));
  overlay->add_overlay(*close);
  overlay->get_style_context()->add_class("delete-dialog");
  auto showing = DialogHost::instance().show(std::move(overlay), true, yes);
  co_await showing;
}

void handleError(std::exception_ptr error) {
  const auto& texts = currentLocalizations();
  auto handling = decideErrorHandling(error, texts);
  std::function<void()> action = [] { DialogHost::instance().closeTop(); };
  if (handling.action == ErrorButtonAction::cleanDataAndGoToAuth) {
    // Captures nothing, so the coroutine started inside does not depend on this closure, which may
    // go away with the button.
    action = [] {
      DialogHost::instance().closeTop();
      spawn([]() -> Task<void> {
        if (auto cleanData = getIfRegistered<CleanDataUseCase>()) {
          auto cleaning = cleanData->execute();
          co_await cleaning;
        }
        auto replacing = RouterConfiguration::getInstance().router()->pushReplacement(routes::kAuth);
        co_await replacing;
      }());
    };
  }
  std::vector<DialogButton> buttons{DialogButton{std::string(texts.confirm_button_title()), action}};
  // The error message goes in as the title, and the empty text drops the second label. Spawned, so
  // handleError() does not wait for the dialog to close.
  spawn(showAlert(handling.message, "", std::move(buttons), "assets/anim/anim_error.json"));
}

}  // namespace quilo
