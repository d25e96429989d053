// The home screen, route "/home": which role this device plays; the parent unit starts monitoring.
#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class HomeViewmodel;

std::unique_ptr<Gtk::Widget> makeHomeScreen();
// With a view-model made elsewhere (tests give theirs).
std::unique_ptr<Gtk::Widget> makeHomeScreen(std::shared_ptr<HomeViewmodel> viewModel);

}  // namespace quilo
