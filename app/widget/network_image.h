// A picture that comes from elsewhere (a baby's photo from the backend or from a file): a drawn
// placeholder while it loads and whenever it cannot be had, then the picture itself, filling
// the square and optionally cut to a circle.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/task.h"

namespace quilo {

class NetworkImage : public Gtk::DrawingArea {
 public:
  // Gives the picture's encoded bytes, or none when it cannot be had.
  using Source = std::function<Task<std::optional<std::string>>()>;

  NetworkImage(std::string_view placeholderAsset, int size, bool circle);

  void setPlaceholder(std::string_view placeholderAsset);
  // Shows the placeholder and starts loading; a later load or set replaces this one.
  void load(Source source);
  // Decodes a picture; bytes that are no picture leave the placeholder. False then.
  bool setBytes(const std::string& bytes);
  // A picture read from a local file; false (placeholder) when it cannot be read.
  bool setFile(const std::string& path);
  void clear();
  bool showsPicture() const { return static_cast<bool>(picture_); }
  bool isLoading() const { return loading_; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  static Task<void> fetch(Source source, std::weak_ptr<NetworkImage*> target);
  void display(Glib::RefPtr<Gdk::Pixbuf> picture);

  std::string placeholder_;
  int size_;
  bool circle_;
  bool loading_ = false;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  // Replaced on every load: a fetch that finishes for an older load or a destroyed widget is dropped.
  std::shared_ptr<NetworkImage*> current_;
};

}  // namespace quilo
