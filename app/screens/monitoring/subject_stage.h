// What a baby's view shows over its activity colour: the video, the top row, the status line and
// activity time, the baby's picture (or the connecting progress) and the talking view. The grid
// and the full-screen view differ only in sizes and in when the picture shows.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>

#include "base/auto_cancel_subscription_mixin.h"
#include "model/subject/api_subject.h"
#include "screens/monitoring/animated_circular_progress.h"
#include "screens/monitoring/monitoring_subject_image.h"
#include "screens/monitoring/monitoring_top_row.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "screens/monitoring/talking_with_video_view.h"
#include "widget/renderer_view.h"

namespace quilo {

struct SubjectStageStyle {
  bool fullScreen = false;
  int imageSize = 200;
  int topIconSize = 32;
  int talkingSize = 120;
  int topMarginSides = 12;
  int topMarginTop = 15;
  int progressStroke = 16;
  int bottomReserve = 0;  // kept free for the buttons drawn over the stage
};

class SubjectStage : public Gtk::Overlay, AutoCancelSubscriptionStateMixin {
 public:
  SubjectStage(const ApiSubject& subject, SubjectViewmodel& viewModel, SubjectStageStyle style);

 private:
  void apply(const SubjectUiState& state);
  void showVideo(bool on);

  ApiSubject subject_;
  SubjectViewmodel& viewModel_;
  SubjectStageStyle style_;
  Gtk::EventBox background_;
  Gtk::Box videoSlot_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 4};
  MonitoringTopRow topRow_;
  Gtk::Label status_;
  Gtk::Label activityTime_;
  Gtk::Box imageSlot_{Gtk::ORIENTATION_VERTICAL, 0};
  MonitoringSubjectImage image_;
  std::unique_ptr<AnimatedCircularProgress> progress_;
  TalkingWithVideoView talking_;
  std::unique_ptr<RendererView> video_;
};

// A baby's live video filling its slot, named after the baby for screen readers.
std::unique_ptr<RendererView> makeBabyVideo(const plugin_api::webrtc::RendererPtr& renderer,
                                            const std::string& babyName);

}  // namespace quilo
