// The frame shared by the monitoring-settings dialogs: at most 456 wide, a centred bold title,
// the dialog's rows, and "Close" under them; a white close icon in the top-right corner.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "base/task.h"
#include "widget/dialog_close_button.h"

namespace quilo {

class SettingsDialogFrame : public Gtk::Overlay {
 public:
  // `horizontalMargin`: the left and right margin before scaling (reference width 496).
  // `closeGap`: the gap above "Close" before scaling.
  explicit SettingsDialogFrame(const std::string& title, int horizontalMargin = 24, int closeGap = 50);

  // The rows go here, under the title.
  Gtk::Box& body() { return body_; }
  // Adds a vertical gap of h(size) with reference height 456.
  void gap(int size);

 private:
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Label title_;
  Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Button close_;
  SettingsDialogCloseButton closeIcon_;
};

// Opens a settings dialog over whatever is shown; completes when it closes.
Task<void> openSettingDialog(std::unique_ptr<Gtk::Widget> dialog);

}  // namespace quilo
