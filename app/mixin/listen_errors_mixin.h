// For screens: every error their view-model reports while the screen is shown goes to the
// shared error handler (the error dialog). The handler is set once at start by the application:
// mixins sit below the dialogs.
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/base_view_model.h"

namespace quilo {

class ListenErrorsMixin {
 public:
  using ErrorHandler = std::function<void(std::exception_ptr)>;
  static void setErrorHandler(ErrorHandler handler) { errorHandler() = std::move(handler); }

 protected:
  // Subscribes through the screen's owned list; `isShown` tells whether the screen is still up.
  template <typename IsShown>
  void listenErrors(AutoCancelSubscriptionStateMixin& owner, const BaseViewModel& viewModel, IsShown isShown) {
    owner.listen(viewModel.error(), [isShown](const std::exception_ptr& error) {
      if (error && isShown() && errorHandler()) errorHandler()(error);
    });
  }

 private:
  static ErrorHandler& errorHandler() {
    static ErrorHandler handler;
    return handler;
  }
};

}  // namespace quilo
