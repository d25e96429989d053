/*
 * Maps alert kinds to their stored names and back, and saves a baby's switches as the list of
 * names turned off.
 */
#include "service/alerts/station_alert.h"

#include <nlohmann/json.hpp>

namespace quilo {

namespace {
// Indexed by the enum's value, so the order must follow StationAlertKind. The names are also what
// is stored: renaming one makes saved switches lose it.
constexpr std::array<std::string_view, kStationAlertKinds.size()> kNames = {"awake",     "noise",   "batteryLow",
                                                                            "unplugged", "offline", "linkLost"};
}  // namespace

std::string_view stationAlertKindName(StationAlertKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

std::optional<StationAlertKind> stationAlertKindFromName(std::string_view name) {
  for (auto kind : kStationAlertKinds) {
    if (stationAlertKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

std::string StationAlertSwitches::toJson() const {
  auto off = nlohmann::json::array();
  for (auto kind : kStationAlertKinds) {
    if (!isOn(kind)) off.push_back(std::string(stationAlertKindName(kind)));
  }
  return off.dump();
}

StationAlertSwitches StationAlertSwitches::fromJson(std::string_view text) {
  StationAlertSwitches switches;
  // Exceptions are off, so bad text gives a discarded value, which is not an array.
  const auto off = nlohmann::json::parse(text, nullptr, false, false);
  if (!off.is_array()) return switches;
  for (const auto& name : off) {
    if (!name.is_string()) continue;
    // An unknown name is skipped and the others still apply.
    if (auto kind = stationAlertKindFromName(name.get<std::string>())) switches = switches.with(*kind, false);
  }
  return switches;
}

}  // namespace quilo
