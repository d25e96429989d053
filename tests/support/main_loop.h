// Runs the GLib main loop until a condition holds or a deadline passes.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "base/task.h"
#include "support/test_hooks.h"

namespace quilo::test {

// Iterates the default main context until `done()` is true; false when the deadline passed, or
// at once (with a failure of the test) when a helper process the test relies on died.
// How many times slower than a plain build this one runs (QUILO_TEST_SLOWDOWN, a whole number, 1
// when unset), for the program's own time limits that a test sets: the sanitized suite records a
// whole stack for every allocation, which makes a TLS handshake take seconds.
inline int slowdown() {
  static const int factor = [] {
    const char* text = std::getenv("QUILO_TEST_SLOWDOWN");
    const int value = text ? std::atoi(text) : 1;
    return value > 0 ? value : 1;
  }();
  return factor;
}

inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
  const gint64 end = g_get_monotonic_time() + deadline.count() * 1000;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    if (auto death = HelperWatch::deadHelper(); !death.empty()) {
      if (testHooks().fail) testHooks().fail(death);
      return false;
    }
    // Wake at least every 10 ms to re-check the deadline. The source is destroyed on every
    // way out of this block, so it never outlives the iteration it was made for.
    struct Wake {
      GSource* source = g_timeout_source_new(10);
      Wake() {
        g_source_set_callback(
            source, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
        g_source_attach(source, nullptr);
      }
      ~Wake() {
        g_source_destroy(source);
        g_source_unref(source);
      }
    } wake;
    g_main_context_iteration(nullptr, TRUE);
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
