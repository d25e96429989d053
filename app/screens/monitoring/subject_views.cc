/*
 * Builds the two widgets that show a monitored baby, a card for the grid and a full-screen
 * overlay, each from a clock, a stage and a row of buttons on one view-model. The style functions
 * supply the stage's sizes. Opening, stopping and the mini view leave through the
 * SubjectViewActions callbacks, so the widgets change no screen themselves. Each view shares
 * ownership of the view-model while its parts take a plain reference, so viewModel_ must stay
 * declared before them: it is then built first and released last.
 */
#include "screens/monitoring/subject_views.h"

#include "app_localizations.h"
#include "extensions/duration_extensions.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

namespace {
// Cuts the fraction off rather than rounding: 23.9 becomes 23.
int scaled(double value) { return static_cast<int>(value); }

SubjectStageStyle gridStyle() {
  SubjectStageStyle style;
  style.imageSize = isSmallHeight() ? 100 : 200;
  return style;
}

SubjectStageStyle fullScreenStyle() {
  SubjectStageStyle style;
  style.fullScreen = true;
  style.imageSize = scaled(wh(362, 600, 800));
  style.talkingSize = scaled(wh(200));
  style.topIconSize = 40;
  style.topMarginSides = scaled(w(50));
  style.topMarginTop = scaled(h(20));
  style.progressStroke = scaled(wh(16));
  // Mirrors the bottom row of FullScreenSubjectView: its h(44) margin, the 64-pixel buttons and 16
  // more. Where h(44) is 44, that keeps 124 pixels free. Change it together with those sizes.
  style.bottomReserve = scaled(h(44)) + 64 + 16;
  return style;
}
}  // namespace

MonitoringClock::MonitoringClock(SubjectViewmodel& vm, std::function<void()> stop, int stopSize)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12),
      stop_(monitoring_icons::kStop, stopSize, std::string(currentLocalizations().monitoring_stop_button()),
            std::move(stop)) {
  time_.get_style_context()->add_class("title-20");
  caption_.set_text(std::string(currentLocalizations().monitoring_time()));
  for (auto* label : {&time_, &caption_}) {
    label->get_style_context()->add_class("on-primary");
    label->set_xalign(1.0f);
    texts_.pack_start(*label, Gtk::PACK_SHRINK);
  }
  texts_.set_valign(Gtk::ALIGN_CENTER);
  pack_start(texts_, Gtk::PACK_SHRINK);
  pack_start(stop_, Gtk::PACK_SHRINK);
  // Follows the counter in seconds, not the view-model's hours-and-minutes text, so the label
  // moves with each tick.
  listen(vm.monitoringTime(), [this](std::int64_t seconds) { time_.set_text(formatDuration(seconds)); });
}

// The parts are built from *viewModel_, since vm is empty after the move. The callbacks copy the
// action and the subject, because the arguments do not outlive the constructor.
GridSubjectItem::GridSubjectItem(const ApiSubject& subject, std::shared_ptr<SubjectViewmodel> vm,
                                 SubjectViewActions actions)
    : subject_(subject),
      viewModel_(std::move(vm)),
      clock_(
          *viewModel_, [stop = actions.stop, subject] { stop(subject); }, 40),
      stage_(subject, *viewModel_, gridStyle()),
      buttons_(*viewModel_, 48, scaled(w(24)), false) {
  get_style_context()->add_class("grid-item");
  set_margin_start(24);
  set_margin_top(24);
  name_.set_label(subject.name);
  name_.set_relief(Gtk::RELIEF_NONE);
  name_.get_style_context()->add_class("grid-item-name");
  name_.signal_clicked().connect([open = actions.open, subject] { open(subject); });
  header_.pack_start(name_, Gtk::PACK_SHRINK);
  header_.pack_end(clock_, Gtk::PACK_SHRINK);
  header_.set_margin_start(16);
  header_.set_margin_end(16);
  header_.set_margin_top(12);
  card_.pack_start(header_, Gtk::PACK_SHRINK);
  stage_.set_vexpand(true);
  card_.pack_start(stage_, Gtk::PACK_EXPAND_WIDGET);
  buttons_.set_margin_bottom(12);
  card_.pack_start(buttons_, Gtk::PACK_SHRINK);
  card_.get_style_context()->add_class("grid-card");
  add(card_);
  add_events(Gdk::BUTTON_RELEASE_MASK);
  // Button 1 is the primary one. A child that handles the release itself, as a button does, keeps
  // it from getting here; returning false lets the event travel on.
  signal_button_release_event().connect([open = actions.open, subject](GdkEventButton* event) {
    if (event->button == 1) open(subject);
    return false;
  });
}

FullScreenSubjectView::FullScreenSubjectView(const ApiSubject& subject, std::shared_ptr<SubjectViewmodel> vm,
                                             SubjectViewActions actions)
    : viewModel_(std::move(vm)),
      stage_(subject, *viewModel_, fullScreenStyle()),
      buttons_(*viewModel_, 64, scaled(w(24, 420)), true),
      torch_(*viewModel_, 56),
      miniView_(monitoring_icons::kMiniView, 56, std::string(currentLocalizations().mini_view_open()),
                [open = actions.openMiniView, subject] {
                  // openMiniView may be left empty, and calling an empty std::function throws. The
                  // stop callback is called without such a test, so it has to be set.
                  if (open) open(subject);
                }),
      clock_(
          *viewModel_, [stop = actions.stop, subject] { stop(subject); }, 56) {
  get_style_context()->add_class("full-screen-subject");
  add(stage_);
  const int bottom = scaled(h(44));
  bottomRow_.set_valign(Gtk::ALIGN_END);
  bottomRow_.set_margin_bottom(bottom);
  bottomRow_.set_margin_start(scaled(w(48)));
  bottomRow_.set_margin_end(scaled(w(48)));
  torch_.set_valign(Gtk::ALIGN_END);
  // Keeps a parent's show_all() from revealing the torch while the video is off; the listener at
  // the end sets its visibility.
  torch_.set_no_show_all(true);
  bottomRow_.pack_start(torch_, Gtk::PACK_SHRINK);
  buttons_.set_valign(Gtk::ALIGN_END);
  bottomRow_.set_center_widget(buttons_);
  clock_.set_valign(Gtk::ALIGN_END);
  bottomRow_.pack_end(clock_, Gtk::PACK_SHRINK);
  miniView_.set_valign(Gtk::ALIGN_END);
  // Apart from the centred buttons and the clock, so that it does not read as one of either.
  miniView_.set_margin_start(scaled(w(24, 420)));
  miniView_.set_margin_end(scaled(w(16)));
  // pack_end fills from the far edge inwards, so adding this after the clock puts it between the
  // buttons and the clock.
  bottomRow_.pack_end(miniView_, Gtk::PACK_SHRINK);
  add_overlay(bottomRow_);
  // Clicks between the controls reach the video below.
  set_overlay_pass_through(bottomRow_, true);
  listen(viewModel_->isVideoOn(), [this](bool on) {
    torch_.set_visible(on);
    if (on) torch_.show_all();
  });
}

}  // namespace quilo
