// SingleFlight<T>: one run of an asynchronous operation shared by everyone who asks while it
// runs. The first caller starts it; later callers wait for the same outcome (value or
// exception). Once it has finished, the next caller starts a new run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/task.h"

namespace quilo {

template <typename T>
class SingleFlight {
 public:
  // Joins the run in progress, or starts one with `start`. Waiters resume on the main loop.
  Task<T> join(std::function<Task<T>()> start) {
    auto waiters = waiters_;
    Completer<T> waiter;
    auto waiting = waiter.task();
    const bool first = waiters->empty();
    waiters->push_back(waiter);
    if (first) spawn(run(waiters, start()));
    co_return co_await waiting;
  }

  bool running() const { return !waiters_->empty(); }

 private:
  using Waiters = std::vector<Completer<T>>;

  static Task<void> run(std::shared_ptr<Waiters> waiters, Task<T> work) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(co_await work);
    } catch (...) {
      error = std::current_exception();
    }
    // Taken before completing: a waiter that resumes and joins again starts a fresh run.
    const auto done = std::exchange(*waiters, {});
    for (const auto& waiter : done) {
      if (error) {
        waiter.completeError(error);
      } else {
        waiter.complete(*value);
      }
    }
  }

  // Shared with the run, so that the run may outlive its owner.
  std::shared_ptr<Waiters> waiters_ = std::make_shared<Waiters>();
};

}  // namespace quilo
