/*
 * Asks webrtcbin for its statistics through a promise and picks out the first candidate pair with
 * both ends present. The reply is a structure of structures: a pair entry names its local and
 * remote candidates by id, and each id is looked up as another field of the same reply. The search
 * runs where the promise is answered, and only copied strings and numbers go on to the main loop,
 * so nothing there depends on the reply's memory.
 */
#include "plugins/webrtc/gst/gst_selected_pair.h"

#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/gst_ptr.h"

namespace quilo_webrtc {

namespace {

// Copies the text, since the returned pointer belongs to the structure; a missing field, or one
// that is not a string, gives "".
std::string stringField(const GstStructure* s, const char* name) {
  const char* value = gst_structure_get_string(s, name);
  return value ? value : "";
}

GstWebRTCStatsType typeOf(const GstStructure* s) {
  // Stays 0 when the entry has no such field, which matches no candidate pair, so the caller skips
  // it.
  GstWebRTCStatsType type = static_cast<GstWebRTCStatsType>(0);
  gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, nullptr);
  return type;
}

// The statistics entry named `id` (entries are fields of the reply, named by their id).
const GstStructure* entry(const GstStructure* stats, const std::string& id) {
  // A pair without a candidate id arrives here as "" and so counts as having no such end.
  if (id.empty()) return nullptr;
  const GValue* value = gst_structure_get_value(stats, id.c_str());
  return value && GST_VALUE_HOLDS_STRUCTURE(value) ? gst_value_get_structure(value) : nullptr;
}

api::CandidateInfo candidate(const GstStructure* s) {
  api::CandidateInfo info;
  info.type = stringField(s, "candidate-type");
  info.address = stringField(s, "address");
  guint port = 0;
  gst_structure_get_uint(s, "port", &port);
  info.port = static_cast<int>(port);
  info.protocol = stringField(s, "protocol");
  return info;
}

// The first candidate pair of the statistics whose two ends are listed too.
std::optional<api::CandidatePair> selectedPair(const GstStructure* stats) {
  std::optional<api::CandidatePair> found;
  for (int i = 0; i < gst_structure_n_fields(stats) && !found; ++i) {
    const GValue* value = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
    if (!GST_VALUE_HOLDS_STRUCTURE(value)) continue;
    const GstStructure* s = gst_value_get_structure(value);
    if (typeOf(s) != GST_WEBRTC_STATS_CANDIDATE_PAIR) continue;
    const GstStructure* local = entry(stats, stringField(s, "local-candidate-id"));
    const GstStructure* remote = entry(stats, stringField(s, "remote-candidate-id"));
    // Both ends must be found: a pair whose remote id has no entry is passed over and the loop
    // goes on to the next field.
    if (local && remote) found = api::CandidatePair{candidate(local), candidate(remote)};
  }
  return found;
}

std::string describe(const api::CandidateInfo& c) {
  return c.type + " " + c.protocol + " " + c.address + ":" + std::to_string(c.port);
}

}  // namespace

void readSelectedPair(GstElement* webrtc, std::function<void(std::optional<api::CandidatePair>)> done) {
  using Done = std::function<void(std::optional<api::CandidatePair>)>;
  // The reply comes on a webrtcbin thread; the statistics are read there, the answer goes to the
  // main loop. A promise dropped without a reply still answers, with nothing.
  struct Request {
    Done done;
    bool answered = false;
    ~Request() {
      // Runs when the promise lets its data go, which is how an unanswered request still reaches
      // the caller.
      if (!answered) runOnMain([done = std::move(done)] { done(std::nullopt); });
    }
  };
  GstPromisePtr promise(gst_promise_new_with_change_func(
      [](GstPromise* promise, gpointer user) {
        guardCallback("the statistics reply", [&] {
          auto* request = &CallbackData<Request>::of(user);
          std::optional<api::CandidatePair> pair;
          // Does not block: the change function runs once the promise has its result. An
          // interrupted or expired promise leaves the pair empty.
          if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
            if (const GstStructure* stats = gst_promise_get_reply(promise)) pair = selectedPair(stats);
          }
          // Set before the answer is posted, so that the destructor does not post a second one.
          request->answered = true;
          runOnMain([done = request->done, pair] { done(pair); });
        });
      },
      CallbackData<Request>::make({std::move(done)}), CallbackData<Request>::release));
  // Our own reference goes when this function returns; the request lives on only as long as
  // someone else holds the promise.
  g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise.get());
}

std::string describe(const api::CandidatePair& pair) {
  return "local " + describe(pair.local) + ", remote " + describe(pair.remote);
}

}  // namespace quilo_webrtc
