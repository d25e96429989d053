// When the link-lost alarm rings and when it stops, on a clock the test moves.
#include "service/alerts/link_lost_alarm.h"

#include <gtest/gtest.h>

namespace quilo {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

class LinkLostAlarmTest : public ::testing::Test {
 protected:
  // Declared before alarm_, so it is initialised before the alarm receives a clock that reads it.
  std::chrono::steady_clock::time_point now_{};
  LinkLostAlarm alarm_{[this] { return now_; }};

  // Moves the clock and ticks, because time passing alone does not reach the alarm. A step of 0s
  // just evaluates the current state again.
  Ids after(std::chrono::seconds later) {
    now_ += later;
    alarm_.tick();
    return *alarm_.ringing().value();
  }
};

TEST_F(LinkLostAlarmTest, RingsOnceALinkHasBeenGoneForTheGraceAndStopsWhenItIsBack) {
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("mia", false);
  EXPECT_EQ(after(14s), Ids{});
  // The grace is 15 seconds and includes its end: silent at 14, ringing at 15.
  EXPECT_EQ(after(1s), Ids{"mia"});
  alarm_.setLinkUp("mia", false);  // still down: the loss keeps its start
  EXPECT_EQ(after(0s), Ids{"mia"});
  alarm_.setLinkUp("mia", true);
  EXPECT_EQ(after(0s), Ids{});
}

TEST_F(LinkLostAlarmTest, ALossNoticedLateCountsFromWhenTheLinkWentSilent) {
  alarm_.setLinkUp("mia", true);
  now_ += 60s;
  // The loss is dated 5 seconds back, so 9 more seconds make 14 and the tenth reaches the grace.
  alarm_.setLinkUp("mia", false, now_ - 5s);
  EXPECT_EQ(after(9s), Ids{});
  EXPECT_EQ(after(1s), Ids{"mia"});
}

TEST_F(LinkLostAlarmTest, ABabyWhoseLinkNeverCameUpDoesNotRing) {
  alarm_.setLinkUp("mia", false);
  EXPECT_EQ(after(60s), Ids{});
  // Losing the network counts only for babies that were linked before.
  alarm_.setNetworkAvailable(false);
  EXPECT_EQ(after(60s), Ids{});
}

TEST_F(LinkLostAlarmTest, AShortDropThatRecoversDoesNotRing) {
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("mia", false);
  now_ += 10s;
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("mia", false);
  // 20 seconds after the first drop, but only 10 after the second, which is the one that counts.
  EXPECT_EQ(after(10s), Ids{}) << "the grace restarts after a reconnection";
  EXPECT_EQ(after(5s), Ids{"mia"});
}

TEST_F(LinkLostAlarmTest, AcknowledgingSilencesUntilTheLinkIsBackAndLostAgain) {
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("leo", true);
  alarm_.setLinkUp("mia", false);
  ASSERT_EQ(after(15s), Ids{"mia"});
  alarm_.acknowledge();
  EXPECT_EQ(after(0s), Ids{});
  alarm_.setLinkUp("leo", false);
  EXPECT_EQ(after(15s), Ids{"leo"}) << "an acknowledgement covers only the babies ringing then";
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("mia", false);
  EXPECT_EQ(after(15s), (Ids{"leo", "mia"}));
}

TEST_F(LinkLostAlarmTest, ThisStationLosingTheNetworkRingsForEveryLinkedBaby) {
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("leo", true);
  alarm_.setNetworkAvailable(false);
  EXPECT_EQ(after(14s), Ids{});
  // Listed by id, not in the order in which they were linked.
  EXPECT_EQ(after(1s), (Ids{"leo", "mia"}));
  alarm_.setNetworkAvailable(true);
  EXPECT_EQ(after(0s), Ids{});
}

TEST_F(LinkLostAlarmTest, ABabyLeavingTheSessionStopsRingingForIt) {
  alarm_.setLinkUp("mia", true);
  alarm_.setLinkUp("mia", false);
  ASSERT_EQ(after(20s), Ids{"mia"});
  alarm_.forget("mia");
  // Read without a tick: forgetting takes effect at once.
  EXPECT_EQ(*alarm_.ringing().value(), Ids{});
}

}  // namespace
}  // namespace quilo
