/*
 * Keeps a stack of pages and shows its top through the view. Opening a page first awaits build,
 * which asks the guard, matches the route table and makes the page. The stack changes only after
 * that, so a location without a route leaves it as it was. The view is then refreshed before the
 * pushes of closed pages complete. The sign-in guard answers from the shared login state, which it
 * fills from the stored user.
 */
#include "navigation/router.h"

#include "navigation/routes.h"
#include "service/logger/logger.h"
#include "usecase/login_state.h"

namespace quilo {

Task<std::optional<Router::Entry>> Router::build(std::string location, std::any extra) {
  // Keeps the router alive while the coroutine is suspended; this requires a router owned by a
  // shared_ptr.
  auto self = shared_from_this();
  if (guard_) {
    auto guarding = guard_(location);
    location = co_await guarding;
  }
  // Matching ignores the query: "/login?x=1" finds the "/login" route, while the builder still
  // receives the full text. A location changed by the guard is not guarded again.
  const auto path = location.substr(0, location.find('?'));
  for (const auto& route : routes_) {
    if (route.path == path) {
      Entry entry{location, route.builder(RouteArguments{location, std::move(extra)}), std::nullopt};
      co_return std::optional<Entry>(std::move(entry));
    }
  }
  co_return std::nullopt;
}

void Router::refresh() {
  if (stack_.empty()) return;
  Logger::debug(LogType::flow, "Route: " + stack_.back().location);
  if (view_) view_->show(stack_.back().page.get());
}

Task<void> Router::go(std::string location, std::any extra) {
  auto self = shared_from_this();
  auto building = build(std::move(location), std::move(extra));
  auto entry = co_await building;
  if (!entry) co_return;
  // The old pages must outlive refresh, because the view may still hold their widgets until it
  // shows the new page.
  auto old = std::move(stack_);
  stack_.clear();
  stack_.push_back(std::move(*entry));
  refresh();
  for (auto& e : old) {
    if (e.result) e.result->complete(std::any());
  }
}

Task<std::any> Router::push(std::string location, std::any extra) {
  auto self = shared_from_this();
  auto building = build(std::move(location), std::move(extra));
  auto entry = co_await building;
  if (!entry) co_return std::any();
  Completer<std::any> done;
  entry->result = done;
  stack_.push_back(std::move(*entry));
  refresh();
  auto waiting = done.task();
  co_return co_await waiting;
}

void Router::pop(std::any result) {
  if (stack_.size() <= 1) return;
  Entry top = std::move(stack_.back());
  stack_.pop_back();
  refresh();
  // Completed last, so the page below is already on top and shown when the waiting push gets its
  // result.
  if (top.result) top.result->complete(std::move(result));
}

Task<void> Router::pushReplacement(std::string location, std::any extra) {
  auto self = shared_from_this();
  auto building = build(std::move(location), std::move(extra));
  auto entry = co_await building;
  if (!entry) co_return;
  // On an empty stack nothing is replaced and this acts as a first page. Otherwise the push
  // waiting on the replaced page ends with an empty value.
  std::optional<Entry> replaced;
  if (!stack_.empty()) {
    replaced = std::move(stack_.back());
    stack_.pop_back();
  }
  stack_.push_back(std::move(*entry));
  refresh();
  if (replaced && replaced->result) replaced->result->complete(std::any());
}

std::vector<std::string> Router::locations() const {
  std::vector<std::string> out;
  for (const auto& e : stack_) out.push_back(e.location);
  return out;
}

std::string Router::currentLocation() const { return stack_.empty() ? std::string() : stack_.back().location; }

// Compares whole strings, so the caller must cut off the query first.
bool SignInGuard::isSignInScreen(const std::string& location) {
  static const char* kScreens[] = {routes::kAuth,     routes::kOnboarding,   routes::kPairOptions,
                                   routes::kLogin,    routes::kRegister,     routes::kConsumer,
                                   routes::kProducer, routes::kResetPassword};
  for (const char* s : kScreens) {
    if (location == s) return true;
  }
  return false;
}

Task<std::string> SignInGuard::redirect(std::string location) {
  const auto path = location.substr(0, location.find('?'));
  if (path == routes::kLogs) co_return location;
  bool stored = false;
  try {
    auto reading = storedUserExists_();
    stored = co_await reading;
  } catch (...) {
    stored = false;  // a failed read counts as signed out
  }
  auto& state = LoginState::instance();
  // The stored answer fills only an unset state; once set, later reads do not overwrite it.
  if (!state.isSet()) state.setLoggedIn(stored);
  if (path == routes::kSplash) co_return location;
  const bool loggedIn = state.loggedIn().value().value_or(false);
  const bool signIn = isSignInScreen(path);
  // Signed out, "/home" becomes "/auth"; signed in, "/login" becomes "/home". Signed out,
  // "/login?x=1" passes with its query intact.
  if (!loggedIn && !signIn) co_return routes::kAuth;
  if (loggedIn && signIn) co_return routes::kHome;
  co_return location;
}

}  // namespace quilo
