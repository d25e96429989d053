// A small window that stays above other windows with one baby's live video, status line and sound
// level, for watching while working in other programs. Window managers that allow it (X11) keep
// it above; elsewhere (Wayland) it is an ordinary small window. It borrows the baby's video from
// the monitoring screen and gives it back when it closes.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "base/auto_cancel_subscription_mixin.h"
#include "model/subject/api_subject.h"
#include "screens/monitoring/subject_viewmodel.h"
#include "widget/renderer_view.h"

namespace quilo {

class MiniView : public Gtk::Window, AutoCancelSubscriptionStateMixin {
 public:
  static constexpr int kWidth = 360;
  static constexpr int kHeight = 240;

  MiniView(const ApiSubject& subject, std::shared_ptr<SubjectViewmodel> viewModel);
  ~MiniView() override;
  MiniView(const MiniView&) = delete;
  MiniView& operator=(const MiniView&) = delete;

  const std::string& subjectId() const { return subject_.uuid; }

 protected:
  // Closing only hides it: its owner lets it go when it opens another or the session ends.
  bool on_delete_event(GdkEventAny* event) override;

 private:
  void apply(const SubjectUiState& state);
  void showVideo(bool on);

  ApiSubject subject_;
  std::shared_ptr<SubjectViewmodel> viewModel_;
  Gtk::Overlay stage_;
  Gtk::EventBox background_;
  Gtk::Box videoSlot_;
  Gtk::Box footer_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label status_;
  Gtk::LevelBar level_;
  std::unique_ptr<RendererView> video_;
};

}  // namespace quilo
