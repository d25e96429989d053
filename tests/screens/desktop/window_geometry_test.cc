// The stored window geometry: what is read back, and what is too odd to use.
#include "screens/desktop/window_geometry.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace quilo {
namespace {

TEST(WindowGeometryRecord, UnusableStoredValuesAreIgnored) {
  using nlohmann::json;
  const std::vector<std::pair<json, bool>> cases = {
      {json{{"width", 900}, {"height", 640}, {"x", 4}, {"y", 5}, {"maximized", true}}, true},
      {json{{"width", 900}, {"height", 640}}, true},     // no place: the window manager's choice
      {json{{"width", 10}, {"height", 640}}, false},     // too small to be meant
      {json{{"width", "900"}, {"height", 640}}, false},  // wrong type
      {json{{"width", 900}, {"height", 1e9}}, false},    // absurd
      {json::array({900, 640}), false},
      {json("garbage"), false},
  };
  for (const auto& [map, usable] : cases) EXPECT_EQ(WindowGeometry::fromMap(map).has_value(), usable) << map.dump();
  auto geometry = WindowGeometry::fromMap(cases[0].first);
  EXPECT_EQ(WindowGeometry::fromMap(geometry->toJson()), geometry);
  EXPECT_FALSE(WindowGeometry::fromMap(json{{"width", 900}, {"height", 640}, {"x", 4}})->x) << "half a place is none";
}

}  // namespace
}  // namespace quilo
