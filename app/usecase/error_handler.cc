/*
 * Classifies a stored exception by rethrowing it and seeing which catch clause matches. That
 * yields a yes or no for a lost connection, a short text for logs, or a message with a button
 * action for the user.
 */
#include "usecase/error_handler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "base/service_registry.h"
#include "helper/logger.h"
#include "model/exceptions.h"
#include "network/api_error_code.h"
#include "network/error_message.h"
#include "repository/device_repository.h"

namespace quilo {

bool isNoInternet(std::exception_ptr error) {
  try {
    // A null pointer gives false; rethrowing null would be undefined behaviour.
    if (error) std::rethrow_exception(error);
  } catch (const NoInternetException&) {
    return true;
  } catch (...) {
  }
  return false;
}

// The pointer must not be null.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // The exception's kind, then its message when it has one.
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string text = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    // Keeps what follows the last "::", so "a::b::Kind" becomes "Kind".
    if (const auto pos = text.rfind("::"); pos != std::string::npos) text = text.substr(pos + 2);
    if (*e.what()) text += ": " + std::string(e.what());
    return text;
  } catch (...) {
    return "unknown error";
  }
}

ErrorHandling decideErrorHandling(std::exception_ptr error, const AppLocalizations& texts) {
  helper::Logger::error(LogType::error, "handleError: " + errorText(error));
  // The message is settled here; the catch clauses below change only the action, which stays
  // `close` unless a clause sets it.
  ErrorHandling handling{errorMessage(error, texts), ErrorButtonAction::close};
  try {
    std::rethrow_exception(error);
  } catch (const NoGroupIdFoundException&) {
    handling.action = ErrorButtonAction::cleanDataAndGoToAuth;
  } catch (const UnauthorizedException&) {
    handling.action = ErrorButtonAction::cleanDataAndGoToAuth;
  } catch (const NotFoundException& e) {
    // The error response can be absent, so it is tested before its code is read. Other not-found
    // errors leave the device id alone.
    if (e.errorResponse() &&
        api_error_code::fromValue(e.errorResponse()->errorCode) == ApiErrorCode::deviceDoesNotExist) {
      if (auto devices = getIfRegistered<DeviceRepository>()) devices->cleanDeviceId();
    }
  } catch (...) {
  }
  return handling;
}

}  // namespace quilo
