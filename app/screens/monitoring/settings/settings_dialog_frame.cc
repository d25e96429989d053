#include "screens/monitoring/settings/settings_dialog_frame.h"

#include "app_localizations.h"
#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "localization/localizations.h"

namespace quilo {

namespace {
constexpr double kReferenceWidth = 496;
constexpr double kReferenceHeight = 456;
}  // namespace

SettingsDialogFrame::SettingsDialogFrame(const std::string& title, int horizontalMargin, int closeGap)
    : close_(std::string(currentLocalizations().keyboard_toolbar_close())),
      closeIcon_([] { DialogHost::instance().closeTop(); }) {
  get_style_context()->add_class("monitoring-settings");
  set_size_request(static_cast<int>(std::min(456.0, w(456))), -1);
  const int side = static_cast<int>(w(horizontalMargin, kReferenceWidth));
  const int edge = static_cast<int>(h(40, kReferenceHeight));
  column_.set_margin_start(side);
  column_.set_margin_end(side);
  column_.set_margin_top(edge);
  column_.set_margin_bottom(edge);

  title_.set_text(title);
  title_.get_style_context()->add_class("title-24");
  title_.set_justify(Gtk::JUSTIFY_CENTER);
  title_.set_line_wrap(true);
  title_.set_max_width_chars(1);
  title_.set_hexpand(true);
  column_.pack_start(title_, Gtk::PACK_SHRINK);
  column_.pack_start(body_, Gtk::PACK_SHRINK);

  close_.get_style_context()->add_class("filled");
  close_.set_halign(Gtk::ALIGN_CENTER);
  close_.set_margin_top(static_cast<int>(h(closeGap, kReferenceHeight)));
  close_.signal_clicked().connect([] { DialogHost::instance().closeTop(); });
  column_.pack_start(close_, Gtk::PACK_SHRINK);

  // No scrolled window: GTK 3's asks its content for a height without the width, which makes
  // every wrapped text as tall as one word per line. The dialogs fit a window of 600 high.
  add(column_);
  add_overlay(closeIcon_);
}

void SettingsDialogFrame::gap(int size) {
  auto* space = Gtk::manage(new Gtk::Box());
  space->set_size_request(-1, static_cast<int>(h(size, kReferenceHeight)));
  body_.pack_start(*space, Gtk::PACK_SHRINK);
}

Task<void> openSettingDialog(std::unique_ptr<Gtk::Widget> dialog) {
  auto* raw = dialog.get();
  auto showing = DialogHost::instance().show(std::move(dialog), true);
  // The dialog box around the frame takes the frame's colour, corners included.
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  co_await showing;
}

}  // namespace quilo
