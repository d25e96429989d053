// Grading a media link from two looks at its figures.
#include "screens/monitoring/link_quality.h"

#include <gtest/gtest.h>

#include "localization/localizations.h"

namespace quilo {
namespace {

using namespace std::chrono_literals;
namespace api = plugin_api::webrtc;

TEST(LinkQualityMeter, RatesComeFromTheDifferenceBetweenTwoLooks) {
  LinkQualityMeter meter;
  // The time is passed in with each look, so the test sets the two seconds between them without
  // waiting.
  const std::chrono::steady_clock::time_point start{};
  auto first = meter.sample({0.02, 1000, 10, 500'000}, {300, 0, 640, 360}, false, true, start);
  EXPECT_EQ(first.grade, LinkGrade::unknown) << "one look has nothing to compare with";
  // The counters are totals, so their differences count. 980 more packets arrived and 20 more were
  // lost, which is 20 of 1000. 250,000 more bytes are 2,000,000 bits in 2 s, or 1000 kbit/s, and
  // 30 more frames give 15 fps. The round trip is no counter: 0.02 s is taken as it stands, as 20
  // ms.
  const auto q = meter.sample({0.02, 1980, 30, 750'000}, {330, 0, 640, 360}, true, true, start + 2s);
  EXPECT_EQ(q.roundTripMs, 20.0);
  EXPECT_DOUBLE_EQ(q.lossPercent, 2.0);  // 20 lost of 1000 sent
  EXPECT_DOUBLE_EQ(q.kilobitsPerSecond, 1000.0);
  EXPECT_DOUBLE_EQ(q.framesPerSecond, 15.0);
  EXPECT_TRUE(q.relayed);
  EXPECT_EQ(q.grade, LinkGrade::fair);
  // Counters that went back are a new link: no grade until the next look.
  EXPECT_EQ(meter.sample({std::nullopt, 10, 0, 100}, {1, 0, 640, 360}, false, true, start + 4s).grade,
            LinkGrade::unknown);
}

TEST(LinkQuality, GradesByTheWorstFigure) {
  struct Row {
    const char* name;
    LinkQuality quality;
    bool videoOn;
    LinkGrade expected;
  };
  const auto with = [](double loss, std::optional<double> rtt, double fps) {
    LinkQuality q;
    q.lossPercent = loss;
    q.roundTripMs = rtt;
    q.framesPerSecond = fps;
    return q;
  };
  // Each bad row spoils one figure and leaves the others good, so the grade has to come from that
  // one. A missing round trip doesn't lower the grade, and 0 fps stays good when video is off.
  const std::vector<Row> rows = {
      {"clean", with(0, 20.0, 30), true, LinkGrade::good},
      {"no round trip measured", with(0.5, std::nullopt, 30), true, LinkGrade::good},
      {"some loss", with(1, 20.0, 30), true, LinkGrade::fair},
      {"heavy loss", with(5, 20.0, 30), true, LinkGrade::poor},
      {"slow round trip", with(0, 150.0, 30), true, LinkGrade::fair},
      {"very slow round trip", with(0, 400.0, 30), true, LinkGrade::poor},
      {"jerky picture", with(0, 20.0, 9), true, LinkGrade::fair},
      {"frozen picture", with(0, 20.0, 1), true, LinkGrade::poor},
      {"no picture asked for", with(0, 20.0, 0), false, LinkGrade::good},
  };
  for (const auto& row : rows) EXPECT_EQ(gradeLink(row.quality, row.videoOn), row.expected) << row.name;
}

TEST(LinkQuality, DetailsNameEveryFigureAndThePath) {
  LinkQuality q;
  q.grade = LinkGrade::poor;
  q.roundTripMs = 42;
  // Lies exactly halfway between 7.2 and 7.3 and prints as 7.2, the even digit.
  q.lossPercent = 7.25;
  q.kilobitsPerSecond = 812;
  q.framesPerSecond = 3;
  q.width = 640;
  q.height = 360;
  const auto& texts = lookupAppLocalizations("en");
  EXPECT_EQ(linkQualityDetails(q, texts),
            "Poor link\nRound-trip time: 42 ms\nPacket loss: 7.2 %\nBitrate: 812 kbit/s\nFrame rate: 3.0 fps\n"
            "Resolution: 640 × 360\nDirect");
  // A default LinkQuality gives one sentence, so its unset figures aren't shown as measurements.
  EXPECT_EQ(linkQualityDetails(LinkQuality{}, texts), "No link figures yet");
  EXPECT_EQ(linkQualityLogLine(q), "Link quality poor: rtt 42 ms, loss 7.2 %, 812 kbit/s, 3.0 fps, 640x360, direct");
}

}  // namespace
}  // namespace quilo
