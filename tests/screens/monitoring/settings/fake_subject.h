// A monitored subject without a child unit: the commands it is given, and reports set by hand.
#pragma once

#include <vector>

#include "screens/monitoring/base_subject.h"

namespace quilo::test {

class FakeSubject : public BaseSubject {
 public:
  // A command with an empty body is dropped: no value changes and nothing is recorded.
  void switchCamera() override {}
  // Records the command, then publishes it as if the child unit had obeyed at once, so a view
  // model under test sees its own change come back as a report.
  void updateTorch(std::int64_t value) override {
    torches.push_back(value);
    torchBrightness_.set(value);
  }
  void updateMotionDetection(bool on) override {}
  void updateMotionDetectionIntensity(MotionDetectionIntensity) override {}
  void updateMotionDetectionRecordSettings(bool) override {}
  void updateNotificationsSettings(const Notifications& n) override {
    notifications.push_back(n);
    notificationsSettings_.set(n);
  }
  // Published but not recorded: a test can check the resulting value, not how often it was sent.
  void updateNotificationVideoRecorded(bool on) override { notificationVideoRecorded_.set(on); }
  void updateLowDataMode(bool) override {}
  void updatePowerSaveMode(bool) override {}
  void updateVideoQuality(VideoQuality) override {}
  void updateAudioAnalysis(bool) override {}
  void updateAudioThreshold(std::int64_t value) override { audioThreshold_.set(value); }

  // Sets the same value as updateTorch but leaves torches alone, so that list holds only what the
  // code under test sent.
  void reportTorch(std::int64_t value) { torchBrightness_.set(value); }
  void reportTorchAvailable(bool on) { isTorchAvailable_.set(on); }
  void reportCapabilities(std::optional<Capabilities> c) { capabilities_.set(std::move(c)); }
  void reportSupportsSaveMode(bool on) { supportsSaveMode_.set(on); }

  std::vector<std::int64_t> torches;
  std::vector<Notifications> notifications;
};

}  // namespace quilo::test
