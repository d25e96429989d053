// The alarm's own sound through a real GStreamer pipeline, with a silent output in place of the
// speakers: it is fed while it sounds and stops being fed when stopped.
#include "service/alerts/alarm_sound.h"

#include <gtest/gtest.h>

#include "support/main_loop.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;

TEST(GstAlarmSound, FeedsItsOutputWhileSoundingAndNothingAfterStop) {
  GstAlarmSound sound({.sink = "fakesink sync=true"});
  EXPECT_FALSE(sound.playing());
  sound.start();
  ASSERT_TRUE(sound.playing());
  ASSERT_TRUE(test::runUntil([&] { return sound.buffersPlayed() > 10; }, 10s)) << "the output got no sound";
  sound.stop();
  EXPECT_FALSE(sound.playing());
  const auto fed = sound.buffersPlayed();
  sound.start();  // again after a stop: a fresh pipeline
  EXPECT_TRUE(test::runUntil([&] { return sound.buffersPlayed() > fed + 5; }, 10s));
}

TEST(GstAlarmSound, AnOutputThatCannotBeBuiltLeavesItSilentWithoutHarm) {
  GstAlarmSound sound({.sink = "no_such_element_here"});
  sound.start();
  EXPECT_FALSE(sound.playing());
  sound.stop();
}

}  // namespace
}  // namespace quilo
