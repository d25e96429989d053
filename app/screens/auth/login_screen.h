// The login form, routes "/login" and "/account/login" (opened from the account page).
#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class LoginViewModel;

std::unique_ptr<Gtk::Widget> makeLoginScreen(bool fromAccount, std::shared_ptr<LoginViewModel> viewModel = nullptr);

}  // namespace quilo
