// Images, animations and the theme live in a GResource bundle compiled into libapp (registered
// when the library loads). Code names an asset by its path in the source tree,
// "assets/images/ic_x.svg", and these helpers turn that into the bundle's address.
#pragma once

#include <glibmm/bytes.h>
#include <glibmm/refptr.h>

#include <string>
#include <string_view>
#include <vector>

namespace quilo {

// Every resource of the application sits under this prefix.
inline constexpr std::string_view kResourcePrefix = "/com/quilo/quilo_lite/";

// "assets/images/ic_x.svg" -> "/com/quilo/quilo_lite/assets/images/ic_x.svg". A leading "/" on
// the asset path is ignored.
std::string assetResourcePath(std::string_view assetPath);

// The same asset as a "resource://" URI, for APIs that take a file or URI (GIcon, GFile).
std::string assetUri(std::string_view assetPath);

// The asset's bytes straight from the bundle (no copy); empty when the bundle has no such file.
Glib::RefPtr<const Glib::Bytes> assetBytes(std::string_view assetPath);

bool assetExists(std::string_view assetPath);

// Asset paths of the files in a bundle folder ("assets/images/"), sorted.
std::vector<std::string> listAssets(std::string_view folder);

}  // namespace quilo
