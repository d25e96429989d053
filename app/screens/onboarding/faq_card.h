// One FAQ question as a white card: the question with an arrow and, while open, the answer.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "widget/svg_image.h"

namespace quilo {

class FaqCard : public Gtk::Button {
 public:
  FaqCard(const std::string& question, const std::string& answer, std::function<void()> onToggle);
  void setExpanded(bool expanded);
  bool isExpanded() const { return answer_.get_visible(); }

 private:
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label question_;
  SvgImage arrow_;
  Gtk::Label answer_;
};

}  // namespace quilo
