/*
 * Shows a spinner while the start data loads and moves on to the path the view-model decides. The
 * widget listens to two channels: a decision goes to the main router, an error swaps the spinner
 * for a message and a retry button. Retry runs the same load again, which first restores the
 * waiting look.
 */
#include "screens/splash/splash_screen.h"

#include "base/auto_cancel_subscription_mixin.h"
#include "base/service_registry.h"
#include "localization/localizations.h"
#include "navigation/router_configuration.h"
#include "network/error_message.h"
#include "repository/device_repository.h"
#include "repository/server_settings_repository.h"
#include "repository/storage_repository.h"
#include "repository/user_repository.h"
#include "screens/splash/splash_view_model.h"
#include "usecase/error_handler.h"

namespace quilo {

namespace {

class SplashScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  SplashScreen() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16) {
    get_style_context()->add_class("splash-screen");
    set_valign(Gtk::ALIGN_CENTER);
    set_halign(Gtk::ALIGN_CENTER);
    spinner_.set_size_request(48, 48);
    spinner_.start();
    pack_start(spinner_, Gtk::PACK_SHRINK);
    message_.set_line_wrap(true);
    message_.set_max_width_chars(60);
    message_.set_justify(Gtk::JUSTIFY_CENTER);
    pack_start(message_, Gtk::PACK_SHRINK);
    retry_.set_label("Retry");
    retry_.get_style_context()->add_class("filled");
    retry_.set_halign(Gtk::ALIGN_CENTER);
    retry_.signal_clicked().connect([this] { load(); });
    pack_start(retry_, Gtk::PACK_SHRINK);

    const auto& texts = currentLocalizations();
    // Replaces the label set above: the English word is used when the confirm title is exactly
    // "OK", otherwise a symbol that needs no translation.
    retry_.set_label(std::string(texts.confirm_button_title()) == "OK" ? "Retry" : "↻");
    setProperty(std::string(texts.baby()), property::kDefaultSubject);

    viewModel_ = std::make_shared<SplashViewModel>(get<ServerSettingsRepository>(), get<DeviceRepository>(),
                                                   get<StorageRepository>(), get<UserRepository>());
    // Both listeners are attached before load starts, because the decision is a one-shot event and
    // would be lost without a listener.
    listen(viewModel_->startDecision(),
           [](const std::string& path) { spawn(RouterConfiguration::getInstance().router()->go(path)); });
    listen(viewModel_->error(), [this](const std::exception_ptr& e) {
      spinner_.stop();
      spinner_.hide();
      message_.set_text(errorMessage(e, currentLocalizations()));
      message_.show();
      retry_.show();
    });
    // A show_all on the page would also reveal the message and the button, so they are hidden
    // again when the page is mapped.
    signal_map().connect([this] {
      message_.hide();
      retry_.hide();
    });
    load();
  }
  ~SplashScreen() override {
    // The error listener captures this, so subscriptions end before the view-model is disposed and
    // the widgets go. A load still running holds its own reference to the view-model.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  void load() {
    message_.hide();
    retry_.hide();
    spinner_.show();
    spinner_.start();
    spawn(viewModel_->loadSettings());
  }

  Gtk::Spinner spinner_;
  Gtk::Label message_;
  Gtk::Button retry_;
  std::shared_ptr<SplashViewModel> viewModel_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeSplashScreen() { return std::make_unique<SplashScreen>(); }

}  // namespace quilo
