// Dialogs drawn inside the main window over a dimmed layer. Modal: the layer takes every click
// outside the dialog; Escape closes a dialog that may be closed, Enter runs its default button.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/glib_source.h"
#include "base/task.h"

namespace quilo {

class DialogHost {
 public:
  static DialogHost& instance();

  // The window's overlay; dialogs are added on top of it.
  void attach(Gtk::Overlay& overlay);

  // Shows `content` in a dialog box; completes when it is closed. `dismissible`: a click on the
  // dimmed layer or Escape closes it.
  Task<void> show(std::unique_ptr<Gtk::Widget> content, bool dismissible, Gtk::Button* defaultButton = nullptr);
  // Closes the topmost dialog.
  void closeTop();
  std::size_t openCount() const { return dialogs_.size(); }

  // A short message at the bottom of the window for a few seconds.
  void showMessage(const std::string& text);

 private:
  struct Open;
  // Only the top dialog takes focus, keys and clicks; what lies under it is disabled, so Tab stays
  // in the dialog and a screen reader does not offer the controls behind it.
  void disableWhatLiesBelow();
  void focusInto(Gtk::Widget& layer);

  Gtk::Overlay* overlay_ = nullptr;
  std::vector<std::unique_ptr<Open>> dialogs_;
  std::unique_ptr<Gtk::Label> messageBar_;
  SourceId messageTimer_;
};

// One button of a GeneralDialog: a title and an action (most close the dialog).
struct DialogButton {
  std::string title;
  std::function<void()> action;
  // A button that only closes the dialog.
  static DialogButton make(std::string title);
};

// The one alert dialog: optional animation, title, optional message, buttons.
std::unique_ptr<Gtk::Widget> makeGeneralDialog(const std::string& title, const std::string& message,
                                               std::vector<DialogButton> buttons, const std::string& animation,
                                               Gtk::Button** defaultButton = nullptr);

// Opens a GeneralDialog and completes when it closes.
Task<void> showAlert(std::string title, std::string message, std::vector<DialogButton> buttons,
                     std::string animation = {});

// The confirmation before deleting; the caller's actions close it.
Task<void> showDeleteDialog(std::string title, std::string message, std::function<void()> onYes,
                            std::function<void()> onNo);

// The shared error handler of screens: logs, decides, shows the error dialog.
void handleError(std::exception_ptr error);

}  // namespace quilo
