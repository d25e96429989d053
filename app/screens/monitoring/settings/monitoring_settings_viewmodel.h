// The view-model of the monitoring-settings dialog of one baby: which optional entries its menu
// offers, and the light dialog's switch and preview. Every change goes to the baby's monitored
// subject, which sends it to the child unit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"
#include "base/observable.h"
#include "base/pair.h"
#include "screens/monitoring/base_subject.h"

namespace quilo {

// Which optional entries the settings menu shows.
struct MonitorSettingsMenuSettings {
  bool isMotionDetectionSupported = false;
  bool supportsSaveMode = false;
  bool isAudioAnalysisSupported = false;

  static MonitorSettingsMenuSettings make() { return {}; }
  bool operator==(const MonitorSettingsMenuSettings&) const = default;
};

// The light switch, the torch brightness (0..100), whether the child unit has a torch, and
// whether the preview is shown.
using LightIntensity = Quadruple<bool, std::int64_t, bool, bool>;

class MonitoringSettingsViewmodel : public BaseViewModel, public AutoCancelSubscriptionMixin {
 public:
  // Takes the subject registered as the open dialog's BaseSubject unless one is given.
  explicit MonitoringSettingsViewmodel(std::string subjectId, std::shared_ptr<BaseSubject> subject = nullptr);

  const std::string& subjectId() const { return subjectId_; }
  const std::shared_ptr<BaseSubject>& masterSubject() const { return subject_; }

  // Reads the light switch from the torch; starts the menu settings and the light value.
  void load();

  const Observable<LightIntensity>& lightIntensity() const { return lightIntensity_; }
  const Observable<MonitorSettingsMenuSettings>& menuSettings() const { return menuSettings_; }

  // Turning the light off also turns the torch off and hides the preview; turning it on sends
  // nothing until the brightness is chosen.
  void updateLightIntensityChecked(bool on);
  void updateShowPreview(bool show);

  void dispose() override;

 private:
  std::string subjectId_;
  std::shared_ptr<BaseSubject> subject_;
  Observable<bool> lightSwitch_;
  Observable<bool> showPreview_{false};
  Observable<LightIntensity> lightIntensity_;
  Observable<MonitorSettingsMenuSettings> menuSettings_;
  // The combined sources, kept for as long as their listeners above.
  Observable<std::tuple<bool, std::int64_t, bool, bool>> lightSource_;
  Observable<std::tuple<std::optional<Capabilities>, bool>> menuSource_;
};

}  // namespace quilo
