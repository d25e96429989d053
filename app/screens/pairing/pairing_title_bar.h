// The title bar of the pairing screens: transparent, with a back control when there is a way back.
#pragma once

#include <gtkmm.h>

#include <functional>

#include "widget/icon_button.h"

namespace quilo {

class PairingTitleBar : public Gtk::Box {
 public:
  explicit PairingTitleBar(std::function<void()> onBack);

 private:
  IconButton back_;
};

}  // namespace quilo
