/*
 * Builds the devices page and ties it to its view model. Each list the view model publishes
 * rebuilds the rows, and a row's buttons start a delete or a rename on the view model, whose
 * reload then publishes the next list. Tasks started from here can outlast the page, so they hold
 * the view model by shared pointer instead of pointing to the page. The destructor ends the
 * subscriptions and disposes the view model.
 */
#include <algorithm>
#include <cctype>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "model/device/device_platform.h"
#include "navigation/nested_routers.h"
#include "navigation/routes.h"
#include "screens/settings/device_item.h"
#include "screens/settings/devices_view_model.h"
#include "screens/settings/rename_device_dialog.h"
#include "screens/settings/settings_screen.h"
#include "widget/controls.h"
#include "widget/svg_image.h"
#include "widget/title_bar.h"

namespace quilo {

namespace {

constexpr std::string_view kAddIcon = "assets/images/ic_add16.svg";

class DevicesScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  explicit DevicesScreen(std::shared_ptr<DevicesViewModel> viewModel)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        titleBar_(
            std::string(texts_.general_back()), [] { settingsRouter()->pop(); }, std::string(texts_.added_devices())),
        addIcon_(kAddIcon, 16, 16),
        scaffold_(scroller_, viewModel_->loading()) {
    get_style_context()->add_class("settings-page");
    buildAddButton();
    pack_start(titleBar_, Gtk::PACK_SHRINK);
    divider_.set_margin_start(24);
    divider_.set_margin_end(24);
    pack_start(divider_, Gtk::PACK_SHRINK);
    list_.set_margin_start(24);
    list_.set_margin_end(24);
    list_.set_margin_top(8);
    list_.set_margin_bottom(24);
    scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller_.add(list_);
    pack_start(scaffold_, Gtk::PACK_EXPAND_WIDGET);
    // A weak pointer to the token tells later code whether the page still exists, without keeping
    // it alive.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    // Subscribed before the load below starts, so the list it publishes reaches show().
    listen(viewModel_->devices(), [this](const std::vector<DeviceWithState>& devices) { show(devices); });
    spawn(viewModel_->loadDevices(false));
  }

  ~DevicesScreen() override {
    // The list callback captures the raw page pointer, so the subscriptions end while the widgets
    // it touches still exist.
    cancelAllSubscriptions();
    viewModel_->dispose();
  }

 private:
  static const std::shared_ptr<Router>& settingsRouter() { return SettingsRouterConfiguration::getInstance().router(); }

  void buildAddButton() {
    addBox_.pack_start(addLabel_, Gtk::PACK_SHRINK);
    addBox_.pack_start(addIcon_, Gtk::PACK_SHRINK);
    addLabel_.set_text(std::string(texts_.add_new_device()));
    add_.add(addBox_);
    add_.get_style_context()->add_class("filled");
    add_.get_style_context()->add_class("compact");
    add_.get_accessible()->set_name(std::string(texts_.add_new_device()));
    add_.signal_clicked().connect([this] { spawn(addDevice(viewModel_, alive_)); });
    titleBar_.addAction(add_);
  }

  // Static, so the coroutine holds no pointer to the page, which may be destroyed during the wait.
  // The parameters live in the coroutine's own frame.
  static Task<void> addDevice(std::shared_ptr<DevicesViewModel> viewModel, std::weak_ptr<char> shown) {
    auto pushing = settingsRouter()->push(routes::settings::kProducer);
    const auto result = co_await pushing;
    // The pointer form of any_cast gives null for an empty result or one of another type instead
    // of throwing, so a page closed without a bool reloads nothing.
    const auto* paired = std::any_cast<bool>(&result);
    if (paired && *paired && !shown.expired()) co_await viewModel->loadDevices(true);
  }

  void show(const std::vector<DeviceWithState>& devices) {
    // The rows belong to items_, not to list_: they are taken out of the box first and destroyed
    // by clear() after that.
    for (auto* child : list_.get_children()) list_.remove(*child);
    items_.clear();
    for (const auto& device : devices) {
      // The row callbacks capture this copy and not the page, so a row's action needs nothing from
      // the page once it has started.
      auto viewModel = viewModel_;
      auto item = std::make_unique<DeviceItem>(
          platformIcon(device.platform), device.deviceName, device.isMyDevice, device.active,
          [viewModel, id = device.deviceId] { spawn(viewModel->deleteDevice(id)); },
          [viewModel, device] { spawn(rename(viewModel, device)); });
      list_.pack_start(*item, Gtk::PACK_SHRINK);
      items_.push_back(std::move(item));
    }
    list_.show_all();
  }

  // The device is taken by value because the rows, and the list they came from, can be replaced
  // while the dialog is open. An empty name goes on to renameDevice(), which ignores it.
  static Task<void> rename(std::shared_ptr<DevicesViewModel> viewModel, DeviceWithState device) {
    auto asking = showRenameDeviceDialog(device);
    auto name = co_await asking;
    co_await viewModel->renameDevice(device.deviceId, std::move(name));
  }

  const AppLocalizations& texts_;
  // The value is never read; only its lifetime matters, which is that of the page.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::shared_ptr<DevicesViewModel> viewModel_;
  TitleBar titleBar_;
  Gtk::Button add_;
  Gtk::Box addBox_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label addLabel_;
  SvgImage addIcon_;
  Gtk::Separator divider_;
  Gtk::ScrolledWindow scroller_;
  Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 10};
  std::vector<std::unique_ptr<DeviceItem>> items_;
  // Its constructor takes scroller_, so it has to be declared after it.
  ScaffoldWithLoader scaffold_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeDevicesScreen(std::shared_ptr<DevicesViewModel> viewModel) {
  if (!viewModel) viewModel = DevicesViewModel::create();
  return std::make_unique<DevicesScreen>(std::move(viewModel));
}

}  // namespace quilo
