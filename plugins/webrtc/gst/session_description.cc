/*
 * Converts session descriptions to and from webrtcbin's form, looks up m-line attributes and
 * unpacks promise replies. Descriptions returned here belong to the caller and do not depend on
 * the element or promise they were read from. For a reply, errorOf comes first, since it waits for
 * the promise; repliedDescription reads it without waiting.
 */
#include "plugins/webrtc/gst/session_description.h"

namespace quilo_webrtc {

namespace {

const char* typeName(GstWebRTCSDPType type) {
  switch (type) {
    case GST_WEBRTC_SDP_TYPE_OFFER: return "offer";
    case GST_WEBRTC_SDP_TYPE_PRANSWER: return "pranswer";
    case GST_WEBRTC_SDP_TYPE_ANSWER: return "answer";
    case GST_WEBRTC_SDP_TYPE_ROLLBACK: return "rollback";
  }
  return "offer";
}

// Matches exactly, in lower case; any other text gives nullopt, which toGst turns into null.
std::optional<GstWebRTCSDPType> parseType(const std::string& type) {
  if (type == "offer") return GST_WEBRTC_SDP_TYPE_OFFER;
  if (type == "answer") return GST_WEBRTC_SDP_TYPE_ANSWER;
  if (type == "pranswer") return GST_WEBRTC_SDP_TYPE_PRANSWER;
  if (type == "rollback") return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  return std::nullopt;
}

}  // namespace

GstDescriptionPtr toGst(const api::SessionDescription& description) {
  const auto type = parseType(description.type);
  // An empty text is a programming error to the SDP parser, not just an unreadable description.
  if (!type || description.sdp.empty()) return nullptr;
  GstSDPMessage* parsed = nullptr;
  const bool ok = gst_sdp_message_new_from_text(description.sdp.c_str(), &parsed) == GST_SDP_OK;
  // Owned before the result is checked, so a message left by a failed parse is freed. On success
  // the new description takes it over through release().
  GstSdpMessagePtr sdp(parsed);
  if (!ok) return nullptr;
  return GstDescriptionPtr(gst_webrtc_session_description_new(*type, sdp.release()));
}

api::SessionDescription fromGst(const GstWebRTCSessionDescription& description) {
  return {typeName(description.type), takeString(gst_sdp_message_as_text(description.sdp))};
}

// A null `webrtc` or an unset property gives null.
GstDescriptionPtr currentDescription(GstElement* webrtc, const char* property) {
  GstWebRTCSessionDescription* description = nullptr;
  if (webrtc) g_object_get(webrtc, property, &description, nullptr);
  return GstDescriptionPtr(description);
}

// If several m-lines carry the same mid, the last one wins.
int mlineOfMid(const GstSDPMessage* sdp, const std::string& mid) {
  int found = -1;
  for (guint i = 0; i < gst_sdp_message_medias_len(sdp); ++i) {
    const char* value = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, i), "mid");
    if (value && mid == value) found = static_cast<int>(i);
  }
  return found;
}

std::pair<std::string, std::string> msidOf(const GstSDPMessage* sdp, int mline) {
  if (mline < 0 || static_cast<guint>(mline) >= gst_sdp_message_medias_len(sdp)) return {};
  const char* msid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(sdp, mline), "msid");
  if (!msid) return {};
  // Splits at the first space only: "s1 t1" gives "s1" and "t1", and "s1" alone leaves the track
  // empty. An empty value gives no parts at all, so p[1] may be read only when p[0] exists.
  GStrvPtr parts(g_strsplit(msid, " ", 2));
  gchar** p = parts.get();
  return {p[0] ? p[0] : "", p[0] && p[1] ? p[1] : ""};
}

// Blocks until the promise is replied to, interrupted or expired; the last two give `fallback`. A
// reply without an "error" field, or no reply structure, counts as success.
api::Error errorOf(GstPromise* promise, const char* fallback) {
  if (gst_promise_wait(promise) != GST_PROMISE_RESULT_REPLIED) return api::Error(fallback);
  const GstStructure* reply = gst_promise_get_reply(promise);
  if (!reply || !gst_structure_has_field(reply, "error")) return {};
  GError* raw = nullptr;
  gst_structure_get(reply, "error", G_TYPE_ERROR, &raw, nullptr);
  GErrorPtr error(raw);
  return api::Error(error ? error->message : fallback);
}

GstDescriptionPtr repliedDescription(GstPromise* promise, const char* field) {
  const GstStructure* reply = gst_promise_get_reply(promise);
  GstWebRTCSessionDescription* description = nullptr;
  if (reply && gst_structure_has_field(reply, field))
    gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description, nullptr);
  return GstDescriptionPtr(description);
}

}  // namespace quilo_webrtc
