/*
 * Checks where the sign-in guard sends each location and how Router keeps its stack of pages. The
 * router puts a location through its redirect function, here a SignInGuard, and builds the page
 * from the route table. The guard combines a stored-user read with the LoginState flag, which is
 * shared by the whole process, so the tests reset it before and after use.
 */
#include "navigation/router.h"

#include <gtest/gtest.h>

#include "support/main_loop.h"
#include "usecase/login_state.h"

using namespace quilo;

namespace {

struct NamedPage : Page {
  std::string path;
  std::any extra;
};

struct RecordingView : NavigatorView {
  std::vector<std::string> shown;
  // The cast holds because the pages come from table(), which builds nothing but NamedPage.
  void show(Page* page) override { shown.push_back(static_cast<NamedPage*>(page)->path); }
};

std::vector<RouteDefinition> table() {
  std::vector<RouteDefinition> routes;
  for (const char* path :
       {"/", "/onboarding", "/auth", "/pairOptions", "/login", "/register", "/resetPassword", "/producer", "/consumer",
        "/home", "/changePassword", "/account/register", "/account/login", "/logs", "/master"}) {
    routes.push_back({path, [](const RouteArguments& args) {
                        auto page = std::make_unique<NamedPage>();
                        page->path = args.path;
                        page->extra = args.extra;
                        return page;
                      }});
  }
  return routes;
}

}  // namespace

TEST(SignInGuard, Table) {
  // A flag of nullopt means LoginState was not set. Once set, it wins over storedUser: a stored
  // user with flag false goes from /home to /auth, and no stored user with flag true goes from
  // /onboarding to /home.
  struct Case {
    bool storedUser;
    std::optional<bool> flag;
    std::string location;
    std::string expected;
  } cases[] = {
      {false, std::nullopt, "/logs", "/logs"},
      {true, std::nullopt, "/logs", "/logs"},
      {false, std::nullopt, "/", "/"},
      {true, std::nullopt, "/", "/"},
      {false, std::nullopt, "/home", "/auth"},
      {true, std::nullopt, "/home", "/home"},
      {true, std::nullopt, "/login", "/home"},
      {false, std::nullopt, "/login", "/login"},
      {false, std::nullopt, "/account/login", "/auth"},
      {false, std::nullopt, "/master", "/auth"},
      {false, std::nullopt, "/changePassword", "/auth"},
      {true, false, "/home", "/auth"},  // after logout
      {false, true, "/onboarding", "/home"},
      {false, std::nullopt, "/resetPassword", "/resetPassword"},
  };
  for (const auto& c : cases) {
    LoginState::instance().resetForTesting();
    if (c.flag) LoginState::instance().setLoggedIn(*c.flag);
    // The value stored lives in the lambda's closure and not in the coroutine frame, so the guard
    // has to outlive the task; runTask finishes it within this scope.
    SignInGuard guard([stored = c.storedUser]() -> Task<bool> { co_return stored; });
    EXPECT_EQ(test::runTask(guard.redirect(c.location)), c.expected) << c.location << " stored=" << c.storedUser;
  }
  LoginState::instance().resetForTesting();
}

TEST(SignInGuard, FailedReadCountsAsSignedOut) {
  LoginState::instance().resetForTesting();
  SignInGuard guard([]() -> Task<bool> {
    throw std::runtime_error("store broken");
    // Not reached, but the co_return makes the lambda a coroutine, so the throw happens inside the
    // task.
    co_return true;
  });
  EXPECT_EQ(test::runTask(guard.redirect("/home")), "/auth");
  LoginState::instance().resetForTesting();
}

TEST(Router, GoPushPopAndPushReplacement) {
  LoginState::instance().resetForTesting();
  LoginState::instance().setLoggedIn(true);
  auto guard = std::make_shared<SignInGuard>([]() -> Task<bool> { co_return true; });
  auto router = std::make_shared<Router>(table(), [guard](std::string l) { return guard->redirect(std::move(l)); });
  RecordingView view;
  router->setView(&view);

  test::runTask(router->go("/home"));
  // This task ends when its page is popped and yields the value given to pop, so waiting for it
  // here would never return.
  auto pushed = router->push("/master", std::string("babies"));
  test::runUntil([&] { return router->currentLocation() == "/master"; });
  EXPECT_EQ(router->locations(), (std::vector<std::string>{"/home", "/master"}));
  EXPECT_FALSE(pushed.done());
  router->pop(std::string("closed"));
  EXPECT_EQ(std::any_cast<std::string>(test::runTask(std::move(pushed))), "closed");

  test::runTask(router->pushReplacement("/changePassword"));
  EXPECT_EQ(router->locations(), std::vector<std::string>{"/changePassword"});
  router->pop();  // the last page stays
  EXPECT_EQ(router->currentLocation(), "/changePassword");

  test::runTask(router->go("/login"));  // signed in: redirected
  EXPECT_EQ(router->currentLocation(), "/home");
  EXPECT_EQ(view.shown.back(), "/home");
  LoginState::instance().resetForTesting();
}
