// The root of the application's exception types. Everything derived from Exception is an expected
// failure that executeSafeAsync turns into a Result; anything else thrown is a programming error.
// The domain's own failures derive from it in model/exceptions.h.
#pragma once

#include <exception>
#include <string>

namespace quilo {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message = {}) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Reading a JSON document or record failed: not JSON, a missing member, a member of the wrong kind.
class FormatException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace quilo
