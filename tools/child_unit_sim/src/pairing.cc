/*
 * Carries out the pairing exchange that brings two units into one group. The unit registers with
 * the backend, then generates or consumes a code, and both ways meet in join(), which subscribes
 * to the group's pairing topic. Messages drive the rest: the consumer repeats its request, the
 * producer answers, and an accepted consumer acknowledges. Each side then ends in finish(), which
 * reports the group to the owner. role_, requestPending_ and answered_ decide which message counts
 * at a given moment.
 */
#include "pairing.h"

#include "events.h"

namespace sim {

namespace {
constexpr guint kRequestIntervalMs = 2000;
constexpr const char* kVersion = "1.3";
constexpr const char* kPlatform = "android";

// The backend's error code of a failed answer, or its status when the body has none.
std::string failureOf(unsigned status, const nlohmann::json& body) {
  // A body with an integer errorCode of 42 gives "42". A 503 whose body is no object, or whose
  // code is not an integer, gives "status-503".
  if (body.is_object() && body.contains("errorCode") && body["errorCode"].is_number_integer()) {
    return std::to_string(body["errorCode"].get<long long>());
  }
  return "status-" + std::to_string(status);
}
}  // namespace

Pairing::Pairing(Config config, std::unique_ptr<BackendClient> backend, Link link)
    : config_(std::move(config)), backend_(std::move(backend)), link_(std::move(link)) {}

// The timer holds a plain pointer to this object and must not fire after it is gone.
Pairing::~Pairing() { stopRequests(); }

void Pairing::registered(std::function<void()> then) {
  // A known device id is reused, so the continuation runs at once. After a failed registration the
  // id stays empty, the continuation is dropped, and the next produce() or consume() registers
  // again.
  if (deviceUuid_) return then();
  backend_->post("devices", {{"deviceType", "Simulator"}, {"name", config_.deviceName}},
                 [this, then = std::move(then)](unsigned status, const nlohmann::json& body) {
                   if (status != 200 || !body.is_object() || !body.contains("uuid") || !body["uuid"].is_string()) {
                     emitEvent("pairing-error " + failureOf(status, body));
                     return;
                   }
                   deviceUuid_ = body["uuid"].get<std::string>();
                   then();
                 });
}

void Pairing::produce() {
  // The request waits inside the continuation because deviceUuid_ has a value only once
  // registration has succeeded.
  registered([this] {
    backend_->post("pairing_codes/generate", {{"deviceUUID", *deviceUuid_}},
                   [this](unsigned status, const nlohmann::json& body) {
                     if (status != 200) return emitEvent("pairing-error " + failureOf(status, body));
                     join(body, Role::producer);
                   });
  });
}

void Pairing::consume(const std::string& code) {
  registered([this, code] {
    backend_->post("pairing_codes/consume", {{"deviceUUID", *deviceUuid_}, {"code", code}},
                   [this](unsigned status, const nlohmann::json& body) {
                     if (status != 200) return emitEvent("pairing-error " + failureOf(status, body));
                     join(body, Role::consumer);
                   });
  });
}

void Pairing::join(const nlohmann::json& codeResponse, Role role) {
  try {
    // Both fields are read before role_ changes. A missing "user" throws into the catch below,
    // which reports the error without starting an exchange.
    const auto code = readText(codeResponse, "code");
    group_ = readText(codeResponse.at("user"), "groupUUID");
    role_ = role;
    // Clears what an earlier pairing left behind; otherwise a second one would ignore its first
    // request or response.
    answered_ = false;
    requestPending_ = false;
    topic_ = Topics{group_}.prefix() + "/pairing";
    if (link_.subscribe(*topic_) < 0) logError("cannot subscribe " + *topic_);
    if (role == Role::producer) {
      emitEvent("pairing-code " + code);
      return;
    }
    emitEvent("pairing-consumed " + group_);
    // A timer from an earlier consume may still run, and overwriting its id would leave no way to
    // remove it.
    stopRequests();
    // The first request leaves after one full interval, not immediately, and repeats until
    // stopRequests().
    requestTimer_ = g_timeout_add(
        kRequestIntervalMs,
        [](gpointer data) -> gboolean {
          static_cast<Pairing*>(data)->sendRequest();
          return G_SOURCE_CONTINUE;
        },
        this);
  } catch (const std::exception& e) {
    emitEvent(std::string("pairing-error unreadable-answer ") + e.what());
  }
}

OrderedJson Pairing::announcement() const {
  OrderedJson record;
  record["deviceName"] = config_.deviceName;
  record["version"] = kVersion;
  record["platform"] = kPlatform;
  return record;
}

void Pairing::sendRequest() { link_.publish(*topic_, "request", announcement().dump()); }

void Pairing::sendResponse(bool accepted) {
  auto record = announcement();
  record["accepted"] = accepted;
  link_.publish(*topic_, "response", record.dump());
}

void Pairing::stopRequests() {
  if (requestTimer_) g_source_remove(requestTimer_);
  // Zero stands for no timer, which makes a second call harmless.
  requestTimer_ = 0;
}

// The pairing topic is left behind with the role: the unit now lives in the group.
void Pairing::finish() {
  // Role and topic are cleared before the owner is told, so late pairing messages are ignored.
  // deviceUuid_ stays for a later pairing.
  role_ = Role::none;
  topic_.reset();
  emitEvent("paired " + group_);
  if (link_.paired) link_.paired(group_, *deviceUuid_);
}

void Pairing::answer(bool accept) {
  if (role_ != Role::producer || !requestPending_) return logError("no pairing request to answer");
  sendResponse(accept);
  // A declined request frees the way for the next one; an accepted one waits for the ack.
  if (!accept) requestPending_ = false;
}

void Pairing::onMessage(const Envelope& env) {
  if (env.type != "pairing") return;
  if (role_ == Role::producer) {
    // The consumer repeats its request every two seconds; the pending flag lets one through and
    // drops the repeats until the answer is a decline.
    if (env.subtype == "request" && !requestPending_) {
      const auto& data = requireObject(env.data);
      // Must be set before answer() runs, since answer() refuses to act without a pending request.
      requestPending_ = true;
      emitEvent("pairing-request " + readText(data, "deviceName"));
      if (config_.answer != Answer::ask) answer(config_.answer == Answer::accept);
    } else if (env.subtype == "responseack" && requestPending_) {
      finish();
    }
  } else if (role_ == Role::consumer && env.subtype == "response" && !answered_) {
    const bool accepted = readBool(requireObject(env.data), "accepted");
    answered_ = true;
    stopRequests();
    emitEvent(std::string("pairing-response ") + (accepted ? "accepted" : "declined"));
    // After a decline role_ and topic_ remain, but answered_ blocks further responses until the
    // next join().
    if (!accepted) return;
    // The acknowledgement has to go out before finish(), which clears the topic it is published
    // on.
    link_.publish(*topic_, "responseack", std::nullopt);
    finish();
  }
}

}  // namespace sim
