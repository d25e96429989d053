/*
 * Shows a pairing code as a QR symbol and as separate digits, and lets the user answer pairing
 * requests. The constructor subscribes to the view model first and only then spawns
 * getPairingCode, so the handlers are in place before results arrive. Codes go to showCode,
 * requests to askAboutRequest, whose dialog buttons call back into the view model, and the
 * authentication event to paired. Work that may outlast the widget watches alive_ through a weak
 * pointer before touching the screen.
 */
#include "screens/pairing/producer_screen.h"

#include <array>
#include <string_view>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "screens/pairing/pairing_title_bar.h"
#include "screens/pairing/producer_view_model.h"
#include "service/logger/logger.h"
#include "usecase/login_state.h"
#include "widget/controls.h"
#include "widget/qr_code_view.h"

namespace quilo {

namespace {

constexpr double kReferenceWidth = 500;
constexpr double kReferenceHeight = 452;
constexpr int kQrSide = 200;
constexpr int kCodeLength = 5;

class ProducerScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  ProducerScreen(std::shared_ptr<ProducerViewModel> viewModel, bool inDialog, std::shared_ptr<Router> router)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        router_(std::move(router)),
        titleBar_([this] {
          // When the router has nothing to go back to, pressing the back button does nothing.
          if (router_->canPop()) router_->pop();
        }),
        loader_(viewModel_->loading()) {
    get_style_context()->add_class(inDialog ? "pairing-in-dialog" : "pairing-screen");
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    buildContent();
    overlay_.add(scroller_);
    overlay_.add_overlay(loader_);
    // The loader covers the content, so pointer events must pass through it for the content to
    // stay usable.
    overlay_.set_overlay_pass_through(loader_, true);
    pack_start(overlay_, Gtk::PACK_EXPAND_WIDGET);

    // The error listener gets a weak token to ask whether the screen still exists, since holding a
    // shared one would keep the token from ever expiring.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    listen(viewModel_->pairingCode(), [this](const std::optional<std::string>& code) { showCode(code); });
    listen(viewModel_->pairingRequest(), [this](const std::optional<PairingRequest>& request) {
      // An empty value means there is no request, so no dialog is opened for it.
      if (request) spawn(askAboutRequest(request->deviceName));
    });
    listen(viewModel_->authEvent(), [this](const Unit&) { paired(); });
    listen(windowSizeObservable(), [this](const WindowSize&) { applySizes(); });
    applySizes();
    spawn(viewModel_->getPairingCode());
  }

  ~ProducerScreen() override {
    // closeTop acts on whatever dialog is on top, so it is called only while this screen's own
    // alert is marked as open.
    if (alertOpen_) DialogHost::instance().closeTop();
    viewModel_->dispose();
    cancelAllSubscriptions();
  }

 private:
  void buildContent() {
    column_.set_halign(Gtk::ALIGN_CENTER);
    column_.set_valign(Gtk::ALIGN_CENTER);
    column_.set_margin_top(24);
    column_.set_margin_bottom(24);
    qrCard_.get_style_context()->add_class("qr-card");
    qrCard_.set_halign(Gtk::ALIGN_CENTER);
    qr_.property_margin() = 32;  // the card's white border is the symbol's quiet zone
    qrCard_.add(qr_);
    // Keeps a show_all on a parent from revealing the card before there is a code. Such a call
    // then skips the children too, which is why the symbol is shown separately below.
    qrCard_.set_no_show_all(true);
    qr_.show();
    qr_.get_accessible()->set_name(std::string(texts_.create_code_qr_info_label()));
    column_.pack_start(qrCard_, Gtk::PACK_SHRINK);
    info_.set_text(std::string(texts_.create_code_info_label()));
    info_.set_margin_top(60);
    qrInfo_.set_text(std::string(texts_.create_code_qr_info_label()));
    for (auto* label : {&info_, &qrInfo_}) {
      label->get_style_context()->add_class("pairing-info");
      label->set_line_wrap(true);
      label->set_justify(Gtk::JUSTIFY_CENTER);
      column_.pack_start(*label, Gtk::PACK_SHRINK);
    }
    digits_.set_halign(Gtk::ALIGN_CENTER);
    digits_.set_direction(Gtk::TEXT_DIR_LTR);  // a code reads left to right in every language
    digits_.set_margin_top(16);
    digits_.get_accessible()->set_name(std::string(texts_.create_code_info_label()));
    for (auto& digit : digitLabels_) {
      digit.get_style_context()->add_class("digit-card");
      digit.set_size_request(56, 56);
      digits_.pack_start(digit, Gtk::PACK_SHRINK);
    }
    column_.pack_start(digits_, Gtk::PACK_SHRINK);
    scroller_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroller_.add(column_);
  }

  void applySizes() {
    // The same truncated length is used for both sides, so the symbol stays square. The digit
    // cards keep their fixed 56 by 56.
    const int side = static_cast<int>(wh(kQrSide, kReferenceWidth, kReferenceHeight));
    qr_.set_size_request(side, side);
  }

  void showCode(const std::optional<std::string>& code) {
    qrCard_.set_visible(code.has_value());
    if (code) qr_.setText(*code);
    // Glib::ustring counts characters rather than bytes, so size() and substr() below agree on
    // what one position is.
    const Glib::ustring text = code ? Glib::ustring(*code) : Glib::ustring();
    for (int i = 0; i < kCodeLength; ++i) {
      // Positions without a character get a space: "482" fills three cards and blanks two, and no
      // code blanks all five. A longer code shows only its first five characters here, while the
      // QR symbol holds the whole text.
      digitLabels_[static_cast<std::size_t>(i)].set_text(i < static_cast<int>(text.size()) ? text.substr(i, 1) : " ");
    }
    // Gives assistive technology the code as one text besides the single digit labels.
    digits_.get_accessible()->set_description(code ? *code : std::string());
  }

  // The device name is taken by value because the coroutine goes on after the handler that spawned
  // it has returned.
  Task<void> askAboutRequest(std::string deviceName) {
    std::weak_ptr<char> alive = alive_;
    // The buttons share ownership of the view model and do not capture this, so a press does not
    // depend on the screen still existing.
    auto viewModel = viewModel_;
    alertOpen_ = true;
    auto confirm = DialogButton{std::string(texts_.pairing_action_confirm()), [viewModel] {
                                  DialogHost::instance().closeTop();
                                  viewModel->confirmPairing();
                                }};
    auto decline = DialogButton{std::string(texts_.pairing_action_decline()), [viewModel] {
                                  DialogHost::instance().closeTop();
                                  viewModel->declinePairing();
                                }};
    auto asking = showAlert(std::string(texts_.info_message_title()),
                            formatStringWithOneArgument(std::string(texts_.pairing_message()), deviceName),
                            {std::move(confirm), std::move(decline)});
    co_await asking;
    // The screen may have been destroyed while the alert was open, in which case alertOpen_ no
    // longer exists and must not be written.
    if (!alive.expired()) alertOpen_ = false;
  }

  void paired() {
    auto& login = LoginState::instance();
    // A login state that is not known yet counts as signed out, so an empty value leads to the
    // home route and not to a pop.
    if (login.loggedIn().value().value_or(false)) {
      Logger::debug(LogType::pairing, "Pairing done, closing the producer");
      router_->pop(true);
      return;
    }
    // Set before navigating, so the home route is requested with the login state already in place.
    login.setLoggedIn(true);
    spawn(RouterConfiguration::getInstance().router()->go(routes::kHome));
  }

  const AppLocalizations& texts_;
  // Owned by the screen alone; weak pointers to it expire once the screen's members are destroyed.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  // Has to be declared before loader_, whose initializer already calls loading() on it.
  std::shared_ptr<ProducerViewModel> viewModel_;
  std::shared_ptr<Router> router_;
  bool alertOpen_ = false;
  PairingTitleBar titleBar_;
  Gtk::Overlay overlay_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::EventBox qrCard_;
  QrCodeView qr_;
  Gtk::Label info_;
  Gtk::Label qrInfo_;
  Gtk::Box digits_{Gtk::ORIENTATION_HORIZONTAL, 16};
  std::array<Gtk::Label, kCodeLength> digitLabels_;
  LoaderWithStream loader_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeProducerScreen(bool inDialog, std::shared_ptr<Router> router) {
  return makeProducerScreen(ProducerViewModel::create(), inDialog, std::move(router));
}

// The screen takes over the life cycle of the model it is given: its destructor calls dispose(),
// so the model should not be used for another screen afterwards.
std::unique_ptr<Gtk::Widget> makeProducerScreen(std::shared_ptr<ProducerViewModel> viewModel, bool inDialog,
                                                std::shared_ptr<Router> router) {
  return std::make_unique<ProducerScreen>(std::move(viewModel), inDialog, std::move(router));
}

}  // namespace quilo
