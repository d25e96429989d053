#pragma once

#include <functional>

namespace plugin_api {

inline constexpr const char* kWindowChannel = "quilo/window";

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The top-level window's size and its changes.
class WindowIntegration {
 public:
  virtual ~WindowIntegration() = default;
  virtual WindowSize size() const = 0;
  // Calls `listener` on each size change; returns an id for removeSizeListener.
  virtual int addSizeListener(std::function<void(WindowSize)> listener) = 0;
  virtual void removeSizeListener(int id) = 0;
};

}  // namespace plugin_api
