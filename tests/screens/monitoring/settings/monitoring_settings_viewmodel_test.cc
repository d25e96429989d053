/*
 * Checks how the settings view model turns a subject's reports into what the menu and the light
 * controls show, and which commands it sends back. The fixture's fake subject sits at both ends:
 * tests push reports into it, read the view model's values, then look at the commands it recorded.
 * Nothing is followed before load(), and dispose() ends it. The alert switches are tested apart,
 * as a plain function on a set of notifications.
 */
#include "screens/monitoring/settings/monitoring_settings_viewmodel.h"

#include <gtest/gtest.h>

#include "base/service_registry.h"
#include "screens/monitoring/settings/fake_subject.h"
#include "screens/monitoring/settings/notifications_dialog.h"

namespace quilo {
namespace {

using test::FakeSubject;

class MonitoringSettingsViewmodelTest : public ::testing::Test {
 protected:
  // The registry is shared by the whole process; without the reset, a subject registered in one
  // test would still be there in the next.
  void TearDown() override { ServiceRegistry::instance().resetForTesting(); }

  std::shared_ptr<MonitoringSettingsViewmodel> loaded() {
    auto vm = std::make_shared<MonitoringSettingsViewmodel>("s1", subject_);
    vm->load();
    return vm;
  }

  std::shared_ptr<FakeSubject> subject_ = std::make_shared<FakeSubject>();
};

TEST_F(MonitoringSettingsViewmodelTest, MenuEntriesFollowTheChildUnitsCapabilities) {
  auto vm = loaded();
  EXPECT_FALSE(vm->menuSettings().hasValue());  // optional entries hidden until known

  struct Case {
    std::optional<Capabilities> capabilities;
    bool saveMode;
    // In order: motion detection, save mode, sound analysis. The last case shows that save mode
    // follows its own report and not the capabilities.
    MonitorSettingsMenuSettings expected;
  };
  Capabilities motionOnly;
  motionOnly.isMotionDetectionSupported = true;
  Capabilities both = motionOnly;
  both.isAudioAnalysisSupported = true;
  const Case cases[] = {
      {std::nullopt, false, {false, false, false}},  // no child unit known: neither entry
      {motionOnly, false, {true, false, false}},     // core 1.0.9: no save mode, no sound analysis
      {both, true, {true, true, true}},
      {Capabilities{}, true, {false, true, false}},
  };
  // One view model goes through all the cases, so each also checks that the entries of the case
  // before it are taken back.
  for (const auto& c : cases) {
    subject_->reportCapabilities(c.capabilities);
    subject_->reportSupportsSaveMode(c.saveMode);
    ASSERT_TRUE(vm->menuSettings().hasValue());
    EXPECT_EQ(*vm->menuSettings().value(), c.expected);
  }
}

TEST_F(MonitoringSettingsViewmodelTest, LightSwitchStartsFromTheTorchAndFollowsItsReports) {
  subject_->reportTorch(40);
  auto vm = loaded();
  // The fields are light on, brightness, torch available and preview shown. The 40 was reported
  // before load(), so it must be picked up from the current value and not from a later change.
  EXPECT_EQ(*vm->lightIntensity().value(), (LightIntensity{true, 40, false, false}));
  subject_->reportTorchAvailable(true);
  subject_->reportTorch(70);
  EXPECT_EQ(*vm->lightIntensity().value(), (LightIntensity{true, 70, true, false}));

  subject_->reportTorch(0);
  EXPECT_FALSE(loaded()->lightIntensity().value()->first);  // a dark torch opens with the light off
}

TEST_F(MonitoringSettingsViewmodelTest, LightOffSendsTorchZeroAndHidesThePreviewLightOnSendsNothing) {
  subject_->reportTorch(40);
  auto vm = loaded();
  vm->updateShowPreview(true);
  EXPECT_TRUE(vm->lightIntensity().value()->fourth);

  vm->updateLightIntensityChecked(false);
  EXPECT_EQ(subject_->torches, (std::vector<std::int64_t>{0}));
  // The brightness is 0 because the fake publishes the torch command it was sent, and that report
  // comes back to the view model.
  EXPECT_EQ(*vm->lightIntensity().value(), (LightIntensity{false, 0, false, false}));

  vm->updateLightIntensityChecked(true);
  EXPECT_EQ(subject_->torches.size(), 1u);  // only the slider sends a brightness
  // The light counts as on with brightness 0 here, unlike at load, where 0 means off. The preview
  // stays hidden until it is asked for again.
  EXPECT_EQ(*vm->lightIntensity().value(), (LightIntensity{true, 0, false, false}));
}

TEST_F(MonitoringSettingsViewmodelTest, TakesTheRegisteredSubjectAndStopsListeningWhenDisposed) {
  registerSingletonSafe<BaseSubject>(subject_);
  auto vm = std::make_shared<MonitoringSettingsViewmodel>("s1");
  EXPECT_EQ(vm->masterSubject(), subject_);
  vm->load();
  vm->dispose();
  subject_->reportTorch(55);
  // The value stays where load() left it; 55 would show up here if the view model were still
  // listening.
  EXPECT_EQ(vm->lightIntensity().value()->second, 0);
}

TEST(AlertSwitches, OneSwitchChangesTheRestStayAsShown) {
  Notifications shown;
  shown.batteryLowLevel = false;
  auto changed = withAlertSwitch(shown, AlertSwitch::motionDetected, false);
  Notifications expected = shown;
  expected.motionDetected = false;
  EXPECT_EQ(changed, expected);
  // The video switch has its own value and command on the subject,
  // updateNotificationVideoRecorded, so it must leave this set unchanged.
  EXPECT_EQ(withAlertSwitch(shown, AlertSwitch::videoRecorded, false), shown);  // kept apart
  EXPECT_TRUE(withAlertSwitch(shown, AlertSwitch::batteryLowLevel, true).batteryLowLevel);
  EXPECT_FALSE(withAlertSwitch(shown, AlertSwitch::childDisconnect, false).childDisconnect);
}

}  // namespace
}  // namespace quilo
