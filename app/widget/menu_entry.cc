/*
 * Builds a pop-up menu item from an icon and a text, with child widgets managed by their
 * containers and the action run on activation.
 */
#include "widget/menu_entry.h"

#include "widget/svg_image.h"

namespace quilo {

Gtk::MenuItem* makeMenuEntry(std::string_view icon, const std::string& text, std::function<void()> action) {
  auto* item = Gtk::manage(new Gtk::MenuItem());
  auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 16));
  auto* image = Gtk::manage(new SvgImage(icon, 30, 30));
  image->set_size_request(30, 30);
  row->pack_start(*image, Gtk::PACK_SHRINK);
  row->pack_start(*Gtk::manage(new Gtk::Label(text)), Gtk::PACK_SHRINK);
  item->add(*row);
  item->set_size_request(-1, 48);
  // The text sits in a custom row, so the item is named explicitly for assistive technology.
  item->get_accessible()->set_name(text);
  item->signal_activate().connect(std::move(action));
  return item;
}

}  // namespace quilo
