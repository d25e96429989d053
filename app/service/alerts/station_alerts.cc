#include "service/alerts/station_alerts.h"

namespace quilo {

namespace {

bool isLow(const Battery& battery) {
  return battery.state == BatteryState::unplugged && battery.level < StationAlerts::kBatteryLowBelow;
}

bool isOnPower(BatteryState state) { return state == BatteryState::charging || state == BatteryState::full; }

}  // namespace

StationAlerts::StationAlerts(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock)) {}

void StationAlerts::update(const std::string& subjectId, const BabyStatus& now) {
  auto& baby = babies_[subjectId];
  const BabyStatus before = std::exchange(baby.status, now);
  // Each row: the change that raises the kind. The first report after linking is where things
  // stand, not a change: unknown activity or battery never raise.
  if (before.activity == ActiveState::inactive && now.activity == ActiveState::active) {
    raise(subjectId, StationAlertKind::awake);
  }
  if (!isLow(before.battery) && isLow(now.battery)) raise(subjectId, StationAlertKind::batteryLow);
  if (isOnPower(before.battery.state) && now.battery.state == BatteryState::unplugged) {
    raise(subjectId, StationAlertKind::unplugged);
  }
  if (before.childLinked && !now.childLinked) raise(subjectId, StationAlertKind::offline);
  followNoise(subjectId, baby, now);
}

// Noise counts once it has stayed above the threshold for a few seconds; one alert per spell.
void StationAlerts::followNoise(const std::string& subjectId, Baby& baby, const BabyStatus& now) {
  const bool loud = now.noiseLevel && *now.noiseLevel > now.noiseThreshold;
  if (!loud) {
    baby.loudSince.reset();
    baby.noiseRaised = false;
    return;
  }
  const auto time = clock_();
  if (!baby.loudSince) baby.loudSince = time;
  if (!baby.noiseRaised && time - *baby.loudSince >= kNoiseLasting) {
    baby.noiseRaised = true;
    raise(subjectId, StationAlertKind::noise);
  }
}

void StationAlerts::raise(const std::string& subjectId, StationAlertKind kind) {
  auto& baby = babies_[subjectId];
  if (!baby.switches.isOn(kind)) return;
  const auto time = clock_();
  auto last = baby.lastSent.find(kind);
  if (last != baby.lastSent.end() && time - last->second < kRepeatAfter) return;
  baby.lastSent[kind] = time;
  sink_(StationAlert{subjectId, kind});
}

void StationAlerts::setSwitches(const std::string& subjectId, StationAlertSwitches switches) {
  babies_[subjectId].switches = switches;
}

void StationAlerts::forget(const std::string& subjectId) { babies_.erase(subjectId); }

}  // namespace quilo
