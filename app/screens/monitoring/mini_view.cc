/*
 * Shows one baby's background, video, status line and sound level in a single overlay, fed by two
 * subscriptions. Each state report goes through apply, which sets the style and text and then
 * decides on the video. The video widget exists only while the window is visible and the state
 * says video is on: hiding drops it, and showing applies the last state again to bring it back.
 */
#include "screens/monitoring/mini_view.h"

#include "app_localizations.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/master_subject.h"
#include "screens/monitoring/subject_stage.h"

namespace quilo {

MiniView::MiniView(const ApiSubject& subject, std::shared_ptr<SubjectViewmodel> viewModel)
    : subject_(subject), viewModel_(std::move(viewModel)) {
  const auto& texts = currentLocalizations();
  set_title(subject_.name);
  set_default_size(kWidth, kHeight);
  set_resizable(true);
  // Asked before the window maps, so that it opens above; a window system that does not let a
  // program decide (Wayland) ignores it.
  set_keep_above(true);
  get_style_context()->add_class("quilo");
  get_style_context()->add_class("mini-view");

  background_.get_style_context()->add_class("subject-idle");
  stage_.add(background_);
  videoSlot_.set_hexpand(true);
  videoSlot_.set_vexpand(true);
  stage_.add_overlay(videoSlot_);

  status_.get_style_context()->add_class("on-primary");
  status_.set_ellipsize(Pango::ELLIPSIZE_END);
  level_.set_min_value(0);
  level_.set_max_value(100);
  // The width of -1 leaves the choice to GTK; only the height is fixed at 6 pixels or more.
  level_.set_size_request(-1, 6);
  // The bar has no text of its own, so a screen reader needs this name and role.
  if (auto accessible = level_.get_accessible()) {
    accessible->set_name(std::string(texts.mini_view_sound_level()));
    accessible->set_role(Atk::ROLE_LEVEL_BAR);
  }
  footer_.set_valign(Gtk::ALIGN_END);
  footer_.set_margin_start(12);
  footer_.set_margin_end(12);
  footer_.set_margin_bottom(10);
  footer_.pack_start(status_, Gtk::PACK_SHRINK);
  footer_.pack_start(level_, Gtk::PACK_SHRINK);
  stage_.add_overlay(footer_);
  // The footer lies over the picture; pass-through lets pointer events reach what is beneath it.
  stage_.set_overlay_pass_through(footer_, true);
  add(stage_);
  if (auto accessible = get_accessible()) {
    accessible->set_name(subject_.name);
    accessible->set_role(Atk::ROLE_FRAME);
  }

  listen(viewModel_->subjectUiState(), [this](const SubjectUiState& state) { apply(state); });
  listen(viewModel_->masterSubject()->audioLevelHistory(), [this](const AudioLevelHistory& history) {
    // Shows the newest level, or 0 while there is no history.
    level_.set_value(history && !history->empty() ? history->back() : 0);
  });
  // Closed, it gives the video back at once.
  signal_hide().connect([this] { video_.reset(); });
  // States that arrive while the window is hidden never create the video, so the last one is
  // applied again here. GTK's own show handler runs first, so get_visible is already true.
  signal_show().connect([this] {
    if (const auto& state = viewModel_->subjectUiState().value()) apply(*state);
  });
  stage_.show_all();
}

// Both subscriptions capture this object, so they end before its widgets are destroyed.
MiniView::~MiniView() { cancelAllSubscriptions(); }

bool MiniView::on_delete_event(GdkEventAny*) {
  hide();
  // True stops GTK's default handling, which would destroy the window; hidden, it can be shown
  // again.
  return true;
}

void MiniView::apply(const SubjectUiState& state) {
  auto style = background_.get_style_context();
  const bool active = state.activeState == ActiveState::active;
  // The opposite class is removed first, so the background carries exactly one of the two.
  style->remove_class(active ? "subject-idle" : "subject-active");
  style->add_class(active ? "subject-active" : "subject-idle");
  status_.set_text(std::string(getStatusText(state.connectionStatus, state.activeState, currentLocalizations())));
  showVideo(state.videoState.isVideoOn && get_visible());
}

void MiniView::showVideo(bool on) {
  // Repeated states with the same answer keep the existing widget, so the picture is not rebuilt
  // on every report.
  if (on == (video_ != nullptr)) return;
  background_.get_style_context()->remove_class("subject-video");
  if (!on) {
    // Destroying the widget also takes it out of its slot.
    video_.reset();
    return;
  }
  background_.get_style_context()->add_class("subject-video");
  video_ = makeBabyVideo(viewModel_->masterSubject()->remoteRenderer(), subject_.name);
  videoSlot_.pack_start(*video_, Gtk::PACK_EXPAND_WIDGET);
  video_->show_all();
}

}  // namespace quilo
