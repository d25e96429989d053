// A baby's media buttons: video, sound, talk-back and camera switch, and the torch button.
#pragma once

#include <gtkmm.h>

#include "base/auto_cancel_subscription_mixin.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "widget/icon_button.h"
#include "widget/icon_toggle_button.h"

namespace quilo {

class SubjectButtonRow : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  // `onlyWhileConnected`: the buttons work only while the link is up (the full-screen view);
  // otherwise they are dimmed and ignore clicks.
  SubjectButtonRow(SubjectViewmodel& viewModel, int iconSize, int gap, bool onlyWhileConnected);

 private:
  void refresh();

  SubjectViewmodel& viewModel_;
  bool onlyWhileConnected_;
  IconToggleButton video_;
  IconToggleButton sound_;
  IconToggleButton talk_;
  IconButton camera_;
};

// The torch: dimmed while the link is down, yet it still sends.
class TorchButton : public IconToggleButton, AutoCancelSubscriptionStateMixin {
 public:
  TorchButton(SubjectViewmodel& viewModel, int iconSize);
};

}  // namespace quilo
