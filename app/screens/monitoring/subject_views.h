// A monitored baby in the grid and full-screen. Both find the baby's view-model in the registry;
// what the user asks (open, stop) goes to the screen through callbacks.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>

#include "base/auto_cancel_subscription_mixin.h"
#include "model/subject/api_subject.h"
#include "screens/monitoring/subject_buttons.h"
#include "screens/monitoring/subject_stage.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "widget/icon_button.h"

namespace quilo {

struct SubjectViewActions {
  std::function<void(const ApiSubject&)> open;          // show this baby full-screen
  std::function<void(const ApiSubject&)> stop;          // confirm, then stop this baby
  std::function<void(const ApiSubject&)> openMiniView;  // a small window above the others
};

// The monitoring time over its label, and the stop button.
class MonitoringClock : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  MonitoringClock(SubjectViewmodel& viewModel, std::function<void()> stop, int stopSize);

 private:
  Gtk::Box texts_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label time_;
  Gtk::Label caption_;
  IconButton stop_;
};

class GridSubjectItem : public Gtk::EventBox {
 public:
  GridSubjectItem(const ApiSubject& subject, std::shared_ptr<SubjectViewmodel> viewModel, SubjectViewActions actions);

 private:
  ApiSubject subject_;
  std::shared_ptr<SubjectViewmodel> viewModel_;
  Gtk::Box card_{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button name_;
  MonitoringClock clock_;
  SubjectStage stage_;
  SubjectButtonRow buttons_;
};

class FullScreenSubjectView : public Gtk::Overlay, AutoCancelSubscriptionStateMixin {
 public:
  FullScreenSubjectView(const ApiSubject& subject, std::shared_ptr<SubjectViewmodel> viewModel,
                        SubjectViewActions actions);

 private:
  std::shared_ptr<SubjectViewmodel> viewModel_;
  SubjectStage stage_;
  // Torch, buttons and clock share one row, so a long clock caption pushes the buttons
  // aside instead of lying over them.
  Gtk::Box bottomRow_{Gtk::ORIENTATION_HORIZONTAL, 16};
  SubjectButtonRow buttons_;
  TorchButton torch_;
  IconButton miniView_;
  MonitoringClock clock_;
};

}  // namespace quilo
