/*
 * Lays out a horizontal bar with the back control first, the title taking the spare width and
 * actions packed from the end. It also builds two buttons that differ in their style class and
 * relief.
 */
#include "widget/title_bar.h"

namespace quilo {

namespace {
constexpr std::string_view kBackIcon = "assets/images/ic_arrow_back.svg";
}

TitleBar::TitleBar(const std::string& backName, std::function<void()> back, const std::string& title)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), back_(kBackIcon, 24, backName, back) {
  get_style_context()->add_class("title-bar");
  set_size_request(-1, 56);
  // back_ is constructed even when the callback is empty; packing it is what puts it in the bar.
  if (back) pack_start(back_, Gtk::PACK_SHRINK);
  title_.set_text(title);
  title_.get_style_context()->add_class("title-20");
  title_.set_ellipsize(Pango::ELLIPSIZE_END);
  title_.set_xalign(0.0f);
  pack_start(title_, Gtk::PACK_EXPAND_WIDGET);
}

void TitleBar::addAction(Gtk::Widget& action) {
  action.set_valign(Gtk::ALIGN_CENTER);
  // Packing runs from the end inwards, so the first action added stands outermost.
  pack_end(action, Gtk::PACK_SHRINK);
}

TextButton::TextButton(const std::string& text, std::function<void()> onClick) : Gtk::Button(text) {
  get_style_context()->add_class("text");
  set_relief(Gtk::RELIEF_NONE);
  get_accessible()->set_name(text);
  signal_clicked().connect(std::move(onClick));
}

FilledButton::FilledButton(const std::string& text, std::function<void()> onClick) : Gtk::Button(text) {
  get_style_context()->add_class("filled");
  get_accessible()->set_name(text);
  signal_clicked().connect(std::move(onClick));
}

}  // namespace quilo
