// Sign-in with a Google account through the desktop browser. The flow itself lives in its
// implementation; screens and view-models only see this face.
#pragma once

#include <optional>
#include <string>

#include "base/task.h"

namespace quilo {

class GoogleSignInHelper {
 public:
  virtual ~GoogleSignInHelper() = default;

  // The identity token of a completed sign-in, or none when the user did not complete it
  // (browser not opened, consent declined, abandoned, answer not ours). Throws when the flow
  // itself fails, for instance when no loopback listener can be started.
  virtual Task<std::optional<std::string>> handleGoogleSignInDesktop() = 0;

  // Forgets the Google session of this program (logout).
  virtual Task<void> signOut() { co_return; }
};

}  // namespace quilo
