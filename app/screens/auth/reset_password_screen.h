// The password reset form, route "/resetPassword".
#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class ResetPasswordViewModel;

std::unique_ptr<Gtk::Widget> makeResetPasswordScreen(std::shared_ptr<ResetPasswordViewModel> viewModel = nullptr);

}  // namespace quilo
