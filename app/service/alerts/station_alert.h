// The alerts this station computes by itself from a monitored baby's live status, their
// per-baby switches, and the small interface that shows one on the desktop.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quilo {

enum class StationAlertKind { awake, noise, batteryLow, unplugged, offline, linkLost };
inline constexpr std::array<StationAlertKind, 6> kStationAlertKinds = {
    StationAlertKind::awake,     StationAlertKind::noise,   StationAlertKind::batteryLow,
    StationAlertKind::unplugged, StationAlertKind::offline, StationAlertKind::linkLost};

std::string_view stationAlertKindName(StationAlertKind kind);
std::optional<StationAlertKind> stationAlertKindFromName(std::string_view name);

struct StationAlert {
  std::string subjectId;
  StationAlertKind kind = StationAlertKind::awake;
  bool operator==(const StationAlert&) const = default;
};

// Which kinds a parent wants for one baby; every kind is on until turned off.
class StationAlertSwitches {
 public:
  bool isOn(StationAlertKind kind) const { return on_[index(kind)]; }
  StationAlertSwitches with(StationAlertKind kind, bool on) const {
    auto copy = *this;
    copy.on_[index(kind)] = on;
    return copy;
  }
  // Stored as the JSON list of the kinds turned off, so kinds added later start on.
  std::string toJson() const;
  // Unreadable text gives every kind on.
  static StationAlertSwitches fromJson(std::string_view text);
  bool operator==(const StationAlertSwitches&) const = default;

 private:
  static std::size_t index(StationAlertKind kind) { return static_cast<std::size_t>(kind); }
  std::array<bool, kStationAlertKinds.size()> on_{true, true, true, true, true, true};
};

// One desktop notification: the id replaces an earlier one of the same id.
struct DesktopNotification {
  std::string id;
  std::string title;
  std::string body;
  std::string subjectId;  // the default action and the button open this baby
  std::string actionLabel;
  bool urgent = false;
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual void send(const DesktopNotification& notification) = 0;
};

}  // namespace quilo
