/*
 * Ties coroutines to the GLib main loop. Each awaiter passes a pointer as callback data, either
 * the coroutine's frame address or the awaiter itself, and the callback uses it to resume the
 * coroutine. Detached tasks run in a wrapper coroutine that catches what escapes and hands the
 * text to one process-wide reporter, or to stderr while none is set.
 */
#include "base/task.h"

#include <cstdio>
#include <string>
#include <utility>

#include "base/c_callback_guard.h"
#include "base/gobject_ptr.h"

namespace quilo {

namespace {
std::function<void(const std::string&)>& unhandledErrorReporter() {
  static std::function<void(const std::string&)> reporter;
  return reporter;
}

void reportUnhandled(const std::string& text) {
  if (const auto& reporter = unhandledErrorReporter()) {
    reporter(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

Task<void> runDetached(Task<void> task) {
  try {
    co_await task;
  } catch (const std::exception& e) {
    reportUnhandled(std::string("Unhandled error in background task: ") + e.what());
  } catch (...) {
    reportUnhandled("Unhandled error in background task: unknown");
  }
}

gboolean resumeHandle(gpointer p) {
  std::coroutine_handle<>::from_address(p).resume();
  return G_SOURCE_REMOVE;
}
}  // namespace

void setUnhandledErrorReporter(std::function<void(const std::string&)> reporter) {
  unhandledErrorReporter() = std::move(reporter);
}

void reportUnhandledError(const std::string& text) { reportUnhandled(text); }

void spawn(Task<void> task) {
  if (!task.valid()) return;
  (void)runDetached(std::move(task));
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> h) {
  // A negative delay would wrap to a huge unsigned interval in the cast, so -5 ms becomes 0.
  auto ms = delay.count() < 0 ? 0 : delay.count();
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), resumeHandle, h.address(), nullptr);
}

void YieldAwaiter::await_suspend(std::coroutine_handle<> h) {
  g_idle_add_full(G_PRIORITY_DEFAULT, resumeHandle, h.address(), nullptr);
}

void GioAwaiter::await_suspend(std::coroutine_handle<> h) {
  handle_ = h;
  start_(&GioAwaiter::onReady, this);
}

void GioAwaiter::onReady(GObject*, GAsyncResult* res, gpointer self) {
  auto* awaiter = static_cast<GioAwaiter*>(self);
  // GIO lends the result only for this callback, so a reference is taken for the finish call.
  // Resuming comes last, as the coroutine may end and destroy this awaiter with its frame.
  awaiter->result_ = GObjectPtr<GAsyncResult>(G_ASYNC_RESULT(g_object_ref(res)));
  awaiter->handle_.resume();
}

}  // namespace quilo
