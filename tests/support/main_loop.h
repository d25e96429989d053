// Runs the GLib main loop until a condition holds or a deadline passes.
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

#include "base/task.h"

namespace quilo::test {

// Iterates the default main context until `done()` is true; false when the deadline passed.
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const gint64 end = g_get_monotonic_time() + deadline.count() * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    // Wake at least every 10 ms to re-check the deadline.
    bool fired = false;
    guint wake = g_timeout_add(
        10,
        [](gpointer flag) -> gboolean {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &fired);
    g_main_context_iteration(nullptr, TRUE);
    if (!fired) g_source_remove(wake);
  }
  return true;
}

// Runs the loop until `task` finishes and returns its result (rethrows what it raised).
template <typename T>
T runTask(Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  if (!runUntil([&] { return task.done(); }, deadline)) throw std::runtime_error("task did not finish in time");
  return task.result();
}

}  // namespace quilo::test
