// The close control of a dialog: the close image in the dialog's top-right corner, 10 from both
// edges (as an overlay child), named for screen readers.
#pragma once

#include <functional>

#include "widget/icon_button.h"

namespace quilo {

class DialogCloseButton : public IconButton {
 public:
  explicit DialogCloseButton(std::function<void()> action);
};

// The same control in white, for dialogs in a colour (settings, monitoring settings, FAQ).
class SettingsDialogCloseButton : public DialogCloseButton {
 public:
  explicit SettingsDialogCloseButton(std::function<void()> action);
};

}  // namespace quilo
