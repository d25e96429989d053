/*
 * Shows the local camera or a text in a box, with a button over the corner to change between them.
 * A click only asks the view-model; the box changes when isTalkingWithVideo() reports to show(),
 * so video switched off by ending the talk is followed too.
 */
#include "screens/monitoring/talking_with_video_view.h"

#include "app_localizations.h"
#include "localization/localizations.h"
#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

TalkingWithVideoView::TalkingWithVideoView(SubjectViewmodel& vm, int size)
    : viewModel_(vm),
      toggle_(monitoring_icons::talkWithVideoToggle(false), 24, std::string(currentLocalizations().enable_video()),
              [&vm] { vm.switchTalkWithVideoOn(!vm.isTalkingWithVideo().value().value_or(false)); }) {
  get_style_context()->add_class("talking-view");
  box_.get_style_context()->add_class("talking-box");
  box_.set_size_request(size, size);
  enableVideo_.set_text(std::string(currentLocalizations().enable_video()));
  enableVideo_.set_line_wrap(true);
  enableVideo_.set_justify(Gtk::JUSTIFY_CENTER);
  enableVideo_.get_style_context()->add_class("on-primary");
  box_.add(enableVideo_);
  add(box_);
  toggle_.set_halign(Gtk::ALIGN_END);
  toggle_.set_valign(Gtk::ALIGN_START);
  add_overlay(toggle_);
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_END);
  set_margin_bottom(24);
  listen(vm.isTalkingWithVideo(), [this](bool on) { show(on); });
}

void TalkingWithVideoView::show(bool withVideo) {
  toggle_.setIcon(monitoring_icons::talkWithVideoToggle(withVideo));
  // The box holds a single child, so the old one leaves first, and the camera view is destroyed
  // only once it has no parent. The label is a member and can be added again.
  box_.remove();
  camera_.reset();
  if (withVideo) {
    camera_ = std::make_unique<RendererView>(viewModel_.masterSubject()->localRenderer(),
                                             std::string(currentLocalizations().enable_video()));
    box_.add(*camera_);
    camera_->show_all();
  } else {
    box_.add(enableVideo_);
    enableVideo_.show();
  }
}

}  // namespace quilo
