// Turns each monitored baby's live status into station alerts: a table of status changes, a
// noise that has to last, the parent's per-baby switches, and at most one alert of a kind per
// baby and minute. Plain logic: the caller feeds statuses and a clock, and shows what comes out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "model/monitoring/monitoring_states.h"
#include "model/mqtt/subtypes/state_enums.h"
#include "service/alerts/station_alert.h"

namespace quilo {

// What the station knows of one baby at a moment.
struct BabyStatus {
  ActiveState activity = ActiveState::unknown;
  std::optional<int> noiseLevel;  // the latest sound level, percent of the meter
  std::int64_t noiseThreshold = 60;
  Battery battery;
  bool childLinked = false;  // a child unit films the baby and has not left
  bool mediaLinkUp = false;
  bool operator==(const BabyStatus&) const = default;
};

class StationAlerts {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Sink = std::function<void(const StationAlert&)>;

  static constexpr std::chrono::seconds kRepeatAfter{60};
  static constexpr std::chrono::seconds kNoiseLasting{3};
  static constexpr std::int64_t kBatteryLowBelow = 10;

  StationAlerts(Sink sink, Clock clock = std::chrono::steady_clock::now);

  // The baby's status now; alerts for what changed since the last one go to the sink.
  void update(const std::string& subjectId, const BabyStatus& status);
  // An alert decided elsewhere (the link-lost alarm), under the same switches and limit.
  void raise(const std::string& subjectId, StationAlertKind kind);
  void setSwitches(const std::string& subjectId, StationAlertSwitches switches);
  // The baby left the session: its history goes.
  void forget(const std::string& subjectId);

 private:
  struct Baby {
    BabyStatus status;
    StationAlertSwitches switches;
    std::optional<std::chrono::steady_clock::time_point> loudSince;
    bool noiseRaised = false;  // once per loud spell
    std::map<StationAlertKind, std::chrono::steady_clock::time_point> lastSent;
  };

  void followNoise(const std::string& subjectId, Baby& baby, const BabyStatus& now);

  Sink sink_;
  Clock clock_;
  std::map<std::string, Baby> babies_;
};

}  // namespace quilo
