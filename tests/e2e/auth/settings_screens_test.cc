// The settings dialog's first page and the devices page, against the sandbox backend.
#include "dialogs/router_dialogs.h"
#include "e2e/auth/sign_in_fixture.h"
#include "extensions/string_extensions.h"
#include "quilo/build_config.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/settings/device_item.h"
#include "usecase/state_use_cases.h"

namespace quilo::test {
namespace {

// Opens the settings dialog for an account that is signed in on two devices, then renames and
// removes one of them through the page. SetUp extends the base set-up with a fake discoverer and
// the use case that reads it, makes the account, and logs in once per device, each with its own
// store. The test and the registered services share the discoverer object, so a device pushed into
// it is what the page finds. Results are read from the mapped cards and from the repository.
class SettingsScreens : public SignInFixture {
 protected:
  void SetUp() override {
    // Goes first: it empties the service registry and creates the users_ and devices_ that the use
    // case below is given.
    SignInFixture::SetUp();
    registerSingletonSafe<DeviceDiscoverer>(std::shared_ptr<DeviceDiscoverer>(discoverer_));
    registerSingletonSafe<GetDevicesWithStateUseCase>(
        std::make_shared<GetDevicesWithStateUseCase>(users_, devices_, discoverer_));
    makeAccount("anna@example.com", "correct-horse");
    // A second device of the account: signs in with its own store, as another computer would.
    auto otherStore = std::make_shared<MemoryStore>();
    auto otherDevices = std::make_shared<DeviceRepositoryImpl>(client_, otherStore);
    auto otherUsers =
        std::make_shared<UserRepositoryImpl>(client_, std::make_shared<StorageRepositoryImpl>(otherStore), otherStore);
    otherId_ = runTask(otherDevices->getDeviceId()).value();
    // This login writes to otherStore, so the fixture's own store stays signed out until the login
    // below.
    ASSERT_FALSE(runTask(otherUsers->login(otherId_, "anna@example.com", "correct-horse")).isFailure());
    // Asked for after makeAccount has cleared the cache: the list is expected to show the
    // account-making device as a separate one.
    auto id = runTask(devices_->getDeviceId()).value();
    ASSERT_FALSE(runTask(users_->login(id, "anna@example.com", "correct-horse")).isFailure());
    LoginState::instance().setLoggedIn(true);
    go(routes::kHome);
  }
  std::string text(std::string_view t) { return std::string(t); }
  std::string named(std::string_view format, const std::string& name) {
    return formatStringWithOneArgument(std::string(format), name);
  }
  std::size_t deviceCards() {
    std::size_t count = 0;
    // The condition adds 1 or 0 per widget, so cards that exist but are not mapped do not count.
    ui_->walk([&](Gtk::Widget& w) { count += dynamic_cast<DeviceItem*>(&w) && w.get_mapped(); });
    return count;
  }

  std::shared_ptr<FakeDiscoverer> discoverer_ = std::make_shared<FakeDiscoverer>();
  std::string otherId_;
};

TEST_F(SettingsScreens, DevicesAreListedRenamedAndRemoved) {
  // Carries otherId_, so discovery and the account's list speak of the same device; that is what
  // makes it show as online.
  discoverer_->devices.push_back({otherId_, DeviceRole::slave, {"b1"}, "Phone", std::nullopt, "1.1.0", true});
  // Started without waiting for its end, because the steps below act on the open dialog.
  spawn(showSettingsDialog());
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.settings_added_devices())); }, 10s));
  EXPECT_TRUE(ui_->showsText(build::kAppVersion)) << "the version is shown";
  ui_->screenshot("settings_menu");
  press(text(texts_.settings_added_devices()));
  // This computer, the other one, and the device that made the account before signing out.
  const bool listed = runUntil([&] { return deviceCards() == 3; }, 10s);
  // Taken before the count is asserted, so a wrong list leaves a picture too.
  ui_->screenshot("settings_devices");
  ASSERT_TRUE(listed);
  EXPECT_TRUE(ui_->showsText(text(texts_.current())));
  EXPECT_NE(ui_->named(text(texts_.device_online())), nullptr) << "the other device is known to discovery";
  ui_->screenshot("settings_devices");

  // Only the other device can be renamed or removed.
  std::string otherName;
  ui_->walk([&](Gtk::Widget& w) {
    auto name = std::string(w.get_accessible() ? w.get_accessible()->get_name() : "");
    // Formatting with an empty name leaves the words before the name. If that were "Rename ", a
    // button called "Rename Phone" would give "Phone". This needs a text in which the name comes
    // last.
    const auto prefix = named(texts_.device_rename(), "");
    if (dynamic_cast<IconButton*>(&w) && w.get_mapped() && name.rfind(prefix, 0) == 0)
      otherName = name.substr(prefix.size());
  });
  ASSERT_FALSE(otherName.empty());
  press(named(texts_.device_rename(), otherName));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(text(texts_.rename_device_title())); }, 5s));
  type(text(texts_.placeholder_child_name()), "Nursery laptop");
  press(text(texts_.button_save()));
  ASSERT_TRUE(runUntil([&] { return ui_->showsText("Nursery laptop"); }, 10s));

  // The button is looked up by the new name, so finding it also shows that the labels followed the
  // rename.
  press(named(texts_.device_remove(), "Nursery laptop"));
  ASSERT_TRUE(runUntil([&] { return deviceCards() == 2; }, 10s));
  EXPECT_FALSE(ui_->showsText("Nursery laptop"));
  // The repository is asked as well, so the removal is not judged by the cards alone: three
  // devices less one leaves two.
  EXPECT_EQ(runTask(devices_->getDevices(runTask(users_->getGroupId()).value(), true)).value().size(), 2u);
}

// A plain TEST: platformIcon needs neither window nor backend. "watchos" is expected to take the
// same default as the unknown "amiga", not the icon of "ios".
TEST(DeviceItem, PlatformIconsIgnoreCaseAndDefaultToAndroid) {
  EXPECT_EQ(platformIcon("LiNuX"), "assets/images/ic_device_linux.svg");
  EXPECT_EQ(platformIcon("ios"), "assets/images/ic_device_apple.svg");
  EXPECT_EQ(platformIcon("watchos"), "assets/images/ic_device_android.svg");
  EXPECT_EQ(platformIcon("amiga"), "assets/images/ic_device_android.svg");
}

}  // namespace
}  // namespace quilo::test
