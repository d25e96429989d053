/*
 * Lays the activity animation over a baby's avatar and swaps it as the activity changes. The
 * avatar is the overlay's main child and gives it its size.
 */
#include "screens/monitoring/monitoring_subject_image.h"

#include "screens/monitoring/monitoring_icons.h"

namespace quilo {

MonitoringSubjectImage::MonitoringSubjectImage(const ApiSubject& subject, int size)
    : avatar_(monitoring_icons::avatar(subject.getAvatarType()), size, size) {
  get_style_context()->add_class("subject-image");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  avatar_.set_size_request(size, size);
  avatar_.set_margin_top(8);
  avatar_.set_margin_bottom(8);
  avatar_.set_margin_start(8);
  avatar_.set_margin_end(8);
  add(avatar_);
  animation_.setNaturalSize(size, size);
  add_overlay(animation_);
  // Lets clicks through to the widgets beneath the animation.
  set_overlay_pass_through(animation_, true);
  if (auto accessible = avatar_.get_accessible()) {
    accessible->set_name(subject.name);
    accessible->set_role(Atk::ROLE_IMAGE);
  }
}

void MonitoringSubjectImage::setAnimation(std::optional<std::string_view> animation) {
  // Copied into a string, because shown_ must outlast the caller's view.
  std::optional<std::string> next = animation ? std::optional<std::string>(*animation) : std::nullopt;
  // The same animation reported again keeps running instead of being loaded anew.
  if (next == shown_) return;
  shown_ = next;
  if (next) {
    animation_.setAsset(*next);
    animation_.play();
    animation_.show();
  } else {
    animation_.pause();
    animation_.hide();
  }
}

}  // namespace quilo
