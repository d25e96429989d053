// Route names of the main router.
#pragma once

namespace quilo::routes {

inline constexpr const char* kHome = "/home";
inline constexpr const char* kAuth = "/auth";
// The monitoring screen; its extra value is the list of babies (std::vector<ApiSubject>).
inline constexpr const char* kMaster = "/master";

}  // namespace quilo::routes
