// The platform's image picker: the desktop's file chooser, reached through the file selector
// plugin, with the chosen file read in.
#pragma once

#include <optional>
#include <string>

#include "base/task.h"

namespace quilo {

// Where an image comes from. Desktops offer the gallery (a file choice) only.
enum class ImageSource { gallery, camera };

struct PickedImage {
  std::string path;
  std::string bytes;
};

// Nothing when the user cancels, when the file cannot be read, or when no chooser is available.
Task<std::optional<PickedImage>> pickImage(ImageSource source, std::string title);

}  // namespace quilo
