// A benchmark's own data, configuration and cache directories, removed at the end: a run never
// writes into the user's log database or settings.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace quilo::bench {

// Make it first thing in main(), before anything reads the XDG paths.
class ThrowawayProfile {
 public:
  ThrowawayProfile() {
    char pattern[] = "/tmp/quilo-bench-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary profile directory");
    home_ = pattern;
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  }
  ~ThrowawayProfile() {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
  ThrowawayProfile(const ThrowawayProfile&) = delete;
  ThrowawayProfile& operator=(const ThrowawayProfile&) = delete;

 private:
  std::filesystem::path home_;
};

}  // namespace quilo::bench
