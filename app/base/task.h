// Task<T>: an eager C++20 coroutine whose continuations run on the GLib main loop.
//
// - A task starts running as soon as it is called (no one has to await it) and runs until its
//   first suspension; everything it awaits resumes it from a main-loop callback.
// - Awaiting a finished task continues at once; awaiting a running one resumes the awaiter when
//   the task finishes (symmetric transfer, no extra loop iteration).
// - The coroutine frame frees itself when it finishes. Dropping the Task object detaches it: the
//   work goes on, its result is dropped. A detached task that throws loses the exception; use
//   spawn() for fire-and-forget work so that escapes are reported.
// - GCC 12 destroys twice an aggregate temporary (a lambda closure, a brace-initialised struct)
//   that is passed as an argument inside a co_await expression. Name such values first:
//     auto work = [self]() -> Task<int> { ... };   auto task = executeSafeAsync(work);
//     co_return co_await task;
// - One awaiter per task. Objects whose member coroutines may outlive their caller keep
//   themselves alive with shared_from_this() for the coroutine's duration.
#pragma once

#include <gio/gio.h>

#include <cassert>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace quilo {

template <typename T = void>
class Task;

namespace detail {

template <typename T>
struct TaskState {
  std::optional<T> value;
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  bool done = false;

  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct TaskState<void> {
  std::exception_ptr error;
  std::coroutine_handle<> continuation;
  bool done = false;

  void take() {
    if (error) std::rethrow_exception(error);
  }
};

template <typename T>
struct PromiseBase {
  std::shared_ptr<TaskState<T>> state = std::make_shared<TaskState<T>>();

  std::suspend_never initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      auto state = self.promise().state;  // keep the state past the frame
      state->done = true;
      auto next = std::exchange(state->continuation, nullptr);
      self.destroy();
      return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { state->error = std::current_exception(); }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase<T> {
    Task get_return_object() { return Task(this->state); }
    template <typename U>
    void return_value(U&& v) {
      this->state->value.emplace(std::forward<U>(v));
    }
  };

  Task() = default;
  bool done() const { return state_ && state_->done; }
  bool valid() const { return state_ != nullptr; }

  // The result of a finished task; rethrows what it raised.
  T result() {
    assert(done());
    return state_->take();
  }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> awaiter) noexcept {
    assert(!state_->continuation && "a task has one awaiter");
    state_->continuation = awaiter;
  }
  T await_resume() { return state_->take(); }

 private:
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}
  std::shared_ptr<detail::TaskState<T>> state_;
};

template <>
struct Task<void>::promise_type : detail::PromiseBase<void> {
  Task get_return_object() { return Task(this->state); }
  void return_void() {}
};

// Runs a task to its end without awaiting it; reports an exception that escapes it.
void spawn(Task<void> task);

// Where spawn reports an escaped exception ("Unhandled error in background task: ..."). Base
// knows no logger: the application hands its own at start; until then the text goes to stderr.
void setUnhandledErrorReporter(std::function<void(const std::string&)> reporter);

// Suspends the awaiting coroutine for `delay`; it resumes from a main-loop timer.
struct SleepAwaiter {
  std::chrono::milliseconds delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};
inline SleepAwaiter sleepFor(std::chrono::milliseconds delay) { return {delay}; }

// Resumes the awaiting coroutine from the next main-loop iteration (lets pending events run).
struct YieldAwaiter {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  void await_resume() const noexcept {}
};
inline YieldAwaiter yieldToLoop() { return {}; }

// Holds a GAsyncResult for the matching *_finish call.
struct GAsyncResultRef {
  GAsyncResult* get() const { return result.get(); }
  std::shared_ptr<GAsyncResult> result;
};

// Awaits a GIO-style asynchronous call: `start(callback, user_data)` must begin the call with
// the given callback and data. The result is passed back for the *_finish function:
//   auto r = co_await gioAsync([&](auto cb, auto data) { g_file_read_async(f, 0, nullptr, cb, data); });
//   GFileInputStream* in = g_file_read_finish(f, r.get(), &error);
class GioAwaiter {
 public:
  using Start = std::function<void(GAsyncReadyCallback, gpointer)>;
  explicit GioAwaiter(Start start) : start_(std::move(start)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h);
  GAsyncResultRef await_resume() { return {std::move(result_)}; }

 private:
  static void onReady(GObject*, GAsyncResult* res, gpointer self);
  Start start_;
  std::coroutine_handle<> handle_;
  std::shared_ptr<GAsyncResult> result_;
};
inline GioAwaiter gioAsync(GioAwaiter::Start start) { return GioAwaiter(std::move(start)); }

// A result that some callback will deliver later (an engine promise, a user's answer).
// complete() may be called from any thread: the awaiting coroutine resumes on the main loop.
// Completing twice keeps the first value.
template <typename T>
class Completer {
 public:
  Completer() : shared_(std::make_shared<Shared>()) {}

  void complete(T value) const { finish(std::move(value), nullptr); }
  void completeError(std::exception_ptr e) const { finish(std::nullopt, std::move(e)); }

  Task<T> task() const {
    auto shared = shared_;
    Awaiter awaiter{shared.get()};  // a named awaiter: GCC 12 may destroy co_await temporaries twice
    co_await awaiter;
    if (shared->error) std::rethrow_exception(shared->error);
    co_return std::move(*shared->value);
  }

 private:
  struct Shared {
    GMutex mutex;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    bool done = false;
    Shared() { g_mutex_init(&mutex); }
    ~Shared() { g_mutex_clear(&mutex); }
  };
  struct Awaiter {
    Shared* s;
    bool await_ready() {
      g_mutex_lock(&s->mutex);
      bool done = s->done;
      g_mutex_unlock(&s->mutex);
      return done;
    }
    bool await_suspend(std::coroutine_handle<> h) {
      g_mutex_lock(&s->mutex);
      bool suspend = !s->done;
      if (suspend) s->waiter = h;
      g_mutex_unlock(&s->mutex);
      return suspend;
    }
    void await_resume() {}
  };

  void finish(std::optional<T> value, std::exception_ptr error) const {
    g_mutex_lock(&shared_->mutex);
    if (shared_->done) {
      g_mutex_unlock(&shared_->mutex);
      return;
    }
    shared_->done = true;
    shared_->value = std::move(value);
    shared_->error = std::move(error);
    auto waiter = std::exchange(shared_->waiter, nullptr);
    g_mutex_unlock(&shared_->mutex);
    if (waiter) resumeOnLoop(waiter);
  }
  // Always through an idle source: g_main_context_invoke would run the coroutine on the calling
  // thread whenever the main thread is between loop iterations.
  static void resumeOnLoop(std::coroutine_handle<> h) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          std::coroutine_handle<>::from_address(p).resume();
          return G_SOURCE_REMOVE;
        },
        h.address(), nullptr);
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace quilo
