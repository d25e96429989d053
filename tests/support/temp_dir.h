// Temporary folders of tests and their helpers: under $TMPDIR (scripts/test gives each run its
// own and checks that the run left nothing there).
#pragma once

#include <glib.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quilo::test {

// Makes TMPDIR/PREFIX-XXXXXX and returns its path.
inline std::filesystem::path makeTempDir(const std::string& prefix) {
  std::string path = (std::filesystem::path(g_get_tmp_dir()) / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(path.data())) throw std::runtime_error("cannot make a folder like " + path);
  return path;
}

}  // namespace quilo::test
