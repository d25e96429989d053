/*
 * Shows the code field under a picture and a title, with a busy overlay that can cover them. Typed
 * text goes to the view model's codeChanged, and the view model's streams drive the rest: loading
 * switches the overlay, a declined response opens an alert, and an auth event marks the user as
 * logged in and goes to the home route. The screen connects these listeners before listenChanges,
 * and disposes the view model at its end.
 */
#include "screens/pairing/consumer_screen.h"

#include <string_view>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/pairing/consumer_view_model.h"
#include "screens/pairing/five_digits_field.h"
#include "screens/pairing/pairing_title_bar.h"
#include "service/logger/logger.h"
#include "usecase/login_state.h"
#include "widget/svg_image.h"

namespace quilo {

namespace {

constexpr std::string_view kPicture = "assets/images/scan_qr.svg";
constexpr double kReferenceWidth = 500;
constexpr int kPictureSide = 200;

// "Confirming pairing...": a white progress indicator with its text, over the whole content.
class PairingOverlay : public Gtk::EventBox {
 public:
  explicit PairingOverlay(const std::string& text) {
    get_style_context()->add_class("pairing-overlay");
    spinner_.set_size_request(48, 48);
    label_.set_text(text);
    box_.set_halign(Gtk::ALIGN_CENTER);
    box_.set_valign(Gtk::ALIGN_CENTER);
    box_.pack_start(spinner_, Gtk::PACK_SHRINK);
    box_.pack_start(label_, Gtk::PACK_SHRINK);
    add(box_);
    // The content is shown beforehand and the overlay itself is then left out of show_all, so
    // showing the screen does not bring it up; setBusy does.
    box_.show_all();
    set_no_show_all(true);
    // Input waits while the other device decides.
    signal_button_press_event().connect([](GdkEventButton*) { return true; });
  }
  void setBusy(bool busy) {
    set_visible(busy);
    // The spinner runs only while it can be seen.
    busy ? spinner_.start() : spinner_.stop();
  }

 private:
  Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 16};
  Gtk::Spinner spinner_;
  Gtk::Label label_;
};

class ConsumerScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  explicit ConsumerScreen(std::shared_ptr<ConsumerViewModel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        titleBar_([] { RouterConfiguration::getInstance().router()->pop(); }),
        picture_(kPicture),
        field_([this](const std::string& code) { viewModel_->codeChanged(code); },
               std::string(texts_.enter_code_from_other_device())),
        busy_(std::string(texts_.activity_pairing())) {
    get_style_context()->add_class("pairing-screen");
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_margin_top(24);
    column_.set_margin_bottom(24);
    picture_.set_halign(Gtk::ALIGN_CENTER);
    column_.pack_start(picture_, Gtk::PACK_SHRINK);
    title_.set_text(std::string(texts_.enter_code_from_other_device()));
    title_.get_style_context()->add_class("title-28");
    title_.set_line_wrap(true);
    title_.set_justify(Gtk::JUSTIFY_CENTER);
    title_.set_max_width_chars(40);
    title_.set_margin_top(64);
    column_.pack_start(title_, Gtk::PACK_SHRINK);
    field_.set_margin_top(32);
    column_.pack_start(field_, Gtk::PACK_SHRINK);
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
    // The overlay spans the scrolled content and not the title bar, so the way back stays open
    // while the other device decides.
    overlay_.add(scroller_);
    overlay_.add_overlay(busy_);
    pack_start(overlay_, Gtk::PACK_EXPAND_WIDGET);

    // Lets the error listener ask whether the screen still exists without holding on to it; a
    // shared copy would keep the token alive and the answer would stay yes.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->loading(), [this](const bool& busy) { busy_.setBusy(busy); });
    // An empty value means no answer yet. An accepted one needs nothing here, because moving on
    // waits for the auth event.
    listen(viewModel_->pairingResponse(), [this](const std::optional<PairingResponse>& response) {
      if (response && !response->accepted) spawn(declined());
    });
    listen(viewModel_->authEvent(), [](const Unit&) {
      // Set before navigating, so the login state already holds when the home route is handled.
      LoginState::instance().setLoggedIn(true);
      spawn(RouterConfiguration::getInstance().router()->go(routes::kHome));
    });
    listen(windowSizeObservable(), [this](const WindowSize&) { applySizes(); });
    // Gives the picture its size now instead of at the next change of the window.
    applySizes();
    // Comes last, so that whatever a code sets off finds the listeners above in place.
    viewModel_->listenChanges();
  }

  ~ConsumerScreen() override {
    viewModel_->dispose();
    cancelAllSubscriptions();
  }

 private:
  void applySizes() {
    const int side = static_cast<int>(w(kPictureSide, kReferenceWidth));
    picture_.set_size_request(side, side);
  }

  Task<void> declined() {
    // The button's handler gets its own shared pointer instead of this, so it still works if the
    // screen is gone when the user confirms.
    auto viewModel = viewModel_;
    auto ok = DialogButton{std::string(texts_.confirm_button_title()), [viewModel] {
                             DialogHost::instance().closeTop();
                             // The view model is passed as an argument and not captured. The
                             // lambda is a temporary that ends with this statement, and its
                             // captures with it, whereas a parameter is kept in the coroutine's
                             // frame across the waits.
                             spawn([](std::shared_ptr<ConsumerViewModel> vm) -> Task<void> {
                               // Stopping lowers the loading flag and tells the repository, and
                               // only when that is done does the screen change.
                               auto stopping = vm->stopPairing();
                               co_await stopping;
                               auto going = RouterConfiguration::getInstance().router()->go(routes::kAuth);
                               co_await going;
                             }(viewModel));
                           }};
    auto alert = showAlert(std::string(texts_.info_message_title()), std::string(texts_.pairing_declined_message()),
                           {std::move(ok)});
    co_await alert;
  }

  const AppLocalizations& texts_;
  // Its content is never read; only its lifetime counts, which ends with the screen.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<ConsumerViewModel> viewModel_;
  PairingTitleBar titleBar_;
  Gtk::Overlay overlay_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  SvgImage picture_;
  Gtk::Label title_;
  FiveDigitsField field_;
  PairingOverlay busy_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeConsumerScreen() { return makeConsumerScreen(ConsumerViewModel::create()); }

// The view model must not be null, as the constructor uses it right away.
std::unique_ptr<Gtk::Widget> makeConsumerScreen(std::shared_ptr<ConsumerViewModel> viewModel) {
  return std::make_unique<ConsumerScreen>(std::move(viewModel));
}

}  // namespace quilo
