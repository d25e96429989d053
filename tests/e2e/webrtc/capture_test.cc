// The station's own camera and microphone: a disabled capture produces nothing until enabled.
#include <gtest/gtest.h>

#include <atomic>

#include "plugins/webrtc/gst/gst_engine.h"
#include "plugins/webrtc/gst/gst_media.h"
#include "support/main_loop.h"

namespace quilo::test {
namespace {

namespace api = plugin_api::webrtc;

struct Counter : quilo_webrtc::SampleConsumer {
  std::atomic<int> samples{0};
  void pushSample(GstSample*) override { ++samples; }
};

std::shared_ptr<Counter> count(const api::TrackPtr& track) {
  auto counter = std::make_shared<Counter>();
  std::dynamic_pointer_cast<quilo_webrtc::GstTrack>(track)->addConsumer(counter);
  return counter;
}

TEST(LocalCapture, ADisabledTrackProducesNothingUntilEnabledAgain) {
  auto engine = quilo_webrtc::createGstWebRtcEngine();
  api::EngineOptions options;
  options.useTestSources = true;
  engine->setOptions(options);
  api::StreamPtr stream;
  engine->getUserMedia({{"audio", true}, {"video", true}}, [&](const api::Error& error, api::StreamPtr s) {
    EXPECT_FALSE(error) << error.message();
    stream = std::move(s);
  });
  ASSERT_TRUE(runUntil([&] { return stream != nullptr; }));
  auto video = stream->getVideoTracks().at(0);
  auto pictures = count(video);
  auto sound = count(stream->getAudioTracks().at(0));
  ASSERT_TRUE(runUntil([&] { return pictures->samples > 3; }));

  video->setEnabled(false);
  // The sound keeps its pace and serves as the clock: a picture in flight may still arrive.
  int soundMark = sound->samples;
  ASSERT_TRUE(runUntil([&] { return sound->samples > soundMark + 5; }));
  const int stopped = pictures->samples;
  soundMark = sound->samples;
  ASSERT_TRUE(runUntil([&] { return sound->samples > soundMark + 25; }));  // half a second of sound
  EXPECT_EQ(pictures->samples, stopped) << "a disabled camera still delivers pictures";

  video->setEnabled(true);
  EXPECT_TRUE(runUntil([&] { return pictures->samples > stopped + 3; })) << "the camera did not come back";
  stream->dispose();
}

}  // namespace
}  // namespace quilo::test
