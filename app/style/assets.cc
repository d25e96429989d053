/*
 * Maps source-tree asset names onto the resource bundle and back: assetResourcePath builds the
 * bundle path that the lookups and the URI share, and listAssets strips the prefix again, so its
 * results can be passed to the other helpers.
 */
#include "style/assets.h"

#include <gio/gio.h>

#include <algorithm>

namespace quilo {
namespace {

// The prefix already ends in "/", so a leading slash kept here would be doubled.
std::string_view relative(std::string_view assetPath) {
  while (!assetPath.empty() && assetPath.front() == '/') assetPath.remove_prefix(1);
  return assetPath;
}

}  // namespace

std::string assetResourcePath(std::string_view assetPath) {
  std::string path(kResourcePrefix);
  path += relative(assetPath);
  return path;
}

std::string assetUri(std::string_view assetPath) { return "resource://" + assetResourcePath(assetPath); }

Glib::RefPtr<const Glib::Bytes> assetBytes(std::string_view assetPath) {
  GBytes* bytes = g_resources_lookup_data(assetResourcePath(assetPath).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return {};
  return Glib::wrap(bytes);  // takes over our reference
}

bool assetExists(std::string_view assetPath) {
  return g_resources_get_info(assetResourcePath(assetPath).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                              nullptr);
}

std::vector<std::string> listAssets(std::string_view folder) {
  std::string dir = assetResourcePath(folder);
  if (dir.back() != '/') dir += '/';
  std::vector<std::string> paths;
  gchar** names = g_resources_enumerate_children(dir.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!names) return paths;
  // For "assets/images" this is "assets/images/": the slash added above lets the child names be
  // appended directly.
  const std::string base(dir.substr(kResourcePrefix.size()));
  for (gchar** name = names; *name; ++name) {
    std::string_view n(*name);
    if (!n.empty() && n.back() == '/') continue;  // sub-folder
    paths.push_back(base + std::string(n));
  }
  g_strfreev(names);
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace quilo
