/*
 * Shows the noise chart above a slider that sets the subject's audio threshold. A slider move goes
 * to the subject, and the threshold the subject then reports updates the chart but not the slider.
 * The chart also follows the subject's level history and, when the session has a view-model for
 * this subject, the monitoring time as its label. The page shares the menu's view-model through
 * the registry and neither loads nor disposes it.
 */
#include "screens/monitoring/settings/noise_sensitivity_screen.h"

#include "app_localizations.h"
#include "base/auto_cancel_subscription_mixin.h"
#include "base/service_registry.h"
#include "localization/localizations.h"
#include "mixin/listen_errors_mixin.h"
#include "screens/monitoring/monitoring_session.h"
#include "screens/monitoring/settings/monitoring_settings_viewmodel.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "style/app_colors.h"
#include "widget/icon_button.h"
#include "widget/noise_chart.h"
#include "widget/svg_image.h"
#include "widget/volume_slider.h"

namespace quilo {

namespace {

// Stands in for the threshold while the subject has no value for it.
constexpr int kDefaultThreshold = 60;

// Two things can be absent: the observable may have no value yet, and the value itself may hold no
// history. Both give an empty list, so the chart always receives something it can take.
std::vector<int> historyOf(const BaseSubject& subject) {
  const auto& history = subject.audioLevelHistory().value();
  return history && *history ? **history : std::vector<int>{};
}

class NoiseSensitivityScreen : public Gtk::Box, AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
 public:
  // The chart and slider start from the values the subject holds now; the listeners at the end
  // carry only the chart onwards. The session may have no view-model for this subject, so
  // subjectViewModel_ can be null.
  NoiseSensitivityScreen(std::shared_ptr<MonitoringSettingsViewmodel> viewModel, std::function<void()> back)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
        texts_(currentLocalizations()),
        viewModel_(std::move(viewModel)),
        subject_(viewModel_->masterSubject()),
        subjectViewModel_(MonitoringSession::subjectViewmodel(viewModel_->subjectId())),
        back_("assets/images/ic_arrow_back.svg", 24, std::string(texts_.general_back()), std::move(back)),
        chart_(threshold(), historyOf(*subject_), std::nullopt, std::string(texts_.noise_sensitivity_title())),
        low_("assets/images/ic_noise_low.svg", 24, 24),
        // Created with the threshold as first shown; reports that follow do not move the handle.
        slider_(
            threshold(), [this](int value) { subject_->updateAudioThreshold(value); },
            {std::string(texts_.noise_sensitivity_level_low()), std::string(texts_.noise_sensitivity_level_medium()),
             std::string(texts_.noise_sensitivity_level_high())},
            std::string(texts_.noise_sensitivity_title())),
        high_("assets/images/ic_noise_high.svg", 24, 24) {
    get_style_context()->add_class("noise-sensitivity-screen");
    back_.setTint(AppColors::white.rgba());
    title_.set_text(std::string(texts_.noise_sensitivity_title()));
    title_.get_style_context()->add_class("title-24");
    title_.set_ellipsize(Pango::ELLIPSIZE_END);
    topBar_.set_margin_start(16);
    topBar_.set_margin_end(24);
    topBar_.set_margin_top(16);
    topBar_.set_margin_bottom(16);
    topBar_.pack_start(back_, Gtk::PACK_SHRINK);
    topBar_.pack_start(title_, Gtk::PACK_SHRINK);
    pack_start(topBar_, Gtk::PACK_SHRINK);

    column_.set_margin_start(24);
    column_.set_margin_end(24);
    column_.pack_start(divider_, Gtk::PACK_SHRINK);
    chart_.set_margin_top(36);
    chart_.set_size_request(-1, 144);
    column_.pack_start(chart_, Gtk::PACK_SHRINK);

    for (auto* picture : {&low_, &high_}) {
      picture->set_size_request(24, 24);
      picture->set_valign(Gtk::ALIGN_END);
      picture->set_margin_bottom(16);
    }
    sensitivity_.set_margin_top(24);
    sensitivity_.pack_start(low_, Gtk::PACK_SHRINK);
    sensitivity_.pack_start(slider_, Gtk::PACK_EXPAND_WIDGET);
    sensitivity_.pack_start(high_, Gtk::PACK_SHRINK);
    column_.pack_start(sensitivity_, Gtk::PACK_SHRINK);

    description_.set_text(std::string(texts_.noise_sensitivity_quilo_lite_description()));
    description_.get_style_context()->add_class("text-16");
    description_.set_justify(Gtk::JUSTIFY_CENTER);
    description_.set_line_wrap(true);
    // The label wraps, and this small natural width keeps the long description from dictating the
    // width of the page.
    description_.set_max_width_chars(1);
    description_.set_margin_start(24);
    description_.set_margin_end(24);
    description_.set_margin_top(24);
    description_.set_margin_bottom(38);
    column_.pack_start(description_, Gtk::PACK_SHRINK);

    // The page scrolls vertically only, so its content is held to the available width.
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.add(column_);
    pack_start(scroll_, Gtk::PACK_EXPAND_WIDGET);

    // The error listener gets a weak pointer as its sign of life: it expires when the screen is
    // destroyed, and holding it does not prolong anything.
    std::weak_ptr<char> shown = alive_;
    listenErrors(*this, *viewModel_, [shown] { return !shown.expired(); });
    // The subject reports 64-bit values while the chart works with int, hence the cast.
    listen(subject_->audioThreshold(), [this](std::int64_t value) { chart_.setThreshold(static_cast<int>(value)); });
    listen(subject_->audioLevelHistory(),
           [this](const AudioLevelHistory& history) { chart_.setHistory(history ? *history : std::vector<int>{}); });
    // Without a session view-model the chart keeps the empty label it was constructed with.
    if (subjectViewModel_) {
      listen(subjectViewModel_->monitoringTimeMinutes(), [this](const std::string& time) { chart_.setLabel(time); });
    }
  }

 private:
  // Called while the members are being initialised, so subject_ must stay declared before chart_
  // and slider_. A reported 45 gives 45; no value gives 60.
  int threshold() const { return static_cast<int>(subject_->audioThreshold().value().value_or(kDefaultThreshold)); }

  const AppLocalizations& texts_;
  // Its content is never read. Only its lifetime matters, which ends with the screen.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  // Shared with the menu screen that registered it, which also disposes it.
  std::shared_ptr<MonitoringSettingsViewmodel> viewModel_;
  std::shared_ptr<BaseSubject> subject_;
  std::shared_ptr<SubjectViewmodel> subjectViewModel_;
  Gtk::Box topBar_{Gtk::ORIENTATION_HORIZONTAL, 8};
  IconButton back_;
  Gtk::Label title_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Separator divider_;
  NoiseChart chart_;
  Gtk::Box sensitivity_{Gtk::ORIENTATION_HORIZONTAL, 16};
  SvgImage low_;
  VolumeSlider slider_;
  SvgImage high_;
  Gtk::Label description_;
};

}  // namespace

// Depends on the menu screen having registered its view-model. Without one it returns an empty
// box, so the router still gets a page to show, and `back` is dropped.
std::unique_ptr<Gtk::Widget> makeNoiseSensitivityScreen(std::function<void()> back) {
  auto viewModel = getIfRegistered<MonitoringSettingsViewmodel>();
  if (!viewModel) return std::make_unique<Gtk::Box>();  // only reachable from the settings menu
  return std::make_unique<NoiseSensitivityScreen>(std::move(viewModel), std::move(back));
}

}  // namespace quilo
