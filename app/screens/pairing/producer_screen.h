#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class ProducerViewModel;
class Router;

// Shows this device's pairing code as a QR code and five digits, and asks the user about each
// pairing request. `inDialog`: shown inside a dialog (transparent), closed through `router`
// (the dialog's own router) when pairing completes while signed in.
std::unique_ptr<Gtk::Widget> makeProducerScreen(bool inDialog, std::shared_ptr<Router> router);
std::unique_ptr<Gtk::Widget> makeProducerScreen(std::shared_ptr<ProducerViewModel> viewModel, bool inDialog,
                                                std::shared_ptr<Router> router);

}  // namespace quilo
