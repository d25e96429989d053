// Path-based navigation: a route table, a stack of pages, the sign-in guard of the main router,
// go / push (awaitable result) / pop / pushReplacement. Pages are widgets made by the route's
// builder; the router knows no widget type beyond what its view shows.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.h"

namespace quilo {

// What a page receives: its path and the value attached to the navigation.
struct RouteArguments {
  std::string path;
  std::any extra;
};

// A page on the stack; `widget` is owned by the page (a Gtk::Widget* in the application).
struct Page {
  virtual ~Page() = default;
};

struct RouteDefinition {
  std::string path;
  std::function<std::unique_ptr<Page>(const RouteArguments&)> builder;
};

// Shows the top page of the stack.
class NavigatorView {
 public:
  virtual ~NavigatorView() = default;
  virtual void show(Page* page) = 0;
};

// Decides where a navigation may land: the location itself, or another one.
using RouteGuard = std::function<Task<std::string>(std::string location)>;

class Router : public std::enable_shared_from_this<Router> {
 public:
  Router(std::vector<RouteDefinition> routes, RouteGuard guard = {})
      : routes_(std::move(routes)), guard_(std::move(guard)) {}

  void setView(NavigatorView* view) { view_ = view; }
  // Replaces the route table (the main router's comes from the screens, set at start).
  void setRoutes(std::vector<RouteDefinition> routes) { routes_ = std::move(routes); }

  // Replaces the whole stack with the location.
  Task<void> go(std::string location, std::any extra = {});
  // Pushes a page; completes with the value it pops with (empty when it closes without one).
  Task<std::any> push(std::string location, std::any extra = {});
  // Closes the top page with an optional result. The last page stays.
  void pop(std::any result = {});
  Task<void> pushReplacement(std::string location, std::any extra = {});

  std::vector<std::string> locations() const;
  std::string currentLocation() const;
  bool canPop() const { return stack_.size() > 1; }

 private:
  struct Entry {
    std::string location;
    std::unique_ptr<Page> page;
    std::optional<Completer<std::any>> result;
  };
  Task<std::optional<Entry>> build(std::string location, std::any extra);
  void refresh();

  std::vector<RouteDefinition> routes_;
  RouteGuard guard_;
  NavigatorView* view_ = nullptr;
  std::vector<Entry> stack_;
};

// The sign-in guard of the main router. `storedUserExists` reads the stored user.
class SignInGuard {
 public:
  explicit SignInGuard(std::function<Task<bool>()> storedUserExists) : storedUserExists_(std::move(storedUserExists)) {}
  Task<std::string> redirect(std::string location);
  static bool isSignInScreen(const std::string& location);

 private:
  std::function<Task<bool>()> storedUserExists_;
};

}  // namespace quilo
