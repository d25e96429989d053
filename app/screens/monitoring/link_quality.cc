/*
 * Turns the engine's running totals into rates and a grade, and words them for the screen and the
 * log. LinkQualityMeter keeps the last totals and works on the difference to the new ones, so it
 * needs two samples of the same link before it can grade. gradeLink() judges the figures, and the
 * text functions only read the finished LinkQuality.
 */
#include "screens/monitoring/link_quality.h"

#include <cstdio>

#include "app_localizations.h"

namespace quilo {

namespace api = plugin_api::webrtc;

// The worst figure decides, so poor is tested before fair. Loss and round trip count from the
// limit itself, the frame rate only below it: 2 % loss at 100 ms and 25 fps is fair.
LinkGrade gradeLink(const LinkQuality& q, bool videoOn, const LinkGradeLimits& limits) {
  // An unknown round trip counts as 0 and so never lowers the grade.
  const double rtt = q.roundTripMs.value_or(0);
  const bool slowPicture = videoOn && q.framesPerSecond < limits.poorFramesPerSecond;
  if (q.lossPercent >= limits.poorLossPercent || rtt >= limits.poorRoundTripMs || slowPicture) return LinkGrade::poor;
  const bool jerkyPicture = videoOn && q.framesPerSecond < limits.fairFramesPerSecond;
  if (q.lossPercent >= limits.fairLossPercent || rtt >= limits.fairRoundTripMs || jerkyPicture) return LinkGrade::fair;
  return LinkGrade::good;
}

LinkQuality LinkQualityMeter::sample(const api::LinkStatsReport& totals, const api::ReceiveStats& received,
                                     bool relayed, bool videoOn, TimePoint now) {
  LinkQuality q;
  q.relayed = relayed;
  q.width = received.frameWidth;
  q.height = received.frameHeight;
  if (totals.roundTripTimeSeconds) q.roundTripMs = *totals.roundTripTimeSeconds * 1000;
  // The new totals are stored before the early returns below, so a sample that cannot be compared
  // still becomes the start for the next one.
  const auto previous = std::exchange(previous_, Previous{totals, received.videoFramesDecoded, now});
  if (!previous) return q;
  const double seconds = std::chrono::duration<double>(now - previous->time).count();
  if (seconds <= 0) return q;
  // Counters that went back belong to a new link: nothing to compare with.
  if (totals.packetsReceived < previous->totals.packetsReceived || received.videoFramesDecoded < previous->frames) {
    return q;
  }
  const double got = static_cast<double>(totals.packetsReceived - previous->totals.packetsReceived);
  // The lost count can fall when late packets arrive after all; that counts as no loss and not as
  // a negative share.
  const double lost = static_cast<double>(std::max<std::int64_t>(0, totals.packetsLost - previous->totals.packetsLost));
  // With 190 packets received and 10 lost the share is 5 %, which already grades as poor. No
  // packets at all give 0 and avoid a division by zero.
  q.lossPercent = got + lost > 0 ? lost * 100 / (got + lost) : 0;
  // Bytes to kilobits per second: 250,000 bytes in 2 seconds are 1000 kbit/s.
  q.kilobitsPerSecond = static_cast<double>(totals.bytesReceived - previous->totals.bytesReceived) * 8 / 1000 / seconds;
  q.framesPerSecond = static_cast<double>(received.videoFramesDecoded - previous->frames) / seconds;
  q.grade = gradeLink(q, videoOn);
  return q;
}

std::string linkGradeText(LinkGrade grade, const AppLocalizations& texts) {
  switch (grade) {
    case LinkGrade::good: return std::string(texts.link_quality_good());
    case LinkGrade::fair: return std::string(texts.link_quality_fair());
    case LinkGrade::poor: return std::string(texts.link_quality_poor());
    case LinkGrade::unknown: break;
  }
  return std::string(texts.link_quality_unknown());
}

namespace {
// The pattern must take exactly one double; a result longer than 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}
}  // namespace

std::string linkQualityDetails(const LinkQuality& q, const AppLocalizations& texts) {
  std::string lines = linkGradeText(q.grade, texts);
  // Without a comparison the rates are still their zero defaults, so they are not shown as if
  // measured.
  if (q.grade == LinkGrade::unknown) return lines;
  const auto line = [&](std::string_view label, const std::string& value) {
    lines += "\n" + std::string(label) + ": " + value;
  };
  line(texts.link_quality_rtt(), q.roundTripMs ? format("%.0f ms", *q.roundTripMs) : "–");
  line(texts.link_quality_loss(), format("%.1f %%", q.lossPercent));
  line(texts.link_quality_bitrate(), format("%.0f kbit/s", q.kilobitsPerSecond));
  line(texts.link_quality_frame_rate(), format("%.1f fps", q.framesPerSecond));
  // A width of 0 means no picture size to show, so the line is left out; the log line prints 0x0
  // instead.
  if (q.width > 0) line(texts.link_quality_resolution(), std::to_string(q.width) + " × " + std::to_string(q.height));
  lines += "\n" + std::string(q.relayed ? texts.link_quality_relayed() : texts.link_quality_direct());
  return lines;
}

std::string linkQualityLogLine(const LinkQuality& q) {
  // Indexed by the enum's value, so the order must match LinkGrade, and a new grade needs an entry
  // here.
  static const char* const kGrades[] = {"unknown", "good", "fair", "poor"};
  return std::string("Link quality ") + kGrades[static_cast<int>(q.grade)] + ": rtt " +
         (q.roundTripMs ? format("%.0f ms", *q.roundTripMs) : std::string("unknown")) + ", loss " +
         format("%.1f %%", q.lossPercent) + ", " + format("%.0f kbit/s", q.kilobitsPerSecond) + ", " +
         format("%.1f fps", q.framesPerSecond) + ", " + std::to_string(q.width) + "x" + std::to_string(q.height) +
         (q.relayed ? ", relayed" : ", direct");
}

}  // namespace quilo
