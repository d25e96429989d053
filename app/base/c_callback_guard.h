// Guards for the places where a C library calls into C++ (libmosquitto, GLib sources and
// signals, GStreamer): an exception must never unwind through C frames. What escapes the body is
// reported ("Unhandled error in <where>: ...") and stops at the boundary.
//
// Header-only apart from the application's reporter, so that native plugins guard their own
// callbacks with guardCallbackWith and a reporter of theirs.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace quilo {

// Reports through the reporter set with setUnhandledErrorReporter (base/task.h).
void reportUnhandledError(const std::string& text);

// Runs `body`; on an exception gives its text to `report` and returns `fallback`.
template <typename Report, typename Result, typename Body>
Result guardCallbackWith(Report&& report, const char* where, Result fallback, Body&& body) noexcept {
  try {
    try {
      return std::forward<Body>(body)();
    } catch (const std::exception& e) {
      report(std::string("Unhandled error in ") + where + ": " + e.what());
    } catch (...) {
      report(std::string("Unhandled error in ") + where + ": unknown");
    }
  } catch (...) {
    // The reporter itself failed: nothing is left to tell.
  }
  return fallback;
}

// Runs `body`; on an exception reports it and gives `fallback`.
template <typename Result, typename Body>
Result guardCallback(const char* where, Result fallback, Body&& body) noexcept {
  return guardCallbackWith([](const std::string& text) { reportUnhandledError(text); }, where, std::move(fallback),
                           std::forward<Body>(body));
}

template <typename Body>
void guardCallback(const char* where, Body&& body) noexcept {
  guardCallback(where, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

}  // namespace quilo
