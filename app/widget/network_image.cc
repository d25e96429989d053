/*
 * Shows a picture that is fetched, read from a file or given as bytes, and draws the placeholder
 * asset while there is none. load() starts a coroutine that ends in setBytes(); setting and
 * clearing go through display(), which swaps picture_ and queues a draw. The coroutine holds only
 * a weak pointer to current_, so resetting that token or destroying the widget makes a late result
 * fall away.
 */
#include "widget/network_image.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>

#include <algorithm>
#include <cmath>

#include "widget/svg_image.h"

namespace quilo {

namespace {
// Decoded at twice the shown size at most: sharp on HiDPI screens, small for large photos.
constexpr int kDecodeScale = 2;
}  // namespace

NetworkImage::NetworkImage(std::string_view placeholderAsset, int size, bool circle)
    : placeholder_(placeholderAsset), size_(size), circle_(circle) {
  set_size_request(size, size);
  get_accessible()->set_role(Atk::ROLE_IMAGE);
}

void NetworkImage::setPlaceholder(std::string_view placeholderAsset) {
  placeholder_ = placeholderAsset;
  queue_draw();
}

void NetworkImage::load(Source source) {
  // clear() drops the previous token, so an older fetch finds it expired; the new token must be
  // made after this call, or it would be dropped too.
  clear();
  loading_ = true;
  current_ = std::make_shared<NetworkImage*>(this);
  spawn(fetch(std::move(source), current_));
}

// Static, and self is looked up only after the wait, because the widget may be destroyed while the
// coroutine is suspended.
Task<void> NetworkImage::fetch(Source source, std::weak_ptr<NetworkImage*> target) {
  auto loading = source();
  auto bytes = co_await loading;
  auto alive = target.lock();
  if (!alive) co_return;
  NetworkImage* self = *alive;
  self->loading_ = false;
  if (bytes) self->setBytes(*bytes);
}

bool NetworkImage::setBytes(const std::string& bytes) {
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->signal_size_prepared().connect([this, &loader](int width, int height) {
      // Scales by the shorter side, as on_draw() fills the square with it, and never enlarges. For
      // a size of 56 the target is 112, so 4000 x 3000 decodes to about 149 x 112.
      const double scale = std::min(1.0, double(size_ * kDecodeScale) / std::max(1, std::min(width, height)));
      loader->set_size(std::max(1, int(width * scale)), std::max(1, int(height * scale)));
    });
    loader->write(reinterpret_cast<const guint8*>(bytes.data()), bytes.size());
    loader->close();
    display(loader->get_pixbuf());
  } catch (const Glib::Error&) {
    display({});
  }
  return showsPicture();
}

bool NetworkImage::setFile(const std::string& path) {
  current_.reset();
  loading_ = false;
  try {
    // The box bounds the longer side, hence the extra factor of 4: at size 56 a 4000 x 1000
    // picture becomes 448 x 112, still twice the shown size on its shorter side.
    display(Gdk::Pixbuf::create_from_file(path, size_ * kDecodeScale * 4, size_ * kDecodeScale * 4, true));
  } catch (const Glib::Error&) {
    display({});
  }
  return showsPicture();
}

void NetworkImage::clear() {
  current_.reset();
  loading_ = false;
  display({});
}

void NetworkImage::display(Glib::RefPtr<Gdk::Pixbuf> picture) {
  picture_ = std::move(picture);
  queue_draw();
}

void NetworkImage::get_preferred_width_vfunc(int& minimum, int& natural) const { minimum = natural = size_; }
void NetworkImage::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = size_; }

bool NetworkImage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = get_allocated_width();
  const double height = get_allocated_height();
  const double side = std::min(width, height);
  if (!picture_) return SvgImage::render(cr, placeholder_, width, height);
  cr->save();
  cr->translate((width - side) / 2, (height - side) / 2);
  if (circle_) {
    cr->arc(side / 2, side / 2, side / 2, 0, 2 * M_PI);
    cr->clip();
  }
  // The picture covers the square: the shorter side fits, the longer one is cut evenly.
  const double scale = side / std::min(picture_->get_width(), picture_->get_height());
  cr->translate((side - picture_->get_width() * scale) / 2, (side - picture_->get_height() * scale) / 2);
  cr->scale(scale, scale);
  Gdk::Cairo::set_source_pixbuf(cr, picture_, 0, 0);
  cr->paint();
  cr->restore();
  return true;
}

}  // namespace quilo
