// The introduction's pages: a picture, a title and a text; the last one lists the benefits.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/observable.h"
#include "widget/svg_image.h"

namespace quilo {

class AppLocalizations;

class OnboardingPage : public Gtk::Box {
 public:
  OnboardingPage(std::string_view picture, const std::string& title, bool boldTitle);
  // The text under the title; or, on the last page, the benefits.
  void setText(const std::string& text, bool oneLine);
  void setBenefits(const AppLocalizations& texts);

 private:
  SvgImage picture_;
  Gtk::Label title_;
  Gtk::Label text_;
  Gtk::Box columns_{Gtk::ORIENTATION_HORIZONTAL, 46};
  Gtk::Box left_{Gtk::ORIENTATION_VERTICAL, 0};
  Gtk::Box right_{Gtk::ORIENTATION_VERTICAL, 0};
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
  Subscription windowSize_;
};

}  // namespace quilo
