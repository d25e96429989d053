/*
 * Keeps per baby when its link went and whether the alarm was acknowledged, plus one time for the
 * station's network. Every change ends in tick, which works out the ringing list afresh.
 */
#include "service/alerts/link_lost_alarm.h"

namespace quilo {

LinkLostAlarm::LinkLostAlarm(Clock clock, std::chrono::seconds grace) : clock_(std::move(clock)), grace_(grace) {}

void LinkLostAlarm::setLinkUp(const std::string& subjectId, bool up, std::optional<TimePoint> goneSince) {
  auto& baby = babies_[subjectId];
  if (up) {
    baby = Baby{true, std::nullopt, false};
  } else if (baby.armed && !baby.downSince) {
    // Only the first report sets the time, so repeated ones do not restart the grace period.
    baby.downSince = goneSince.value_or(clock_());
  }
  tick();
}

void LinkLostAlarm::setNetworkAvailable(bool available) {
  if (available) {
    networkDownSince_.reset();
    // Babies whose own link never dropped ring no more once the network is back.
    for (auto& [id, baby] : babies_) {
      if (!baby.downSince) baby.acknowledged = false;
    }
  } else if (!networkDownSince_) {
    networkDownSince_ = clock_();
  }
  tick();
}

void LinkLostAlarm::forget(const std::string& subjectId) {
  babies_.erase(subjectId);
  tick();
}

void LinkLostAlarm::acknowledge() {
  const auto now = clock_();
  for (auto& [id, baby] : babies_) {
    if (isLost(baby, now)) baby.acknowledged = true;
  }
  tick();
}

bool LinkLostAlarm::isLost(const Baby& baby, TimePoint now) const {
  if (!baby.armed) return false;
  // With 15 s of grace, a link gone at 100 s is lost from 115 s on, not at 114 s.
  const bool linkGone = baby.downSince && now - *baby.downSince >= grace_;
  const bool networkGone = networkDownSince_ && now - *networkDownSince_ >= grace_;
  return linkGone || networkGone;
}

void LinkLostAlarm::tick() {
  const auto now = clock_();
  std::vector<std::string> ringing;
  for (const auto& [id, baby] : babies_) {
    if (isLost(baby, now) && !baby.acknowledged) ringing.push_back(id);
  }
  // The map's fixed order makes this comparison reliable, so observers hear only of real changes.
  if (ringing != *ringing_.value()) ringing_.add(ringing);
}

}  // namespace quilo
