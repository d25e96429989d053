/*
 * Starts main-router moves from plain callbacks by spawning small coroutines.
 */
#include "screens/auth/auth_navigation.h"

#include <string>

#include "base/task.h"
#include "navigation/router_configuration.h"
#include "navigation/routes.h"
#include "usecase/login_state.h"

namespace quilo {

void pushRoute(const char* route) {
  // The path is a by-value parameter, not a capture: it lives in the coroutine's frame, whereas
  // captures would die with the temporary lambda.
  spawn([](std::string location) -> Task<void> {
    auto pushing = RouterConfiguration::getInstance().router()->push(std::move(location));
    co_await pushing;
  }(route));
}

std::function<void()> backAction() {
  return [] {
    auto router = RouterConfiguration::getInstance().router();
    if (router->canPop()) router->pop();
  };
}

void finishSignIn() {
  // Set before the move home, so the signed-in state already holds when navigation starts.
  LoginState::instance().setLoggedIn(true);
  spawn([]() -> Task<void> {
    auto going = RouterConfiguration::getInstance().router()->go(routes::kHome);
    co_await going;
  }());
}

}  // namespace quilo
