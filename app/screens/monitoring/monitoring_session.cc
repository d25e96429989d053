/*
 * Builds the view-models of a session, registers them, and takes them down again in a fixed order.
 * A baby starts in startSubject and ends in stopAndRelease, whichever way it leaves. Changes of
 * the master's list arrive in releaseDropped, which compares them with shown_. The ended_ flag
 * makes the final teardown happen once.
 */
#include "screens/monitoring/monitoring_session.h"

#include <algorithm>

#include "base/service_registry.h"
#include "core/webrtc/webrtc_engine_access.h"

namespace quilo {

MonitoringSession::MonitoringSession(std::vector<ApiSubject> subjects, MasterViewmodel::Dependencies master,
                                     SubjectViewmodelFactory makeSubject, MonitoringAlerts::Dependencies alerts)
    : makeSubject_(std::move(makeSubject)) {
  if (!makeSubject_) makeSubject_ = [](const std::string& id) { return SubjectViewmodel::create(id); };
  if (auto engine = webRtcEngine()) engine->prepare();
  // The list is passed without a move because the loop below still walks it.
  master_ = MasterViewmodel::create(subjects, std::move(master));
  registerSingletonSafe<MasterViewmodel>(master_);
  // The alerts must exist before the first startSubject, which attaches a baby only when they do.
  alerts_ = std::make_unique<MonitoringAlerts>(
      std::move(alerts), [this](const std::string& id) { return nameOf(id); },
      [this](const std::string& id) {
        if (!ended_) master_->selectSubjectWithId(id);
      });
  for (const auto& subject : subjects) startSubject(subject.uuid);
  subjectsWatch_ = master_->subjects().listen([this](const std::vector<ApiSubject>& list) { releaseDropped(list); });
}

// A baby that leaves the list (stopped, or no longer known to the backend) is stopped and released.
void MonitoringSession::releaseDropped(const std::vector<ApiSubject>& subjects) {
  // With a, b and c shown and a new list of a and c, b is released and shown_ becomes a and c.
  // Newcomers are only noted here; addSubjects has already started them.
  std::vector<std::string> now;
  for (const auto& subject : subjects) now.push_back(subject.uuid);
  for (const auto& id : shown_) {
    if (std::find(now.begin(), now.end(), id) == now.end()) stopAndRelease(id);
  }
  shown_ = std::move(now);
}

MonitoringSession::~MonitoringSession() {
  if (!ended_) stopAll();
}

void MonitoringSession::switchMuteAll(const MasterViewmodel& master) {
  std::vector<std::shared_ptr<SubjectViewmodel>> babies;
  for (const auto& subject : master.currentSubjects()) {
    if (auto vm = subjectViewmodel(subject.uuid)) babies.push_back(vm);
  }
  // Decided once before the loop, as switchMute changes the states read here. A mute state not yet
  // known counts as heard, so one such baby among muted ones silences all.
  const bool anyHeard =
      std::any_of(babies.begin(), babies.end(), [](const auto& vm) { return !vm->isMuted().value().value_or(false); });
  for (const auto& vm : babies) vm->switchMute(anyHeard);
}

std::shared_ptr<SubjectViewmodel> MonitoringSession::subjectViewmodel(const std::string& subjectId) {
  return getIfRegistered<SubjectViewmodel>(subjectId);
}

std::string MonitoringSession::nameOf(const std::string& subjectId) const {
  for (const auto& subject : master_->currentSubjects()) {
    if (subject.uuid == subjectId) return subject.name;
  }
  return {};
}

void MonitoringSession::startSubject(const std::string& subjectId) {
  registerSingletonSafe<SubjectViewmodel>(makeSubject_(subjectId), subjectId);
  // Read back from the registry, so the alerts follow the very instance that the views find there.
  if (auto viewModel = subjectViewmodel(subjectId); alerts_ && viewModel) {
    alerts_->attach(subjectId, viewModel->masterSubject());
  }
}

void MonitoringSession::stopAndRelease(const std::string& subjectId) {
  // The alerts let go first, so that they no longer follow the baby while it is being stopped on
  // purpose.
  if (alerts_) alerts_->detach(subjectId);
  auto viewModel = subjectViewmodel(subjectId);
  // The baby may already be released, for example by releaseDropped when stopSubject takes it off
  // the list.
  if (!viewModel) return;
  viewModel->stopMonitoring();
  viewModel->dispose();
  unregister<SubjectViewmodel>(subjectId);
}

Task<void> MonitoringSession::addSubjects(std::vector<std::string> subjectIds) {
  if (ended_ || subjectIds.empty()) co_return;
  // Keeps the master alive across the wait, even if the session is destroyed meanwhile.
  auto master = master_;
  std::weak_ptr<char> alive = alive_;
  // Started before the list grows, because MultiSubjectView leaves out a baby that has no
  // registered view-model.
  for (const auto& id : subjectIds) startSubject(id);
  auto adding = master->addSubjects(subjectIds);
  co_await adding;
  // After the wait the session may be gone, so no member may be touched before this check.
  if (alive.expired()) co_return;
  // Babies the backend did not know never joined the list.
  for (const auto& id : subjectIds) {
    if (std::find(shown_.begin(), shown_.end(), id) == shown_.end()) stopAndRelease(id);
  }
}

// With other babies left the session goes on without this one, whichever view it was stopped
// from; the selection is cleared when it named the stopped baby.
bool MonitoringSession::stopSubject(const ApiSubject& subject) {
  if (ended_) return true;
  if (master_->subjectCount() <= 1) {
    stopAndRelease(subject.uuid);
    end();
    return true;
  }
  const auto& selected = master_->selectedSubject().value();
  if (selected && *selected && (*selected)->uuid == subject.uuid) master_->selectSubject(std::nullopt);
  master_->removeSubject(subject);
  stopAndRelease(subject.uuid);
  return false;
}

void MonitoringSession::stopAll() {
  if (ended_) return;
  // Cancelled first, so list changes during the loop do not start releaseDropped as well.
  subjectsWatch_.cancel();
  for (const auto& subject : master_->currentSubjects()) stopAndRelease(subject.uuid);
  end();
}

void MonitoringSession::end() {
  if (ended_) return;
  // Set before the teardown, so a call that comes back here in the middle of it returns at once.
  ended_ = true;
  subjectsWatch_.cancel();
  alerts_.reset();  // the alarm and its sound end with the session
  master_->dispose();
  unregister<MasterViewmodel>();
}

}  // namespace quilo
