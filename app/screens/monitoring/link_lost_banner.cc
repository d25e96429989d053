/*
 * Builds a hidden alert row with a text and a button, and fills and shows it when showFor() gets
 * names. The button only calls the given function; hiding the row takes a later showFor() with an
 * empty list.
 */
#include "screens/monitoring/link_lost_banner.h"

#include "app_localizations.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"

namespace quilo {

LinkLostBanner::LinkLostBanner(std::function<void()> acknowledge)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16),
      acknowledge_(std::string(currentLocalizations().link_lost_acknowledge())) {
  get_style_context()->add_class("link-lost-banner");
  get_accessible()->set_role(Atk::ROLE_ALERT);
  text_.set_xalign(0.0f);
  text_.set_line_wrap(true);
  text_.get_style_context()->add_class("text-16");
  acknowledge_.get_style_context()->add_class("filled");
  acknowledge_.set_valign(Gtk::ALIGN_CENTER);
  acknowledge_.get_accessible()->set_name(std::string(currentLocalizations().link_lost_acknowledge()));
  acknowledge_.signal_clicked().connect([acknowledge = std::move(acknowledge)] { acknowledge(); });
  pack_start(text_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(acknowledge_, Gtk::PACK_SHRINK);
  // Keeps a show_all() on the parent from revealing the banner with no text; for the same reason
  // showFor() shows the children one by one.
  set_no_show_all(true);
}

void LinkLostBanner::showFor(const std::vector<std::string>& names) {
  if (names.empty()) {
    hide();
    return;
  }
  std::string joined;
  // Puts the separator before every name but the first: "A" and "B" become "A, B".
  for (const auto& name : names) joined += (joined.empty() ? "" : ", ") + name;
  const auto text = formatStringWithOneArgument(std::string(currentLocalizations().link_lost_banner()), joined);
  text_.set_text(text);
  get_accessible()->set_name(text);
  text_.show();
  acknowledge_.show();
  show();
}

}  // namespace quilo
