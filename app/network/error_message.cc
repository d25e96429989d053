/*
 * Picks the message in two steps: the stored exception is thrown again so that catch clauses can
 * sort it by type into a localization key, then the key is looked up in the given texts. The
 * clauses are tried from top to bottom, and a failure that none of them maps gets the default key
 * at the end.
 */
#include "network/error_message.h"

#include "app_localizations.h"
#include "model/exceptions.h"
#include "network/api_error_code.h"

namespace quilo {

std::string_view errorMessageKey(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const BaseException& e) {
    if (e.errorResponse()) {
      return api_error_code::messageKey(api_error_code::fromValue(e.errorResponse()->errorCode));
    }
    // A BaseException without an error response ends here or drops to the default key, because the
    // later clauses of the same try are not tried.
    if (dynamic_cast<const ChangePasswordException*>(&e)) return "apiErrorCode_49";
  } catch (const ResetPasswordError&) {
    return "apiErrorCode_39";
  } catch (const RegisterError&) {
    return "apiErrorCode_5";
  } catch (const LoginError&) {
    return "apiErrorCode_6";
  } catch (const HelpdeskEmptyMessageException&) {
    return "feedback_empty_message";
  } catch (const HelpdeskInvalidEmailException&) {
    return "email_wrong_format";
  } catch (const HelpdeskEmptyEmailException&) {
    return "email_cannot_be_empty";
  } catch (const SubjectHasNoPhotoException&) {
    return "child_missing_custom_data";
  } catch (const SubjectHasNoNameException&) {
    return "child_missing_name";
  } catch (const UnauthorizedException&) {
    return "inactivity_notification";
  } catch (const NoInternetException&) {
    return "error_no_connection";
  } catch (...) {
  }
  return "apiErrorCode_8";
}

std::string errorMessage(std::exception_ptr error, const AppLocalizations& texts) {
  auto key = errorMessageKey(error);
  return key.empty() ? std::string() : std::string(texts.byKey(key));
}

}  // namespace quilo
