// A GLib main-loop source owned by one object: removed when the owner drops or replaces it.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "base/c_callback_guard.h"

namespace quilo {

namespace detail {
struct Later {
  const char* where;
  std::function<void()> fn;
};
}  // namespace detail

class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) {
      remove();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { remove(); }

  void remove() {
    if (id_ != 0) g_source_remove(std::exchange(id_, 0));
  }
  // The source ended by itself (its callback returned G_SOURCE_REMOVE): forgets the id unremoved.
  void release() { id_ = 0; }
  bool active() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// Calls `tick` every `period` on the main loop until the returned handle goes.
inline SourceId startPeriodicTimer(std::chrono::milliseconds period, std::function<void()> tick) {
  auto* fn = new std::function<void()>(std::move(tick));
  const guint id = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(period.count()),
      [](gpointer data) -> gboolean {
        guardCallback("a periodic timer", [&] { (*static_cast<std::function<void()>*>(data))(); });
        return G_SOURCE_CONTINUE;
      },
      fn, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return SourceId(id);
}

// Runs `fn` once on the main loop, later; safe to call from any thread. An exception from `fn`
// is reported as a GLib warning naming `where`: nothing may unwind into the main loop.
inline void invokeLater(const char* where, std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        const char* where = static_cast<detail::Later*>(data)->where;
        guardCallbackWith([](const std::string& text) { g_warning("%s", text.c_str()); }, where, 0,
                          [&] { return (static_cast<detail::Later*>(data)->fn(), 0); });
        return G_SOURCE_REMOVE;
      },
      new detail::Later{where, std::move(fn)}, [](gpointer data) { delete static_cast<detail::Later*>(data); });
}

}  // namespace quilo
