// The station's own alerts on the real monitoring screen, against simulated child units: status
// changes become desktop notifications, and a child unit that is killed rings the link-lost
// alarm, shows the banner, and is silenced by acknowledging or by its return.
#include <gtest/gtest.h>

#include "app_localizations.h"
#include "e2e/monitoring/monitoring_screen_fixture.h"
#include "extensions/string_extensions.h"
#include "localization/localizations.h"

namespace quilo {
namespace {

using Kind = StationAlertKind;

// Feeds a child unit's status lines, its death or a lost network into the monitoring screen and
// watches how the station answers: notifications counted through notifier_, and the alarm as sound
// plus banner. watchMia comes first, because the alerts are tested from a link that is up, and it
// returns the child that the tests steer with send or killNow. Results arrive while the main loop
// runs, so linkUp, alarmSounds and alarmSilent are written as conditions for runUntil.
class StationAlertsScreenTest : public test::MonitoringScreenFixture {
 protected:
  void TearDown() override {
    if (HasFailure()) ui_->screenshot("alerts-failure");
    MonitoringScreenFixture::TearDown();
  }

  // Mia monitored by one simulated child unit, the link up.
  test::ChildProcess& watchMia() {
    open({ApiSubject{"baby-1", "Mia", "default2"}});
    auto& child = childFor("m-child", "baby-1");
    // EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function that returns a value.
    EXPECT_TRUE(runUntil([&] { return linkUp(); }, 40s)) << "the link did not come up";
    return child;
  }
  bool linkUp() {
    auto vm = MonitoringSession::subjectViewmodel("baby-1");
    // A missing view model counts as not linked, so a poll simply goes on.
    return vm && vm->masterSubject()->connectionStatus().value() == ConnectionStatus::connected;
  }
  std::string bannerText() const {
    return formatStringWithOneArgument(std::string(currentLocalizations().link_lost_banner()), "Mia");
  }
  // Sound and banner must both be present, and at least one buffer must have been played, so a
  // player that merely started does not count.
  bool alarmSounds() { return alarmSound_->playing() && alarmSound_->buffersPlayed() > 0 && showsText(bannerText()); }
  // Not the negation of alarmSounds: with the sound stopped and the banner still up, both are
  // false.
  bool alarmSilent() { return !alarmSound_->playing() && !showsText(bannerText()); }
  bool showsText(const std::string& text) { return ui_->showsText(text); }
  std::size_t sent(Kind kind) const { return notifier_->count("baby-1", kind); }
};

TEST_F(StationAlertsScreenTest, StatusChangesOfTheChildBecomeNotificationsOncePerMinute) {
  auto& child = watchMia();
  // Sets a baseline for the later reports to differ from: inactive to active, charging to
  // unplugged, level 40 to 8.
  child.send(R"(status state {"activity":"inactive"})");
  child.send(R"(status battery {"level":40,"state":"charging"})");
  ASSERT_TRUE(runUntil(
      [&] {
        return MonitoringSession::subjectViewmodel("baby-1")->masterSubject()->activeState().value() ==
               ActiveState::inactive;
      },
      10s));
  child.send(R"(status state {"activity":"active"})");
  child.send(R"(status battery {"level":8,"state":"unplugged"})");
  ASSERT_TRUE(runUntil([&] { return sent(Kind::awake) && sent(Kind::unplugged) && sent(Kind::batteryLow); }, 10s));
  // The child's tone is louder than the default threshold the whole time.
  EXPECT_TRUE(runUntil([&] { return sent(Kind::noise) > 0; }, 10s));
  const auto& awake = notifier_->sent.at(0);
  EXPECT_EQ(awake.title, "Mia");
  EXPECT_EQ(awake.subjectId, "baby-1");
  EXPECT_FALSE(awake.actionLabel.empty());
  // Waking again within the minute stays quiet.
  child.send(R"(status state {"activity":"inactive"})");
  child.send(R"(status state {"activity":"active"})");
  child.send("status battery {\"level\":8,\"state\":\"charging\"}");
  child.send("status battery {\"level\":8,\"state\":\"unplugged\"}");
  // Serves as an end mark. It is sent last, so once 95 shows at the station, the repeated reports
  // before it have been taken in and the counts below include them.
  child.send("status audioThreshold {\"audioThreshold\":95}");
  ASSERT_TRUE(runUntil(
      [&] { return *MonitoringSession::subjectViewmodel("baby-1")->masterSubject()->audioThreshold().value() == 95; },
      10s));
  EXPECT_EQ(sent(Kind::awake), 1u);
  EXPECT_EQ(sent(Kind::unplugged), 1u);
  EXPECT_EQ(sent(Kind::noise), 1u);
}

TEST_F(StationAlertsScreenTest, AKindTurnedOffForTheBabyStaysSilentAndIsKeptLocally) {
  auto& child = watchMia();
  alertSettings_->set("baby-1", Kind::awake, false);
  // The stored list names the kinds that are off; a kind that is absent is on.
  EXPECT_EQ(store_->getString(StationAlertSettings::storageKey("baby-1")), R"(["awake"])");
  child.send(R"(status state {"activity":"inactive"})");
  child.send(R"(status battery {"level":40,"state":"charging"})");
  child.send(R"(status state {"activity":"active"})");
  child.send(R"(status battery {"level":40,"state":"unplugged"})");
  // The unplugged report is sent after the active one, so its notification shows that the active
  // report was handled too. Zero awake alerts then means suppressed, not late.
  ASSERT_TRUE(runUntil([&] { return sent(Kind::unplugged) > 0; }, 10s));
  EXPECT_EQ(sent(Kind::awake), 0u);
  EXPECT_FALSE(child.saw("command notificationsSettings")) << "the station's switches went to the child";
}

TEST_F(StationAlertsScreenTest, AKilledChildRingsTheAlarmWithinTwentySecondsUntilAcknowledged) {
  auto& child = watchMia();
  EXPECT_TRUE(alarmSilent());
  child.killNow();
  ASSERT_TRUE(runUntil([&] { return alarmSounds(); }, 20s)) << "no alarm within 20 s of the child's death";
  ui_->screenshot("alarm-banner");
  EXPECT_EQ(sent(Kind::linkLost), 1u);
  auto* acknowledge = ui_->named<Gtk::Button>(std::string(currentLocalizations().link_lost_acknowledge()));
  ASSERT_NE(acknowledge, nullptr);
  acknowledge->clicked();
  EXPECT_TRUE(runUntil([&] { return alarmSilent(); }, 5s));
  // The count is compared across two seconds in which the loop keeps running, as the predicate
  // below is never true. A restarted alarm would raise it.
  const auto fed = alarmSound_->buffersPlayed();
  runUntil([] { return false; }, 2s);  // the alarm's own tick must not bring it back
  EXPECT_EQ(alarmSound_->buffersPlayed(), fed);
  EXPECT_TRUE(alarmSilent());
}

TEST_F(StationAlertsScreenTest, TheAlarmStopsWhenTheKilledChildComesBack) {
  watchMia().killNow();
  ASSERT_TRUE(runUntil([&] { return alarmSounds(); }, 20s));
  // Uses the same ids as before, so the new child takes the place of the killed one.
  childFor("m-child", "baby-1");
  EXPECT_TRUE(runUntil([&] { return linkUp() && alarmSilent(); }, 60s)) << "the alarm outlived the child's return";
}

TEST_F(StationAlertsScreenTest, ThisStationLosingItsNetworkRingsTheAlarm) {
  watchMia();
  // An empty list stands for no network at all. The child is not killed here, so the alarm comes
  // from the station's own loss.
  network_->announce({});
  ASSERT_TRUE(runUntil([&] { return alarmSounds(); }, 20s));
  network_->announce({NetworkKind::wifi});
  EXPECT_TRUE(runUntil([&] { return alarmSilent(); }, 5s));
}

}  // namespace
}  // namespace quilo
