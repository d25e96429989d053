// The text of one form field with its live validation: the first change never reports an empty
// field (it was not touched yet); later changes and a submit do.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/observable.h"
#include "extensions/auth_error.h"

namespace quilo {

class ValidatedText {
 public:
  // Gives the error of a text; the flag says whether an empty text is allowed.
  using Validator = std::function<std::optional<AuthError>(const std::string&, bool)>;

  explicit ValidatedText(Validator validator) : validator_(std::move(validator)) {}

  const std::string& text() const { return text_; }
  const Observable<std::optional<AuthError>>& error() const { return error_; }

  void change(std::string text) {
    text_ = std::move(text);
    error_.set(validator_(text_, !touched_));
    touched_ = true;
  }

  // Validates with empty not allowed and publishes the result; true when valid.
  bool validateForSubmit() {
    const auto error = validator_(text_, false);
    error_.set(error);
    return !error;
  }

  void close() { error_.close(); }

 private:
  Validator validator_;
  std::string text_;
  bool touched_ = false;
  Observable<std::optional<AuthError>> error_;
};

}  // namespace quilo
