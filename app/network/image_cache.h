// Images loaded from web addresses (baby photos), kept for the run.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace quilo {

class ImageCache {
 public:
  static ImageCache& instance() {
    static ImageCache cache;
    return cache;
  }
  std::optional<std::string> get(const std::string& url) const {
    auto it = images_.find(url);
    return it == images_.end() ? std::nullopt : std::optional(it->second);
  }
  void put(const std::string& url, std::string bytes) { images_[url] = std::move(bytes); }
  // Forgets an address, so that its next display loads it anew.
  void evict(const std::string& url) { images_.erase(url); }

 private:
  std::map<std::string, std::string> images_;
};

}  // namespace quilo
