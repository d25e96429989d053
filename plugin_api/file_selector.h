#pragma once

#include <functional>
#include <optional>
#include <string>

namespace plugin_api {

inline constexpr const char* kFileSelectorChannel = "quilo/file_selector";

struct OpenFileOptions {
  std::string title;
  bool imagesOnly = true;
};

// The desktop's native file chooser.
class FileSelector {
 public:
  virtual ~FileSelector() = default;
  // Calls `done` with the chosen file's path, or nothing when the user cancelled.
  virtual void openFile(const OpenFileOptions& options, std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace plugin_api
