// The shared error handler's decision: what the user reads and what the dialog's button does.
// The dialog itself is drawn by the screens.
#pragma once

#include <exception>
#include <string>

namespace quilo {

class AppLocalizations;

enum class ErrorButtonAction {
  close,                 // the button only closes the dialog
  cleanDataAndGoToAuth,  // close, run clean data, then replace the screen with "/auth"
};

struct ErrorHandling {
  std::string message;
  ErrorButtonAction action = ErrorButtonAction::close;
};

// Logs "handleError: <error>" and decides; a device the backend no longer knows makes this
// parent station forget its stored device id at once.
ErrorHandling decideErrorHandling(std::exception_ptr error, const AppLocalizations& texts);

// The text form of a failure, for logs.
std::string errorText(std::exception_ptr error);

// A failure the view-models pass on as it is (the no-connection text) rather than as their own kind.
bool isNoInternet(std::exception_ptr error);

// The failure to show: a lost connection as it is, anything else as `Fallback`.
template <typename Fallback>
std::exception_ptr noInternetOr(std::exception_ptr error) {
  return isNoInternet(error) ? error : std::make_exception_ptr(Fallback());
}

}  // namespace quilo
