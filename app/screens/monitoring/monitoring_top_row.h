// The child unit's connectivity, battery and link quality at the left, the motion-detection switch at the right.
#pragma once

#include <gtkmm.h>

#include "base/auto_cancel_subscription_mixin.h"
#include "screens/monitoring/link_quality_mark.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "widget/icon_button.h"
#include "widget/svg_image.h"

namespace quilo {

class MonitoringTopRow : public Gtk::Box, AutoCancelSubscriptionStateMixin {
 public:
  MonitoringTopRow(SubjectViewmodel& viewModel, int iconSize);

 private:
  SvgImage connectivity_;
  SvgImage battery_;
  LinkQualityMark quality_;
  IconButton motion_;
};

}  // namespace quilo
