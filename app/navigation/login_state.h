// Whether a user is signed in, as the router's guard sees it.
#pragma once

#include "base/observable.h"

namespace quilo {

class LoginState {
 public:
  static LoginState& instance() {
    static LoginState state;
    return state;
  }
  const Observable<bool>& loggedIn() const { return loggedIn_; }
  void setLoggedIn(bool value) { loggedIn_.set(value); }

 private:
  Observable<bool> loggedIn_{false};
};

}  // namespace quilo
