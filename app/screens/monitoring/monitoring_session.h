// The steps of one monitoring session that the monitoring screen carries out: the view-models
// of the session and of each baby, registered in the service registry while the session runs
// (each baby's under its identifier), and how babies join and leave.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "screens/monitoring/master_viewmodel.h"
#include "screens/monitoring/monitoring_alerts.h"
#include "screens/monitoring/subject_viewmodel.h"

namespace quilo {

class MonitoringSession {
 public:
  using SubjectViewmodelFactory = std::function<std::shared_ptr<SubjectViewmodel>(const std::string& subjectId)>;

  // Creates and registers the session's view-models. The factories default to the registry's
  // dependencies; tests hand their own.
  explicit MonitoringSession(std::vector<ApiSubject> subjects,
                             MasterViewmodel::Dependencies master = MasterViewmodel::Dependencies::fromRegistry(),
                             SubjectViewmodelFactory makeSubject = {},
                             MonitoringAlerts::Dependencies alerts = MonitoringAlerts::Dependencies::defaults());
  ~MonitoringSession();
  MonitoringSession(const MonitoringSession&) = delete;
  MonitoringSession& operator=(const MonitoringSession&) = delete;

  const std::shared_ptr<MasterViewmodel>& master() const { return master_; }
  // The station's own alerts while the session runs; null once it ended.
  MonitoringAlerts* alerts() const { return alerts_.get(); }
  // The baby's registered view-model; null when the baby is not monitored.
  static std::shared_ptr<SubjectViewmodel> subjectViewmodel(const std::string& subjectId);
  // Silences every monitored baby while any is heard; once all are silent, lets all be heard.
  static void switchMuteAll(const MasterViewmodel& master);

  // Babies picked to join: each gets its view-model, then the list grows.
  Task<void> addSubjects(std::vector<std::string> subjectIds);
  // Stops one baby. Returns true when it was the last one: the session is over.
  bool stopSubject(const ApiSubject& subject);
  // Stops every baby one after the other; the session is over.
  void stopAll();
  // Ends the session: the session's view-model goes (the screen closes).
  void end();
  bool ended() const { return ended_; }

 private:
  void startSubject(const std::string& subjectId);
  void stopAndRelease(const std::string& subjectId);
  std::string nameOf(const std::string& subjectId) const;

  void releaseDropped(const std::vector<ApiSubject>& subjects);

  SubjectViewmodelFactory makeSubject_;
  std::shared_ptr<MasterViewmodel> master_;
  std::unique_ptr<MonitoringAlerts> alerts_;
  std::vector<std::string> shown_;  // the babies of the list as last seen
  Subscription subjectsWatch_;
  std::shared_ptr<char> alive_ = std::make_shared<char>();  // tells a pending addSubjects that the session went
  bool ended_ = false;
};

}  // namespace quilo
