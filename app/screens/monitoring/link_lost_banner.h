// The link-lost banner over the monitoring screen: which babies' links are gone, and the
// button that acknowledges the alarm. Shown while the alarm rings.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace quilo {

class LinkLostBanner : public Gtk::Box {
 public:
  explicit LinkLostBanner(std::function<void()> acknowledge);

  // The names of the babies the alarm rings for; none hides the banner.
  void showFor(const std::vector<std::string>& names);

 private:
  Gtk::Label text_;
  Gtk::Button acknowledge_;
};

}  // namespace quilo
