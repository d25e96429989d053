#include "plugins/webrtc/gst/link_stats.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <optional>

namespace quilo_webrtc {

namespace {

namespace api = plugin_api::webrtc;

// A numeric field whatever its integer or floating type (it differs between GStreamer versions).
std::optional<double> numberField(const GstStructure* stats, const char* name) {
  const GValue* value = gst_structure_get_value(stats, name);
  if (!value) return std::nullopt;
  GValue number = G_VALUE_INIT;
  g_value_init(&number, G_TYPE_DOUBLE);
  std::optional<double> result;
  if (g_value_type_transformable(G_VALUE_TYPE(value), G_TYPE_DOUBLE) && g_value_transform(value, &number)) {
    result = g_value_get_double(&number);
  }
  g_value_unset(&number);
  return result;
}

// A stream's lost packets. webrtcbin's own "packets-lost" is a jitter buffer's count that is not
// matched to the stream (every stream of a reply shows the same one, often the sound's, which
// loses nothing); the RTP session's count of this stream's sequence gaps, nested as
// "gst-rtpsource-stats", is the stream's own.
double packetsLost(const GstStructure* inbound) {
  const GValue* nested = gst_structure_get_value(inbound, "gst-rtpsource-stats");
  if (nested && GST_VALUE_HOLDS_STRUCTURE(nested)) {
    if (auto lost = numberField(gst_value_get_structure(nested), "packets-lost")) return std::max(0.0, *lost);
  }
  return std::max(0.0, numberField(inbound, "packets-lost").value_or(0));
}

gboolean addStats(GQuark, const GValue* value, gpointer data) {
  auto* report = static_cast<api::LinkStatsReport*>(data);
  if (!GST_VALUE_HOLDS_STRUCTURE(value)) return TRUE;
  const GstStructure* stats = gst_value_get_structure(value);
  GstWebRTCStatsType type{};
  if (!gst_structure_get(stats, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr)) return TRUE;
  if (type == GST_WEBRTC_STATS_INBOUND_RTP) {
    report->packetsReceived += static_cast<std::uint64_t>(numberField(stats, "packets-received").value_or(0));
    report->bytesReceived += static_cast<std::uint64_t>(numberField(stats, "bytes-received").value_or(0));
    report->packetsLost += static_cast<std::int64_t>(packetsLost(stats));
  }
  const auto rtt = numberField(stats, "round-trip-time");
  if (!report->roundTripTimeSeconds && rtt && *rtt > 0) report->roundTripTimeSeconds = *rtt;
  return TRUE;
}

}  // namespace

api::LinkStatsReport linkStatsOf(const GstStructure* reply) {
  api::LinkStatsReport report;
  if (reply) gst_structure_foreach(reply, addStats, &report);
  return report;
}

}  // namespace quilo_webrtc
