#include "screens/desktop/window_geometry.h"

#include <algorithm>
#include <chrono>

namespace quilo {

namespace {
constexpr int kSmallest = 320;  // a stored size below this is a mistake, not a choice
constexpr std::chrono::milliseconds kSettle{300};
}  // namespace

nlohmann::json WindowGeometry::toJson() const {
  nlohmann::json map = {{"width", width}, {"height", height}};
  if (x && y) {
    map["x"] = *x;
    map["y"] = *y;
  }
  map["maximized"] = maximized;
  return map;
}

std::optional<WindowGeometry> WindowGeometry::fromMap(const nlohmann::json& map) {
  if (!map.is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<int> {
    auto it = map.find(key);
    if (it == map.end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<long long>();
    if (value < -100000 || value > 100000) return std::nullopt;
    return static_cast<int>(value);
  };
  const auto width = number("width");
  const auto height = number("height");
  if (!width || !height || *width < kSmallest || *height < kSmallest) return std::nullopt;
  WindowGeometry geometry{*width, *height, number("x"), number("y"), false};
  if (!geometry.x || !geometry.y) geometry.x = geometry.y = std::nullopt;
  if (auto it = map.find("maximized"); it != map.end() && it->is_boolean()) geometry.maximized = it->get<bool>();
  return geometry;
}

WindowGeometryKeeper::WindowGeometryKeeper(Gtk::Window& window, std::shared_ptr<KeyValueStore> store)
    : window_(window), store_(std::move(store)) {
  window_.get_size(current_.width, current_.height);
  restore();
  window_.add_events(Gdk::STRUCTURE_MASK);
  window_.signal_configure_event().connect(sigc::mem_fun(*this, &WindowGeometryKeeper::onConfigure), false);
  window_.signal_window_state_event().connect(sigc::mem_fun(*this, &WindowGeometryKeeper::onState), false);
  window_.signal_delete_event().connect(sigc::mem_fun(*this, &WindowGeometryKeeper::onDelete), false);
}

void WindowGeometryKeeper::restore() {
  const auto stored = store_->getString(WindowGeometry::kStoreKey);
  if (!stored) return;
  const auto geometry = WindowGeometry::fromMap(nlohmann::json::parse(*stored, nullptr, false));
  if (!geometry) return;
  // Never larger than the screen it opens on, and never placed off it (a monitor may be gone).
  auto screen = window_.get_screen();
  const int screenWidth = screen ? screen->get_width() : geometry->width;
  const int screenHeight = screen ? screen->get_height() : geometry->height;
  current_ = *geometry;
  current_.width = std::min(geometry->width, std::max(screenWidth, kSmallest));
  current_.height = std::min(geometry->height, std::max(screenHeight, kSmallest));
  window_.resize(current_.width, current_.height);
  if (geometry->x && geometry->y && *geometry->x >= 0 && *geometry->y >= 0 && *geometry->x < screenWidth - 50 &&
      *geometry->y < screenHeight - 50) {
    window_.move(*geometry->x, *geometry->y);
  } else {
    current_.x = current_.y = std::nullopt;
  }
  // Maximized once the window manager has the size and place to return to.
  maximizePending_ = geometry->maximized;
}

// Read once the changes settle: a window manager may tell the maximized size before the state.
bool WindowGeometryKeeper::onConfigure(GdkEventConfigure* event) {
  if (maximizePending_ && event->width == current_.width && event->height == current_.height) {
    maximizePending_ = false;
    window_.maximize();
  }
  scheduleSave();
  return false;
}

bool WindowGeometryKeeper::onState(GdkEventWindowState*) {
  scheduleSave();
  return false;
}

void WindowGeometryKeeper::scheduleSave() {
  settle_ = startPeriodicTimer(kSettle, [this] {
    settle_.remove();
    takeGeometry();
    spawn(save());
  });
}

void WindowGeometryKeeper::takeGeometry() {
  auto gdkWindow = window_.get_window();
  if (!gdkWindow) return;
  const auto state = gdkWindow->get_state();
  current_.maximized = (state & Gdk::WINDOW_STATE_MAXIMIZED) != 0;
  // While maximized or full screen the size and place are the screen's; the window returns to its
  // own when it leaves those.
  if (state & (Gdk::WINDOW_STATE_MAXIMIZED | Gdk::WINDOW_STATE_FULLSCREEN)) return;
  int x = 0;
  int y = 0;
  window_.get_size(current_.width, current_.height);
  window_.get_position(x, y);
  current_.x = x;
  current_.y = y;
}

Task<void> WindowGeometryKeeper::save() {
  auto store = store_;
  const std::string value = current_.toJson().dump();
  if (store->getString(WindowGeometry::kStoreKey) == value) co_return;
  auto writing = store->setString(WindowGeometry::kStoreKey, value);
  co_await writing;
}

bool WindowGeometryKeeper::onDelete(GdkEventAny*) {
  if (closing_ || !settle_.active()) return false;
  closing_ = true;
  settle_.remove();
  takeGeometry();
  spawn(saveThenClose());
  return true;  // closes again once the geometry is written
}

Task<void> WindowGeometryKeeper::saveThenClose() {
  std::weak_ptr<char> alive = alive_;
  auto saving = save();
  co_await saving;
  if (!alive.expired()) window_.close();
}

}  // namespace quilo
