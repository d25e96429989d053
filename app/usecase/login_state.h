// The signed-in flag: set by the sign-in and sign-out use cases and the splash, read by the
// router's guard; unset until the guard first reads the stored user.
#pragma once

#include <optional>

#include "base/observable.h"

namespace quilo {

class LoginState {
 public:
  static LoginState& instance() {
    static LoginState state;
    return state;
  }
  // Holds a value once set; no value while unset.
  const Observable<bool>& loggedIn() const { return loggedIn_; }
  bool isSet() const { return loggedIn_.hasValue(); }
  void setLoggedIn(bool value) { loggedIn_.set(value); }
  void resetForTesting() { loggedIn_ = Observable<bool>(); }

 private:
  Observable<bool> loggedIn_;
};

}  // namespace quilo
