// The grid of monitored babies, laid out again whenever its size or the list changes.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/glib_source.h"
#include "model/subject/api_subject.h"
#include "screens/monitoring/multi_subject_layout.h"
#include "screens/monitoring/subject_views.h"

namespace quilo {

class MultiSubjectView : public Gtk::ScrolledWindow {
 public:
  MultiSubjectView(std::vector<ApiSubject> subjects, SubjectViewActions actions);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void arrange();

  std::vector<ApiSubject> subjects_;
  std::vector<std::unique_ptr<GridSubjectItem>> items_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 0};
  std::vector<std::unique_ptr<Gtk::Box>> rowBoxes_;
  std::optional<GridLayout> layout_;
  int width_ = 0;
  int height_ = 0;
  SourceId pending_;
};

}  // namespace quilo
