// While talking back: the station's own camera (or "Enable video") with a toggle to send it.
#pragma once

#include <gtkmm.h>

#include <memory>

#include "base/auto_cancel_subscription_mixin.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "widget/icon_button.h"
#include "widget/renderer_view.h"

namespace quilo {

class TalkingWithVideoView : public Gtk::Overlay, AutoCancelSubscriptionStateMixin {
 public:
  TalkingWithVideoView(SubjectViewmodel& viewModel, int size);

 private:
  void show(bool withVideo);

  SubjectViewmodel& viewModel_;
  Gtk::EventBox box_;
  Gtk::Label enableVideo_;
  std::unique_ptr<RendererView> camera_;
  IconButton toggle_;
};

}  // namespace quilo
