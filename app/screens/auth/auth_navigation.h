// Moves of the sign-in screens on the main router.
#pragma once

#include <functional>

namespace quilo {

void pushRoute(const char* route);
// Back to the previous screen of the main router.
std::function<void()> backAction();
// After any sign-in: the router knows the user is signed in, and home replaces the stack.
void finishSignIn();

}  // namespace quilo
