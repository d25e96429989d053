// Decides when the link-lost alarm rings: a baby whose media link or child unit has been gone
// for the grace period without coming back, or every baby once this station has had no network
// for that long. It rings until acknowledged or until the link is back. Plain logic on an
// injected clock; the owner calls tick() every second.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/observable.h"

namespace quilo {

class LinkLostAlarm {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kGrace{15};

  explicit LinkLostAlarm(Clock clock = std::chrono::steady_clock::now, std::chrono::seconds grace = kGrace);

  // Whether the baby's link is up; a baby counts only after its link was up once. A loss noticed
  // late (by silence) may say since when the link has really been gone.
  void setLinkUp(const std::string& subjectId, bool up, std::optional<TimePoint> goneSince = std::nullopt);
  void setNetworkAvailable(bool available);
  void forget(const std::string& subjectId);
  // Silences the babies ringing now until their link is back (and lost again).
  void acknowledge();
  void tick();

  // The babies the alarm rings for, in identifier order; empty when silent.
  const Observable<std::vector<std::string>>& ringing() const { return ringing_; }

 private:
  struct Baby {
    bool armed = false;
    std::optional<TimePoint> downSince;
    bool acknowledged = false;
  };
  bool isLost(const Baby& baby, TimePoint now) const;

  Clock clock_;
  std::chrono::seconds grace_;
  std::map<std::string, Baby> babies_;
  std::optional<TimePoint> networkDownSince_;
  Observable<std::vector<std::string>> ringing_{std::vector<std::string>{}};
};

}  // namespace quilo
