/*
 * Shows the settings menu and owns the view-model behind it. The constructor creates, loads and
 * registers that view-model, which the noise page later finds in the registry, then subscribes to
 * the subject for the values shown on two entries and to the menu settings for which entries
 * exist. Each menu change rebuilds the grid from the same member widgets. Entries open their
 * dialogs in separate tasks, except the noise entry, which calls back to its creator. The
 * destructor undoes the subscriptions and the registration.
 */
#include "screens/monitoring/settings/monitoring_settings_screen.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "base/service_registry.h"
#include "base/task.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/settings/light_intensity_dialog.h"
#include "screens/monitoring/settings/monitoring_settings_viewmodel.h"
#include "screens/monitoring/settings/motion_detection_dialog.h"
#include "screens/monitoring/settings/save_mode_dialog.h"
#include "screens/monitoring/settings/settings_dialog_frame.h"
#include "screens/monitoring/settings/sound_analysis_dialog.h"
#include "screens/monitoring/settings/video_quality_dialog.h"
#include "widget/controls.h"

namespace quilo {

namespace {

class MonitoringSettingsScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  // The view-model created here takes the registered BaseSubject, so one has to be registered
  // beforehand. "Off" and "HD" are only starting texts for the motion and quality entries; the
  // listeners below replace them with the subject's values.
  MonitoringSettingsScreen(std::string subjectId, std::function<void()> openNoiseSensitivity,
                           std::function<void()> close)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::make_shared<MonitoringSettingsViewmodel>(std::move(subjectId))),
        closeIcon_(std::move(close)),
        noise_("assets/images/ic_noise_sensitivity.svg", std::string(texts_.noise_sensitivity_title()), std::nullopt,
               true, std::move(openNoiseSensitivity)),
        motion_("assets/images/ic_motion_detection.svg", std::string(texts_.motion_detection_title()),
                std::string(texts_.off()), true, [this] { open(makeMotionDetectionDialog(subject())); }),
        quality_("assets/images/ic_video_qaulity.svg", std::string(texts_.video_quality()),
                 std::string(texts_.video_quality_hd()), true, [this] { open(makeVideoQualityDialog(subject())); }),
        light_("assets/images/ic_light_intensity.svg", std::string(texts_.light_intensity()), std::nullopt, true,
               [this] { open(makeLightIntensityDialog(viewModel_)); }),
        saveMode_("assets/images/ic_saving_mode.svg", std::string(texts_.saving_mode_section_title()), std::nullopt,
                  true, [this] { open(makeSaveModeDialog(subject())); }),
        soundAnalysis_("assets/images/ic_sound_analysis.svg", std::string(texts_.audio_analysis_detection_title()),
                       std::nullopt, true, [this] { open(makeSoundAnalysisDialog(subject())); }) {
    get_style_context()->add_class("monitoring-settings-screen");
    // Starts the streams that fill menuSettings(), which this screen listens to below, and the
    // light value that the light dialog shows.
    viewModel_->load();
    // A view-model left over from an earlier opening must not stand in for this baby's.
    unregister<MonitoringSettingsViewmodel>();
    registerSingletonSafe(viewModel_);

    title_.set_text(std::string(texts_.settings_title()));
    title_.get_style_context()->add_class("title-24");
    title_.set_xalign(0.0f);
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    closeIcon_.set_margin_top(0);
    closeIcon_.set_margin_end(0);
    topBar_.set_margin_start(24);
    topBar_.set_margin_end(16);
    topBar_.set_margin_top(16);
    topBar_.set_margin_bottom(16);
    topBar_.pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
    topBar_.pack_start(closeIcon_, Gtk::PACK_SHRINK);
    pack_start(topBar_, Gtk::PACK_SHRINK);
    pack_start(divider_, Gtk::PACK_SHRINK);

    grid_.set_margin_top(24);
    grid_.set_margin_start(24);
    grid_.set_margin_end(24);
    grid_.set_margin_bottom(24);
    grid_.set_row_spacing(12);
    grid_.set_column_spacing(16);
    // Equal column widths keep the entries aligned whatever the length of their texts.
    grid_.set_column_homogeneous(true);
    grid_.set_valign(Gtk::ALIGN_START);
    // No horizontal scrolling: the page must fit the width, and only its height may overflow.
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.add(grid_);
    pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);

    // Assistive technology would otherwise not announce these custom widgets as something to
    // press.
    for (auto* entry : {&noise_, &motion_, &quality_, &light_, &saveMode_, &soundAnalysis_}) {
      if (auto accessible = entry->get_accessible()) accessible->set_role(Atk::ROLE_PUSH_BUTTON);
    }
    // These four have no value to announce. The motion and quality entries are named in their
    // listeners below, together with the current value.
    nameEntry(noise_, texts_.noise_sensitivity_title(), std::nullopt);
    nameEntry(light_, texts_.light_intensity(), std::nullopt);
    nameEntry(saveMode_, texts_.saving_mode_section_title(), std::nullopt);
    nameEntry(soundAnalysis_, texts_.audio_analysis_detection_title(), std::nullopt);

    // The reference stays valid because viewModel_ holds the subject for as long as the screen
    // lives.
    const auto& subject = *viewModel_->masterSubject();
    listen(subject.motionDetectionSettings(), [this](const MotionDetectionSettings& s) {
      const std::string value(s.enable ? texts_.on() : texts_.off());
      motion_.setValue(value);
      nameEntry(motion_, texts_.motion_detection_title(), value);
    });
    listen(subject.videoQuality(), [this](VideoQuality q) {
      // Every quality other than hd is shown as basic.
      const std::string value(q == VideoQuality::hd ? texts_.video_quality_hd() : texts_.video_quality_basic());
      quality_.setValue(value);
      nameEntry(quality_, texts_.video_quality(), value);
    });
    // Lays out the entries that are always offered: noise, quality and light. It comes before the
    // subscription so that it cannot overwrite settings that are already known.
    layOut(std::nullopt);
    listen(viewModel_->menuSettings(), [this](const MonitorSettingsMenuSettings& s) { layOut(s); });
  }

  // The listeners capture this screen, so they are cancelled before anything else is taken down.
  // The registration is removed only if it is still this screen's view-model; one registered by
  // another opening is left alone.
  ~MonitoringSettingsScreen() override {
    cancelAllSubscriptions();
    viewModel_->dispose();
    if (getIfRegistered<MonitoringSettingsViewmodel>() == viewModel_) unregister<MonitoringSettingsViewmodel>();
  }

 private:
  const std::shared_ptr<BaseSubject>& subject() const { return viewModel_->masterSubject(); }

  // The value goes into the accessible description, apart from the name, and an entry without a
  // value gets an empty description.
  static void nameEntry(Gtk::Widget& entry, std::string_view title, const std::optional<std::string>& value) {
    if (auto accessible = entry.get_accessible()) {
      accessible->set_name(std::string(title));
      accessible->set_description(value.value_or(""));
    }
  }

  // Until the menu settings are known the optional entries stay hidden.
  void layOut(const std::optional<MonitorSettingsMenuSettings>& settings) {
    // A widget can have only one parent, so the entries are detached before they are attached
    // again. They are members of the screen and survive the removal.
    for (auto* child : grid_.get_children()) grid_.remove(*child);
    // Missing settings become the defaults, in which all three optional entries are off.
    const auto s = settings.value_or(MonitorSettingsMenuSettings::make());
    // Unsupported entries are left out of the list altogether, so the ones after them move up and
    // the grid has no holes.
    std::vector<Gtk::Widget*> entries = {&noise_};
    if (s.isMotionDetectionSupported) entries.push_back(&motion_);
    entries.push_back(&quality_);
    entries.push_back(&light_);
    if (s.supportsSaveMode) entries.push_back(&saveMode_);
    if (s.isAudioAnalysisSupported) entries.push_back(&soundAnalysis_);
    // The width is read at each layout, so the column count is decided anew whenever the menu
    // settings change.
    const int columns = isSmallWidth() ? 1 : 2;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // Fills the grid row by row. With two columns, index 3 lands in column 1 of row 1 and index
      // 4 in column 0 of row 2; with one column the index is the row.
      grid_.attach(*entries[i], static_cast<int>(i) % columns, static_cast<int>(i) / columns);
      entries[i]->set_hexpand(true);
    }
    grid_.show_all();
  }

  // Hands the dialog to a task of its own and returns at once, so the click handler does not wait
  // for the dialog to close.
  void open(std::unique_ptr<Gtk::Widget> dialog) { spawn(openSettingDialog(std::move(dialog))); }

  // Stays ahead of the menu entries, whose initialisers read their titles from it.
  const AppLocalizations& texts_;
  std::shared_ptr<MonitoringSettingsViewmodel> viewModel_;
  Gtk::Box topBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Label title_;
  SettingsDialogCloseButton closeIcon_;
  Gtk::Separator divider_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Grid grid_;
  SettingsMenuItem noise_;
  SettingsMenuItem motion_;
  SettingsMenuItem quality_;
  SettingsMenuItem light_;
  SettingsMenuItem saveMode_;
  SettingsMenuItem soundAnalysis_;
};

}  // namespace

std::unique_ptr<Gtk::Widget> makeMonitoringSettingsScreen(std::string subjectId,
                                                          std::function<void()> openNoiseSensitivity,
                                                          std::function<void()> close) {
  return std::make_unique<MonitoringSettingsScreen>(std::move(subjectId), std::move(openNoiseSensitivity),
                                                    std::move(close));
}

}  // namespace quilo
