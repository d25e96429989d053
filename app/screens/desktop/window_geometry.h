// The window's size, position and maximized state, kept with the preferences so that the next
// start opens the window where the user left it.
#pragma once

#include <gtkmm.h>

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/glib_source.h"
#include "base/task.h"
#include "database/key_value_store.h"

namespace quilo {

struct WindowGeometry {
  static constexpr const char* kStoreKey = "windowGeometry";

  int width = 0;
  int height = 0;
  std::optional<int> x;  // unknown on window systems that do not tell positions
  std::optional<int> y;
  bool maximized = false;

  nlohmann::json toJson() const;
  // Nothing for a value that is not a usable geometry.
  static std::optional<WindowGeometry> fromMap(const nlohmann::json& map);
  bool operator==(const WindowGeometry&) const = default;
};

// Restores the stored geometry on a shown window, then follows its changes: each settles for a
// moment before it is written, and closing the window waits for the last write.
class WindowGeometryKeeper : public sigc::trackable {
 public:
  WindowGeometryKeeper(Gtk::Window& window, std::shared_ptr<KeyValueStore> store);
  WindowGeometryKeeper(const WindowGeometryKeeper&) = delete;
  WindowGeometryKeeper& operator=(const WindowGeometryKeeper&) = delete;

 private:
  void restore();
  bool onConfigure(GdkEventConfigure* event);
  bool onState(GdkEventWindowState* event);
  bool onDelete(GdkEventAny* event);
  void scheduleSave();
  void takeGeometry();
  Task<void> save();
  Task<void> saveThenClose();

  Gtk::Window& window_;
  std::shared_ptr<KeyValueStore> store_;
  WindowGeometry current_;
  bool closing_ = false;
  bool maximizePending_ = false;
  SourceId settle_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace quilo
