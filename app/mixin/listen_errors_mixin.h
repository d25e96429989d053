// For screens: every error their view-model reports while the screen is shown goes to the
// shared error handler (the error dialog).
#pragma once

#include <exception>

#include "base/base_view_model.h"
#include "dialogs/dialog_host.h"
#include "mixin/auto_cancel_subscription_mixin.h"

namespace quilo {

class ListenErrorsMixin {
 protected:
  // Subscribes through the screen's owned list; `isShown` tells whether the screen is still up.
  template <typename IsShown>
  void listenErrors(AutoCancelSubscriptionStateMixin& owner, const BaseViewModel& viewModel, IsShown isShown) {
    owner.listen(viewModel.error(), [isShown](const std::exception_ptr& error) {
      if (error && isShown()) handleError(error);
    });
  }
};

}  // namespace quilo
