/*
 * Shows the generated log report in a read-only text view. The screen creates its own view model,
 * subscribes to the report and then spawns the loading, so the text arrives after the page has
 * been built. The view model outlives the page if loading is still running when the page closes.
 */
#include "screens/applogs/app_logs_screen.h"

#include "base/auto_cancel_subscription_mixin.h"
#include "base/service_registry.h"
#include "repository/app_log_repository.h"
#include "screens/applogs/app_logs_viewmodel.h"

namespace quilo {

namespace {

class AppLogsScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  AppLogsScreen() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0) {
    get_style_context()->add_class("app-logs-screen");
    title_.set_text("Show app logs");
    title_.get_style_context()->add_class("title-bar");
    title_.set_xalign(0.0f);
    title_.set_margin_start(16);
    title_.set_margin_top(12);
    title_.set_margin_bottom(12);
    pack_start(title_, Gtk::PACK_SHRINK);

    text_.set_editable(false);
    text_.set_cursor_visible(false);
    text_.set_monospace(true);
    text_.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    text_.set_left_margin(16);
    text_.set_right_margin(16);
    // There is no horizontal scrolling, so the text view has to wrap; its mode falls back to
    // breaking inside a word, which long log tokens need.
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(text_);
    pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);

    viewModel_ = std::make_shared<AppLogsViewmodel>(get<AppLogRepository>());
    // Subscribed before loading starts, so the report cannot slip by. Each report replaces the
    // whole text rather than being appended.
    listen(viewModel_->logs(), [this](const std::string& report) { text_.get_buffer()->set_text(report); });
    spawn(viewModel_->load());
  }
  ~AppLogsScreen() override {
    // Handlers write to text_, so they are cut off before the model is disposed and the widgets
    // go.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  Gtk::Label title_;
  Gtk::ScrolledWindow scroller_;
  Gtk::TextView text_;
  std::shared_ptr<AppLogsViewmodel> viewModel_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeAppLogsScreen() { return std::make_unique<AppLogsScreen>(); }

}  // namespace quilo
