// Guards for the places where a C library calls into C++ (libmosquitto, GLib sources and
// signals, GStreamer): an exception must never unwind through C frames. What escapes the body is
// reported ("Unhandled error in <where>: ...") and stops at the boundary.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quilo {

// Reports through the reporter set with setUnhandledErrorReporter (base/task.h).
void reportUnhandledError(const std::string& text);

// Runs `body`; on an exception reports it and gives `fallback`.
template <typename Result, typename Body>
Result guardCallback(const char* where, Result fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const std::exception& e) {
    reportUnhandledError(std::string("Unhandled error in ") + where + ": " + e.what());
  } catch (...) {
    reportUnhandledError(std::string("Unhandled error in ") + where + ": unknown");
  }
  return fallback;
}

template <typename Body>
void guardCallback(const char* where, Body&& body) noexcept {
  guardCallback(where, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace quilo
