/*
 * Merges the subject's streams with two local switches into the single values that the menu and
 * the light dialog listen to. load() has to run before either value appears, and dispose() ends
 * the streams.
 */
#include "screens/monitoring/settings/monitoring_settings_viewmodel.h"

#include <stdexcept>
#include <tuple>

#include "base/service_registry.h"

namespace quilo {

MonitoringSettingsViewmodel::MonitoringSettingsViewmodel(std::string subjectId, std::shared_ptr<BaseSubject> subject)
    : subjectId_(std::move(subjectId)), subject_(subject ? std::move(subject) : get<BaseSubject>()) {}

void MonitoringSettingsViewmodel::load() {
  // A torch at 40 starts the switch on and a torch at 0 starts it off. After that the switch
  // follows the user, not the torch.
  lightSwitch_.set(subject_->torchBrightnessValue() != 0);

  // The order of the sources is the order of the tuple and of the LightIntensity fields.
  lightSource_ = combineLatest(lightSwitch_, subject_->torchBrightness(), subject_->isTorchAvailable(), showPreview_);
  listen(lightSource_, [this](const std::tuple<bool, std::int64_t, bool, bool>& v) {
    lightIntensity_.set(LightIntensity{std::get<0>(v), std::get<1>(v), std::get<2>(v), std::get<3>(v)});
  });

  // No value until the child unit's capabilities are known (or known to be none); without
  // capabilities neither the motion nor the sound-analysis entry is offered.
  menuSource_ = combineLatest(subject_->capabilities(), subject_->supportsSaveMode());
  listen(menuSource_, [this](const std::tuple<std::optional<Capabilities>, bool>& v) {
    const auto& capabilities = std::get<0>(v);
    menuSettings_.set(MonitorSettingsMenuSettings{
        capabilities && capabilities->isMotionDetectionSupported,
        std::get<1>(v),
        capabilities && capabilities->isAudioAnalysisSupported,
    });
  });
}

void MonitoringSettingsViewmodel::updateLightIntensityChecked(bool on) {
  lightSwitch_.set(on);
  if (!on) {
    subject_->updateTorch(0);
    // Cleared so that switching the light on again starts without the preview.
    showPreview_.set(false);
  }
}

void MonitoringSettingsViewmodel::updateShowPreview(bool show) { showPreview_.set(show); }

void MonitoringSettingsViewmodel::dispose() {
  BaseViewModel::dispose();
  // Listeners go before the observables they depend on are closed and the combined sources
  // released.
  cancelAllSubscriptions();
  lightSwitch_.close();
  showPreview_.close();
  lightSource_ = {};
  menuSource_ = {};
}

}  // namespace quilo
