/*
 * Draws the bundled SVG to a pixbuf through a loader, once for each of six sizes in a window's
 * icon list, with the themed icon name as the fallback when none can be drawn.
 */
#include "screens/desktop/application_icon.h"

#include <string_view>

#include "style/assets.h"

namespace quilo {

namespace {
constexpr std::string_view kIconAsset = "assets/images/app_icon.svg";
}  // namespace

Glib::RefPtr<Gdk::Pixbuf> applicationIcon(int size) {
  auto bytes = assetBytes(kIconAsset);
  if (!bytes) return {};
  auto loader = Gdk::PixbufLoader::create();
  // Set before the first write, because the loader settles the size while it decodes.
  loader->set_size(size, size);
  gsize length = 0;
  const auto* data = static_cast<const guint8*>(bytes->get_data(length));
  loader->write(data, length);
  loader->close();
  return loader->get_pixbuf();
}

void setApplicationIcon(Gtk::Window& window) {
  std::vector<Glib::RefPtr<Gdk::Pixbuf>> icons;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    if (auto icon = applicationIcon(size)) icons.push_back(icon);
  }
  if (icons.empty()) {
    window.set_icon_name(kApplicationIconName);
  } else {
    window.set_icon_list(icons);
  }
}

}  // namespace quilo
