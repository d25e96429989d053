// A baby's picture (its drawn avatar) with the activity animation over it.
#pragma once

#include <gtkmm.h>

#include <optional>
#include <string_view>

#include "model/subject/api_subject.h"
#include "widget/lottie_animation.h"
#include "widget/svg_image.h"

namespace quilo {

class MonitoringSubjectImage : public Gtk::Overlay {
 public:
  MonitoringSubjectImage(const ApiSubject& subject, int size);
  // The animation over the picture; none hides it.
  void setAnimation(std::optional<std::string_view> animation);

 private:
  SvgImage avatar_;
  LottieAnimation animation_;
  std::optional<std::string> shown_;
};

}  // namespace quilo
