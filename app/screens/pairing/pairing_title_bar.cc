/*
 * Puts a single white-tinted back button into a horizontal bar, gives it a text from the current
 * localizations, and hands the caller's callback straight to it.
 */
#include "screens/pairing/pairing_title_bar.h"

#include "localization/localizations.h"
#include "style/app_colors.h"

namespace quilo {

PairingTitleBar::PairingTitleBar(std::function<void()> onBack)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0),
      back_("assets/images/ic_arrow_back.svg", 24, std::string(currentLocalizations().general_back()),
            std::move(onBack)) {
  get_style_context()->add_class("pairing-title-bar");
  back_.setTint(AppColors::white.rgba());
  pack_start(back_, Gtk::PACK_SHRINK);
}

}  // namespace quilo
