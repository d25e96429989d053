// The babies page: in the settings a list to add, edit and delete babies; as the picker it also
// ticks babies and hands back those newly chosen for monitoring.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quilo {

class SubjectsViewModel;

struct SubjectsScreenOptions {
  bool selectionMode = false;
  // Babies already monitored: shown ticked and locked, never handed back.
  std::vector<std::string> initialSelectedIds;
  // Picker: the start button gives the newly ticked babies in the order they were ticked.
  std::function<void(std::vector<std::string>)> onMonitor;
  // Picker: its close control (the picker does not close on a click outside).
  std::function<void()> onClose;
  // Settings page: the way back.
  std::function<void()> onBack;
};

std::unique_ptr<Gtk::Widget> makeSubjectsScreen(SubjectsScreenOptions options,
                                                std::shared_ptr<SubjectsViewModel> viewModel = nullptr);

}  // namespace quilo
