// The records dialog's content when no baby has records: a picture, a title, a hint and a back
// button that closes the dialog.
#pragma once

#include <gtkmm.h>

#include <functional>

#include "widget/svg_image.h"
#include "widget/title_bar.h"

namespace quilo {

class RecordsEmptyPlaceholder : public Gtk::Box {
 public:
  explicit RecordsEmptyPlaceholder(std::function<void()> onBack);

 private:
  Gtk::Separator divider_;
  SvgImage picture_;
  Gtk::Label title_;
  Gtk::Label message_;
  FilledButton back_;
};

}  // namespace quilo
