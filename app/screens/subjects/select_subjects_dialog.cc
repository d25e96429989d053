/*
 * Puts the babies page, in selection mode, inside a sized box, hands that box to the dialog host
 * and suspends until it closes. The page's start and close callbacks both close the top dialog;
 * the start one first stores the chosen identifiers, which the coroutine then returns.
 */
#include "screens/subjects/select_subjects_dialog.h"

#include <gtkmm.h>

#include <memory>

#include "dialogs/dialog_host.h"
#include "extensions/int_extensions.h"
#include "screens/subjects/subjects_screen.h"

namespace quilo {

Task<std::optional<std::vector<std::string>>> showSelectSubjectsDialog(std::vector<std::string> initialSelectedIds) {
  // Shared between this coroutine and the page's start callback. It stays empty unless that
  // callback runs, so any other way of closing returns no value.
  auto chosen = std::make_shared<std::optional<std::vector<std::string>>>();
  SubjectsScreenOptions options;
  options.selectionMode = true;
  options.initialSelectedIds = std::move(initialSelectedIds);
  options.onMonitor = [chosen](std::vector<std::string> ids) {
    *chosen = std::move(ids);
    DialogHost::instance().closeTop();
  };
  options.onClose = [] { DialogHost::instance().closeTop(); };
  auto host = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  host->set_size_request(static_cast<int>(w(664)), static_cast<int>(h(500)));
  host->get_style_context()->add_class("settings-dialog");
  host->pack_start(*Gtk::manage(makeSubjectsScreen(std::move(options)).release()), Gtk::PACK_EXPAND_WIDGET);
  auto* raw = host.get();
  // Not closed by a click outside: its close control and the start button close it.
  auto showing = DialogHost::instance().show(std::move(host), false);
  // The dialog takes the page's colour, corners included.
  if (raw->get_parent()) raw->get_parent()->get_style_context()->add_class("primary");
  co_await showing;
  co_return *chosen;
}

}  // namespace quilo
