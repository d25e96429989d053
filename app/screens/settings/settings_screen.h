// The settings dialog's pages: the first page (route "/") with the settings areas and the
// "about" facts, and the devices page ("/settings/devices").
#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class DevicesViewModel;

std::unique_ptr<Gtk::Widget> makeSettingsScreen();
std::unique_ptr<Gtk::Widget> makeDevicesScreen(std::shared_ptr<DevicesViewModel> viewModel = nullptr);

}  // namespace quilo
