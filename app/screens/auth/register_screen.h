// The registration form, routes "/register" and "/account/register" (opened from the account page).
#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class RegisterViewModel;

std::unique_ptr<Gtk::Widget> makeRegisterScreen(bool fromAccount,
                                                std::shared_ptr<RegisterViewModel> viewModel = nullptr);

}  // namespace quilo
