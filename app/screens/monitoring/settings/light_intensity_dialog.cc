/*
 * Drives a dialog whose widgets mirror one combined value from the view-model. User input goes out
 * through the view-model or straight to the subject's torch, and comes back through
 * lightIntensity(), where display() brings the switches, slider, row visibility and video view in
 * line. The brightness slider and the preview switch appear only while the light is on, and the
 * video needs a renderer as well. The body stays hidden until the first value arrives.
 */
#include "screens/monitoring/settings/light_intensity_dialog.h"

#include <cmath>

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_subject.h"
#include "screens/monitoring/settings/monitoring_settings_option.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"
#include "widget/renderer_view.h"

namespace quilo {

namespace {

// Gives null when the subject is null or is not a MasterSubject; display() then treats the preview
// as unavailable.
plugin_api::webrtc::RendererPtr rendererOf(const std::shared_ptr<BaseSubject>& subject) {
  auto master = std::dynamic_pointer_cast<MasterSubject>(subject);
  return master ? master->remoteRenderer() : nullptr;
}

class LightIntensityDialog : public SettingsDialogFrame, AutoCancelSubscriptionStateMixin {
 public:
  // The title is fetched through currentLocalizations() because the base class is constructed
  // before texts_ is bound.
  explicit LightIntensityDialog(std::shared_ptr<MonitoringSettingsViewmodel> viewModel)
      : SettingsDialogFrame(std::string(currentLocalizations().light_intensity()), 24, 24),
        viewModel_(std::move(viewModel)),
        texts_(currentLocalizations()),
        light_(std::string(texts_.light_switch()), [this](bool on) { viewModel_->updateLightIntensityChecked(on); }),
        lightRow_("assets/images/ic_light.svg", std::string(texts_.light_switch()), light_),
        low_("assets/images/ic_light_low.svg", 24, 24),
        high_("assets/images/ic_light_high.svg", 24, 24),
        preview_(std::string(texts_.show_preview()), [this](bool on) { viewModel_->updateShowPreview(on); }) {
    gap(24);
    body().pack_start(lightRow_, Gtk::PACK_SHRINK);

    scale_.set_range(0, 1);
    scale_.set_increments(0.01, 0.1);
    scale_.set_draw_value(false);
    scale_.set_hexpand(true);
    scale_.get_style_context()->add_class("light-slider");
    if (auto accessible = scale_.get_accessible()) accessible->set_name(std::string(texts_.light_intensity()));
    // Every move reaches the torch, so the brightness follows the drag.
    scale_.signal_value_changed().connect([this] {
      // The scale runs from 0 to 1 while the torch takes whole percent, so 0.5 sends 50. The guard
      // drops the moves that display() makes itself.
      if (!updating_) viewModel_->masterSubject()->updateTorch(static_cast<std::int64_t>(scale_.get_value() * 100));
    });
    sliderRow_.set_margin_top(12);
    sliderRow_.pack_start(low_, Gtk::PACK_SHRINK);
    sliderRow_.pack_start(scale_, Gtk::PACK_EXPAND_WIDGET);
    sliderRow_.pack_start(high_, Gtk::PACK_SHRINK);
    // Keeps a show_all() on a parent from revealing the row; setShown() lifts this when the light
    // is on.
    sliderRow_.set_no_show_all(true);
    body().pack_start(sliderRow_, Gtk::PACK_SHRINK);

    previewLabel_.set_text(std::string(texts_.show_preview()));
    previewLabel_.set_xalign(0.0f);
    previewRow_.set_margin_top(24);
    previewRow_.pack_start(previewLabel_, Gtk::PACK_EXPAND_WIDGET);
    previewRow_.pack_start(preview_, Gtk::PACK_SHRINK);
    previewRow_.set_no_show_all(true);
    body().pack_start(previewRow_, Gtk::PACK_SHRINK);

    videoBox_.get_style_context()->add_class("preview-box");
    videoBox_.set_size_request(-1, 182);
    videoBox_.set_margin_top(10);
    videoBox_.set_no_show_all(true);
    body().pack_start(videoBox_, Gtk::PACK_SHRINK);

    body().set_no_show_all(true);  // nothing until the light value is known
    listen(viewModel_->lightIntensity(), [this](const LightIntensity& value) { display(value); });
  }

 private:
  void display(const LightIntensity& value) {
    const auto& [lightOn, brightness, torchAvailable, showPreview] =
        std::tie(value.first, value.second, value.third, value.fourth);
    body().set_no_show_all(false);
    body().show();
    light_.showValue(lightOn);
    lightRow_.setEnabledLook(torchAvailable);
    // Only this row is shown here. A show_all() on the body would also reveal rows that setShown()
    // has hidden.
    lightRow_.show_all();

    const double position = static_cast<double>(brightness) / 100.0;
    // Half a percent of tolerance keeps the handle still under the user's hand: at 0.503 the torch
    // gets 50, which comes back as 0.50, only 0.003 away. A report of 60 is far enough off to move
    // it.
    if (std::abs(scale_.get_value() - position) >= 0.005) {
      // set_value() emits value_changed before it returns, so the flag must surround the call or
      // the reported value would be sent to the torch again.
      updating_ = true;
      scale_.set_value(position);
      updating_ = false;
    }
    setShown(sliderRow_, lightOn);
    setShown(previewRow_, lightOn);

    const auto renderer = rendererOf(viewModel_->masterSubject());
    preview_.showValue(showPreview && renderer);
    const bool video = lightOn && showPreview && renderer;
    // The view is built or dropped only when the state flips, so the many updates during a slider
    // drag keep the same view.
    if (video && !video_) {
      video_ = std::make_unique<RendererView>(renderer, std::string(texts_.show_preview()));
      video_->set_hexpand(true);
      video_->set_vexpand(true);
      videoBox_.add(*video_);
    } else if (!video && video_) {
      // The event box holds a single child, so it is emptied before the view is destroyed and can
      // take a new one later.
      videoBox_.remove();
      video_.reset();
    }
    setShown(videoBox_, video);
  }

  static void setShown(Gtk::Widget& widget, bool shown) {
    if (shown) {
      // show_all() does nothing on a widget whose no_show_all flag is set, so the flag goes first.
      widget.set_no_show_all(false);
      widget.show_all();
    } else {
      widget.hide();
    }
  }

  std::shared_ptr<MonitoringSettingsViewmodel> viewModel_;
  const AppLocalizations& texts_;
  // Declared before lightRow_, whose constructor packs this switch and so needs it constructed.
  SettingsSwitch light_;
  MonitoringSettingsOption lightRow_;
  Gtk::Box sliderRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  SvgImage low_;
  Gtk::Scale scale_{Gtk::ORIENTATION_HORIZONTAL};
  SvgImage high_;
  Gtk::Box previewRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label previewLabel_;
  SettingsSwitch preview_;
  Gtk::EventBox videoBox_;
  // Null while no video is shown. Declared after videoBox_, so it is destroyed first.
  std::unique_ptr<RendererView> video_;
  bool updating_ = false;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeLightIntensityDialog(std::shared_ptr<MonitoringSettingsViewmodel> viewModel) {
  return std::make_unique<LightIntensityDialog>(std::move(viewModel));
}

}  // namespace quilo
