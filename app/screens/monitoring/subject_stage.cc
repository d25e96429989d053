/*
 * Draws one baby's stage as layers: background, video, a column with buttons and texts, and a
 * talking sign on top. State from the view model arrives in apply(), which restyles the
 * background, adds or drops the video through showVideo(), and picks what the middle slot holds.
 * The same class serves a full-screen and a smaller form, and several rules in apply() differ
 * between them.
 */
#include "screens/monitoring/subject_stage.h"

#include "app_localizations.h"
#include "extensions/duration_extensions.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"
#include "widget/window_mode.h"

namespace quilo {

SubjectStage::SubjectStage(const ApiSubject& subject, SubjectViewmodel& vm, SubjectStageStyle style)
    : subject_(subject),
      viewModel_(vm),
      style_(style),
      topRow_(vm, style.topIconSize),
      image_(subject, style.imageSize),
      talking_(vm, style.talkingSize) {
  get_style_context()->add_class("subject-stage");
  background_.get_style_context()->add_class("subject-idle");
  add(background_);
  videoSlot_.set_hexpand(true);
  videoSlot_.set_vexpand(true);
  // Overlays stack in the order they are added, so the video must come before the column for
  // buttons and texts to stay visible over it.
  add_overlay(videoSlot_);

  topRow_.set_margin_start(style.topMarginSides);
  topRow_.set_margin_end(style.topMarginSides);
  topRow_.set_margin_top(style.topMarginTop);
  column_.pack_start(topRow_, Gtk::PACK_SHRINK);
  status_.get_style_context()->add_class(style.fullScreen ? "text-24" : "text-18");
  activityTime_.get_style_context()->add_class("title-20");
  for (auto* label : {&status_, &activityTime_}) {
    label->get_style_context()->add_class("on-primary");
    column_.pack_start(*label, Gtk::PACK_SHRINK);
  }
  if (style.fullScreen) status_.set_margin_top(40);
  imageSlot_.set_valign(Gtk::ALIGN_CENTER);
  imageSlot_.set_vexpand(true);
  column_.pack_start(imageSlot_, Gtk::PACK_EXPAND_WIDGET);
  column_.set_valign(Gtk::ALIGN_FILL);
  column_.set_margin_bottom(style.bottomReserve);
  add_overlay(column_);
  // The column lies over the video, so pointer events have to pass through it to reach the layers
  // beneath.
  set_overlay_pass_through(column_, true);
  talking_.set_margin_start(24);
  // Keeps a show_all() on the stage from revealing the sign; its visibility follows isTalking.
  talking_.set_no_show_all(true);
  add_overlay(talking_);

  // A double-click on the video fills the screen with the window, as video players do.
  signal_button_press_event().connect(
      [this](GdkEventButton* event) {
        // Returning false leaves single clicks and other buttons to the remaining handlers.
        if (event->type != GDK_2BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return false;
        if (auto* window = toplevelWindow(*this)) toggleFullscreen(*window);
        return true;
      },
      false);
  listen(vm.subjectUiState(), [this](const SubjectUiState& state) { apply(state); });
  listen(vm.subjectActivityTime(), [this](std::int64_t seconds) { activityTime_.set_text(formatDuration(seconds)); });
  listen(vm.isTalking(), [this](bool talking) {
    talking_.set_visible(talking);
    if (talking) talking_.show_all();
  });
}

// Can run repeatedly with any state: it replaces the style class, the text and the middle slot
// instead of adding to them.
void SubjectStage::apply(const SubjectUiState& state) {
  auto style = background_.get_style_context();
  const bool active = state.activeState == ActiveState::active;
  style->remove_class(active ? "subject-idle" : "subject-active");
  style->add_class(active ? "subject-active" : "subject-idle");
  status_.set_text(std::string(getStatusText(state.connectionStatus, state.activeState, currentLocalizations())));
  showVideo(state.videoState.isVideoOn);

  const bool connecting = style_.fullScreen && state.isConnecting;
  // Together with the branches below, full screen shows the picture only with video off and no
  // connecting, and the spinner while connecting. The smaller form shows the picture whenever
  // video is off and never the spinner.
  const bool pictureShown = !style_.fullScreen || (!state.videoState.isVideoOn && !state.isConnecting);
  // The two forms are opposites: full screen animates the picture while disconnected, the smaller
  // form in every other connection state.
  const bool animated = style_.fullScreen ? state.connectionStatus == ConnectionStatus::disconnected
                                          : state.connectionStatus != ConnectionStatus::disconnected;
  image_.setAnimation(animated ? monitoring_icons::activityAnimation(state.activeState) : std::nullopt);
  // Empties the slot first, since a widget that still has a parent cannot be packed again. The
  // picture and spinner survive removal because this object owns them.
  for (auto* child : imageSlot_.get_children()) imageSlot_.remove(*child);
  if (connecting) {
    // Created at the first connecting state and kept for later ones.
    if (!progress_) {
      progress_ =
          std::make_unique<AnimatedCircularProgress>(style_.imageSize, style_.progressStroke, style_.progressStroke);
    }
    imageSlot_.pack_start(*progress_, Gtk::PACK_SHRINK);
    progress_->show_all();
  } else if (pictureShown && !(state.videoState.isVideoOn && !style_.fullScreen)) {
    imageSlot_.pack_start(image_, Gtk::PACK_SHRINK);
    image_.show_all();
  }
}

void SubjectStage::showVideo(bool on) {
  // video_ doubles as the on/off flag. A second state with video on returns here and keeps the
  // running view instead of rebuilding it.
  if (on == (video_ != nullptr)) return;
  background_.get_style_context()->remove_class("subject-video");
  if (!on) {
    // Destroying the view also takes it out of videoSlot_.
    video_.reset();
    return;
  }
  if (style_.fullScreen) background_.get_style_context()->add_class("subject-video");
  video_ = makeBabyVideo(viewModel_.masterSubject()->remoteRenderer(), subject_.name);
  videoSlot_.pack_start(*video_, Gtk::PACK_EXPAND_WIDGET);
  video_->show_all();
}

// Creates an expanding view on the given renderer, labelled with the baby's name; the caller owns
// it and must pack and show it.
std::unique_ptr<RendererView> makeBabyVideo(const plugin_api::webrtc::RendererPtr& renderer,
                                            const std::string& babyName) {
  auto video = std::make_unique<RendererView>(
      renderer, formatStringWithOneArgument(std::string(currentLocalizations().monitoring_baby_video()), babyName));
  video->set_hexpand(true);
  video->set_vexpand(true);
  return video;
}

}  // namespace quilo
