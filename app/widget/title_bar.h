// A screen's title bar: the back control when there is somewhere to go back to, an optional
// title, and actions at the end.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <string>

#include "widget/icon_button.h"

namespace quilo {

class TitleBar : public Gtk::Box {
 public:
  // `back` empty: no back control.
  TitleBar(const std::string& backName, std::function<void()> back, const std::string& title = {});
  // Adds an action at the end of the bar.
  void addAction(Gtk::Widget& action);
  void setTitle(const std::string& title) { title_.set_text(title); }

 private:
  IconButton back_;
  Gtk::Label title_;
};

// An underlined text button (the theme's text style) with its accessible name.
class TextButton : public Gtk::Button {
 public:
  TextButton(const std::string& text, std::function<void()> onClick);
};

// A filled button, at least 240 by 50.
class FilledButton : public Gtk::Button {
 public:
  FilledButton(const std::string& text, std::function<void()> onClick);
};

}  // namespace quilo
