/*
 * Caches one observable per baby, filled from the preferences on first use; a change reaches
 * observers first and is then written in the background.
 */
#include "service/alerts/station_alert_settings.h"

#include "base/task.h"
#include "database/key_value_store.h"

namespace quilo {

StationAlertSettings::StationAlertSettings(std::shared_ptr<KeyValueStore> preferences)
    : preferences_(std::move(preferences)) {}

const Observable<StationAlertSwitches>& StationAlertSettings::switches(const std::string& subjectId) {
  auto it = switches_.find(subjectId);
  if (it != switches_.end()) return it->second;
  StationAlertSwitches stored;
  if (preferences_) {
    if (auto text = preferences_->getString(storageKey(subjectId))) stored = StationAlertSwitches::fromJson(*text);
  }
  // Map nodes do not move, so references handed out stay valid as more babies are added.
  return switches_.emplace(subjectId, Observable<StationAlertSwitches>(stored)).first->second;
}

void StationAlertSettings::set(const std::string& subjectId, StationAlertKind kind, bool on) {
  const auto& current = switches(subjectId);
  const auto changed = current.value()->with(kind, on);
  if (changed == *current.value()) return;
  current.add(changed);
  if (!preferences_) return;
  // Passed as parameters, not captured: the coroutine keeps its parameters, while the lambda
  // itself is gone after this statement.
  spawn([](std::shared_ptr<KeyValueStore> store, std::string key, std::string value) -> Task<void> {
    co_await store->setString(key, value);
  }(preferences_, storageKey(subjectId), changed.toJson()));
}

}  // namespace quilo
