// The account page of the settings dialog, route "/settings/account", and the screens it opens:
// the password change (main and settings router "/changePassword") and the e-mail verification.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>

#include "base/task.h"

namespace quilo {

class AccountScreenViewModel;
class ChangePasswordViewModel;
class EmailVerificationViewModel;
class Router;

std::unique_ptr<Gtk::Widget> makeAccountScreen(std::shared_ptr<AccountScreenViewModel> viewModel = nullptr);

// `router`: the one the screen was pushed on, popped when the change is done.
std::unique_ptr<Gtk::Widget> makeChangePasswordScreen(std::shared_ptr<Router> router,
                                                      std::shared_ptr<ChangePasswordViewModel> viewModel = nullptr);

// Completes when the dialog closes.
Task<void> showEmailVerificationDialog(std::string email,
                                       std::shared_ptr<EmailVerificationViewModel> viewModel = nullptr);

}  // namespace quilo
