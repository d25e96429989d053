// The picture chooser of the baby editor: one page per avatar type (four drawn avatars and the
// custom photo), arrows and a row of dots under it; arrow keys and the mouse wheel turn pages.
#pragma once

#include <gtkmm.h>

#include <array>
#include <functional>
#include <memory>

#include "model/subject/avatar_type.h"
#include "widget/icon_button.h"
#include "widget/network_image.h"
#include "widget/svg_image.h"

namespace quilo {

class AvatarPager : public Gtk::Box {
 public:
  static constexpr int kPages = 5;

  AvatarPager(int height, std::function<void(AvatarType)> onChange);

  void setPage(AvatarType type);
  AvatarType page() const { return current_; }
  // The custom page's picture (the photo of the baby, or the one picked).
  NetworkImage& customPicture() { return custom_; }

 private:
  void turn(int step);
  void showDots();
  bool onKey(GdkEventKey* event);
  bool onScroll(GdkEventScroll* event);

  std::function<void(AvatarType)> onChange_;
  AvatarType current_ = AvatarType::default1;
  Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 0};
  IconButton previous_;
  Gtk::EventBox area_;
  Gtk::Stack stack_;
  std::array<std::unique_ptr<SvgImage>, kPages - 1> drawn_;
  NetworkImage custom_;
  IconButton next_;
  Gtk::Box dots_{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::array<Gtk::Box, kPages> dot_;
};

}  // namespace quilo
