/*
 * Builds and starts a pipeline around one webrtcbin, and hands it over for stopping. The ICE
 * servers, latency and bundling are set before the pipeline plays. The returned struct holds
 * webrtcbin as a plain pointer that the pipeline keeps alive, so it must not be used once the
 * pipeline is gone. hostPort reduces the STUN and TURN URLs to the part that webrtcbin's own URL
 * form needs.
 */
#include "plugins/webrtc/gst/webrtcbin.h"

#include <algorithm>

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/jitter_start.h"
#include "plugins/webrtc/gst/pipeline_teardown.h"

namespace quilo_webrtc {

namespace {

// Escapes everything but unreserved characters: "a:b@c" becomes "a%3Ab%40c", so a name or
// credential cannot be taken for the separators of the URL.
std::string escaped(const std::string& text) { return takeString(g_uri_escape_string(text.c_str(), nullptr, FALSE)); }

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string turnUrl(const api::IceServer& server) {
  const std::string& url = server.urls;
  const bool secure = startsWith(url, "turns:");
  std::string turn = std::string(secure ? "turns://" : "turn://") + escaped(server.username) + ":" +
                     escaped(server.credential) + "@" + hostPort(url, secure ? 6 : 5);
  if (auto q = url.find('?'); q != std::string::npos) turn += url.substr(q);
  return turn;
}

// webrtcbin takes one STUN server (the first) and any number of TURN servers.
void useIceServers(GstElement* webrtc, const std::vector<api::IceServer>& servers) {
  bool haveStun = false;
  for (const auto& server : servers) {
    const std::string& url = server.urls;
    if (!haveStun && startsWith(url, "stun:")) {
      g_object_set(webrtc, "stun-server", ("stun://" + hostPort(url, 5)).c_str(), nullptr);
      haveStun = true;
    } else if (startsWith(url, "turn:") || startsWith(url, "turns:")) {
      gboolean ok = FALSE;
      g_signal_emit_by_name(webrtc, "add-turn-server", turnUrl(server).c_str(), &ok);
    }
  }
}

// Keep-alives that need an answer: a peer that vanished without a word is noticed as a lost
// connection instead of staying "connected" for ever.
void requireKeepaliveAnswers(GstElement* webrtc) {
  GObject* rawIce = nullptr;
  g_object_get(webrtc, "ice-agent", &rawIce, nullptr);
  GObjectPtr<GObject> ice(rawIce);
  // Another ICE implementation may have no "agent" property; then the keep-alives stay as they
  // are.
  if (!ice || !g_object_class_find_property(G_OBJECT_GET_CLASS(ice.get()), "agent")) return;
  GObject* rawAgent = nullptr;
  g_object_get(ice.get(), "agent", &rawAgent, nullptr);
  GObjectPtr<GObject> agent(rawAgent);
  if (agent) g_object_set(agent.get(), "keepalive-conncheck", TRUE, nullptr);
}

}  // namespace

// `schemeLength` counts the colon: "stun:relay" with 5 gives "relay:3478", and "stun:relay:5000"
// gives "relay:5000".
std::string hostPort(const std::string& url, std::size_t schemeLength) {
  std::string rest = url.substr(schemeLength);
  if (auto q = rest.find('?'); q != std::string::npos) rest = rest.substr(0, q);
  while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
  // A bracketed IPv6 host has colons of its own, so only "]:" shows a port there.
  const bool bracketed = !rest.empty() && rest.front() == '[';
  const auto colon = rest.rfind(':');
  const bool hasPort = bracketed ? rest.find("]:") != std::string::npos : colon != std::string::npos;
  return hasPort ? rest : rest + ":3478";
}

std::optional<WebRtcPipeline> startWebRtcPipeline(const api::Configuration& configuration,
                                                  const api::EngineOptions& options, Liveness& liveness,
                                                  api::Error* error) {
  auto webrtc = takeFloating(gst_element_factory_make("webrtcbin", "webrtc"));
  if (!webrtc) {
    if (error) *error = api::Error("the GStreamer WebRTC element (webrtcbin) is not installed");
    return std::nullopt;
  }
  WebRtcPipeline out{takeFloating(gst_pipeline_new(nullptr)), webrtc.get()};
  // libwebrtc peers bundle everything; without max-bundle the answer lacks the BUNDLE group.
  gst_util_set_object_arg(G_OBJECT(out.webrtc), "bundle-policy", "max-bundle");
  // Clamped because a negative value would wrap: -1 would become 4294967295 ms.
  g_object_set(out.webrtc, "latency", static_cast<guint>(std::max(0, options.receiveLatencyMs)), nullptr);
  startJitterBuffersEarly(out.webrtc);
  useIceServers(out.webrtc, configuration.iceServers);
  requireKeepaliveAnswers(out.webrtc);
  out.packetWatch = liveness.watch(out.pipeline.get());
  // From here the pipeline holds its own reference, so out.webrtc stays valid after the local one
  // goes.
  gst_bin_add(GST_BIN(out.pipeline.get()), out.webrtc);
  discardBusMessages(out.pipeline.get(), "peer connection");
  if (gst_element_set_state(out.pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (error) *error = api::Error("the WebRTC pipeline could not start");
    // An element must be back in NULL before its last reference is dropped, also after a failed
    // start.
    gst_element_set_state(out.pipeline.get(), GST_STATE_NULL);
    return std::nullopt;
  }
  return out;
}

// The watch is disconnected on the calling thread while the pipeline is still held here; after the
// move the pipeline belongs to the stopping thread.
void stopWebRtcPipeline(WebRtcPipeline pipeline, std::function<void()> after) {
  pipeline.packetWatch.disconnect();
  stopPipelineInBackground(std::move(pipeline.pipeline), std::move(after));
}

}  // namespace quilo_webrtc
