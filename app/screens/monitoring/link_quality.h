// How good a baby's media link is, from two successive looks at the engine's figures: the round
// trip, the share of packets lost, the bitrate, the frame rate and the picture size, and whether
// the link goes direct or through a relay.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "plugin_api/webrtc_engine.h"

namespace quilo {

class AppLocalizations;

enum class LinkGrade { unknown, good, fair, poor };

struct LinkQuality {
  LinkGrade grade = LinkGrade::unknown;
  std::optional<double> roundTripMs;
  double lossPercent = 0;
  double kilobitsPerSecond = 0;
  double framesPerSecond = 0;
  int width = 0;
  int height = 0;
  bool relayed = false;
  bool operator==(const LinkQuality&) const = default;
};

// A lost share or a round trip past these marks the link fair or poor; so does a picture slower
// than these while the video is on.
struct LinkGradeLimits {
  double fairLossPercent = 1;
  double poorLossPercent = 5;
  double fairRoundTripMs = 150;
  double poorRoundTripMs = 400;
  double fairFramesPerSecond = 10;
  double poorFramesPerSecond = 4;
};

LinkGrade gradeLink(const LinkQuality& quality, bool videoOn, const LinkGradeLimits& limits = {});

class LinkQualityMeter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The quality since the previous sample; unknown for the first one, which only sets the start.
  LinkQuality sample(const plugin_api::webrtc::LinkStatsReport& totals,
                     const plugin_api::webrtc::ReceiveStats& received, bool relayed, bool videoOn, TimePoint now);
  // A new link starts from nothing.
  void reset() { previous_.reset(); }

 private:
  struct Previous {
    plugin_api::webrtc::LinkStatsReport totals;
    std::uint64_t frames = 0;
    TimePoint time;
  };
  std::optional<Previous> previous_;
};

// "Good link", "Fair link", ...; the figures line by line for the tooltip; one line for the log.
std::string linkGradeText(LinkGrade grade, const AppLocalizations& texts);
std::string linkQualityDetails(const LinkQuality& quality, const AppLocalizations& texts);
std::string linkQualityLogLine(const LinkQuality& quality);

}  // namespace quilo
