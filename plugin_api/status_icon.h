#pragma once

#include <string>
#include <vector>

namespace plugin_api {

inline constexpr const char* kStatusIconChannel = "quilo/status_icon";

// One entry of the icon's menu: its text, and the application action (without the "app."
// prefix) that choosing it activates on the running GApplication.
struct StatusIconItem {
  std::string label;
  std::string action;
  bool operator==(const StatusIconItem&) const = default;
};

// The program's icon in the desktop's status area (StatusNotifierItem), with a menu. Showing it
// on a desktop without a status area does nothing visible.
class StatusIcon {
 public:
  virtual ~StatusIcon() = default;
  // False when the program was built without status icon support.
  virtual bool supported() const = 0;
  // Shows the icon with this tooltip and menu, or updates them while shown.
  virtual void show(const std::string& title, const std::vector<StatusIconItem>& menu) = 0;
  virtual void hide() = 0;
  virtual bool shown() const = 0;
};

}  // namespace plugin_api
