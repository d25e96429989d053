/*
 * Configures an icon button as a dialog's close control, using one localized text for both tooltip
 * and accessible name, and adds a variant that only changes the tint.
 */
#include "widget/dialog_close_button.h"

#include <string>

#include "app_localizations.h"
#include "localization/localizations.h"
#include "style/app_colors.h"

namespace quilo {

namespace {
constexpr std::string_view kCloseIcon = "assets/images/close_button.svg";
constexpr int kIconSize = 24;
constexpr int kEdgeGap = 10;
}  // namespace

DialogCloseButton::DialogCloseButton(std::function<void()> action)
    : IconButton(kCloseIcon, kIconSize, std::string(currentLocalizations().keyboard_toolbar_close()),
                 std::move(action)) {
  set_tooltip_text(std::string(currentLocalizations().keyboard_toolbar_close()));
  // The alignments keep the button at its own size in the corner instead of filling the overlay;
  // the margins below then count from those edges.
  set_halign(Gtk::ALIGN_END);
  set_valign(Gtk::ALIGN_START);
  set_margin_top(kEdgeGap);
  set_margin_end(kEdgeGap);
}

SettingsDialogCloseButton::SettingsDialogCloseButton(std::function<void()> action)
    : DialogCloseButton(std::move(action)) {
  setTint(AppColors::white.rgba());
}

}  // namespace quilo
