// Result<T>: a success holding a value, or a failure holding an exception (never empty).
// executeSafeAsync runs an asynchronous action and never lets anything escape it.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/exceptions.h"
#include "base/task.h"

namespace quilo {

struct Unit {
  bool operator==(const Unit&) const = default;
};

template <typename T = Unit>
class Result {
 public:
  static Result success(T value = T{}) { return Result(std::move(value)); }
  static Result failure(std::exception_ptr e) { return Result(std::move(e)); }

  bool isFailure() const { return std::holds_alternative<std::exception_ptr>(data_); }
  bool isSuccess() const { return !isFailure(); }
  const T& value() const& { return std::get<T>(data_); }
  T&& value() && { return std::get<T>(std::move(data_)); }
  std::exception_ptr exception() const { return isFailure() ? std::get<std::exception_ptr>(data_) : nullptr; }

  void rethrowIfFailure() const {
    if (isFailure()) std::rethrow_exception(exception());
  }
  [[noreturn]] void rethrowException() const { std::rethrow_exception(std::get<std::exception_ptr>(data_)); }

 private:
  explicit Result(T value) : data_(std::move(value)) {}
  explicit Result(std::exception_ptr e) : data_(std::move(e)) {}
  std::variant<T, std::exception_ptr> data_;
};

template <typename T>
Result<T> success(T value) {
  return Result<T>::success(std::move(value));
}
inline Result<Unit> success() { return Result<Unit>::success(); }

using OnFailure = std::function<void(std::exception_ptr)>;

namespace detail {
// Maps what was thrown: an Exception passes as it is, anything else becomes a plain
// Exception "Some error: <text>".
std::exception_ptr classifyThrown(std::exception_ptr thrown);

template <typename T>
struct TaskValue;
template <typename T>
struct TaskValue<Task<T>> {
  using type = T;
};
}  // namespace detail

// Runs `action` (a callable returning Task<T>) and turns its outcome into a Result.
template <typename Action, typename T = typename detail::TaskValue<std::invoke_result_t<Action>>::type>
Task<Result<std::conditional_t<std::is_void_v<T>, Unit, T>>> executeSafeAsync(Action action, OnFailure onFailure = {}) {
  using R = Result<std::conditional_t<std::is_void_v<T>, Unit, T>>;
  std::exception_ptr error;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await action();
      co_return R::success();
    } else {
      co_return R::success(co_await action());
    }
  } catch (...) {
    error = detail::classifyThrown(std::current_exception());
  }
  if (onFailure) {
    try {
      onFailure(error);
    } catch (...) {
    }
  }
  co_return R::failure(error);
}

}  // namespace quilo
