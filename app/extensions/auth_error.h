// Input validation errors of the sign-in forms, in the order the forms check them.
#pragma once

namespace quilo {

enum class AuthError { emailEmpty, emailInvalid, passwordShort, passwordLong, passwordNotMatch };

}  // namespace quilo
