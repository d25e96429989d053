// The three-page introduction of a first start, route "/onboarding".
#pragma once

#include <gtkmm.h>

#include <memory>

namespace quilo {

class OnboardingViewmodel;

std::unique_ptr<Gtk::Widget> makeOnboardingScreen(std::shared_ptr<OnboardingViewmodel> viewModel = nullptr);

}  // namespace quilo
