#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class ConsumerViewModel;

// Enters the other device's pairing code; waits for its user to accept or decline.
std::unique_ptr<Gtk::Widget> makeConsumerScreen();
std::unique_ptr<Gtk::Widget> makeConsumerScreen(std::shared_ptr<ConsumerViewModel> viewModel);

}  // namespace quilo
