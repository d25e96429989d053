/*
 * Simulates a child unit, or with parentRole the calling side, on an MQTT broker with one media
 * session per peer. The broker link's callbacks drive it: a connection leads to subscriptions,
 * their acknowledgements to announcements and status reports, and incoming envelopes to the info,
 * control, rtc or pairing handlers. Controls change settings_, from which both new sessions and
 * status records are filled. Text commands enter through command(). Moving to another group
 * replaces the broker link, so code reaches it through mqtt_ at the time of use.
 */
#include "child_unit.h"

#include "events.h"
#include "post.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

namespace sim {

namespace {

// Level of the test tone (a sine of amplitude 0.3) in dBFS, as the phone would measure it.
const std::int64_t kToneLevelDb = std::lround(20.0 * std::log10(0.3 / std::sqrt(2.0)));

// Every orientation besides "back" and "front" maps to "2", which covers the "other" that
// nextCamera accepts.
std::string cameraIdOf(const std::string& orientation) {
  if (orientation == "back") return "0";
  if (orientation == "front") return "1";
  return "2";
}

}  // namespace

ChildUnit::ChildUnit(Options options, GMainLoop* loop)
    : options_(std::move(options)), loop_(loop), topics_{options_.group} {
  settings_.videoOn = !options_.videoOffAtStart;
}

// The timers hold a raw pointer to this object, so they go first. Sessions end before the link
// stops because their callbacks publish through it.
ChildUnit::~ChildUnit() {
  if (secondTimer_) g_source_remove(secondTimer_);
  if (moveTimer_) g_source_remove(moveTimer_);
  sessions_.clear();
  if (mqtt_) mqtt_->stop();
}

// Pairing has to exist before the broker connects: onConnected() subscribes its topic and the last
// subscription acknowledgement starts it. The result is that of starting the broker link.
bool ChildUnit::start() {
  makePairing();
  setFirstAudioHandler([this] { printReceived(); });
  setDecodeIncomingVideo(options_.parentRole);
  secondTimer_ = g_timeout_add_seconds(
      1,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ChildUnit*>(data);
        if (!self->options_.parentRole) self->reportAudioLevel();
        self->printReceived();
        return G_SOURCE_CONTINUE;
      },
      this);
  return connectBroker();
}

// Builds a link from the current options_, both at the start and after a move, so the client id
// follows the new group and device id. The handlers are set before start().
bool ChildUnit::connectBroker() {
  MqttLink::Config config;
  config.host = options_.brokerHost;
  config.port = options_.brokerPort;
  config.user = options_.brokerUser;
  config.password = options_.brokerPassword;
  config.caFile = options_.caFile;
  config.clientId = "quilo3-sim-" + options_.group + "_" + options_.deviceId;
  mqtt_ = std::make_unique<MqttLink>(config);
  mqtt_->onConnected = [this] { onConnected(); };
  // A loss during quitting or moving is expected and not logged, but connected_ is cleared either
  // way so that publish() drops messages.
  mqtt_->onDisconnected = [this](int rc) {
    connected_ = false;
    if (!quitting_ && !pendingMove_) logInfo("broker connection lost (" + std::to_string(rc) + "), reconnecting");
  };
  mqtt_->onSubscribed = [this](int mid) {
    // Goes on only when the last awaited acknowledgement arrives: with ids 1, 2 and 3 pending, the
    // first two just shrink the set. Ids that were never put there, such as those from
    // subscribeBaby(), are ignored.
    if (!pendingSubscriptions_.erase(mid) || !pendingSubscriptions_.empty()) return;
    if (options_.parentRole) {
      emitEvent("ready");
      // This runs again after a reconnect, when a session with the peer may still exist and is
      // kept.
      if (!sessions_.count(options_.peer)) openSession(options_.peer)->negotiate();
      return;
    }
    announce("ping");
    reportAll();
    emitEvent("ready");
    // Reconnects and group moves come through here too; the flag keeps them from producing or
    // consuming a code a second time.
    if (pairing_ && !pairingStarted_) {
      pairingStarted_ = true;
      if (options_.produceCode) pairing_->produce();
      if (options_.consumeCode) pairing_->consume(*options_.consumeCode);
    }
  };
  mqtt_->onPublished = [this](int mid) {
    if (quitting_ && mid == quitMid_) g_main_loop_quit(loop_);
    if (pendingMove_ && mid == leaveMid_) finishMove();
  };
  mqtt_->onMessage = [this](const std::string& topic, const std::string& bytes) { onMessage(topic, bytes); };
  return mqtt_->start();
}

// Leaves the group in two stages: sessions are closed with a bye and a goodbye is published, then
// finishMove() switches over once that is acknowledged. The call is ignored while quitting, during
// another move, or when the target is the present identity.
void ChildUnit::moveToGroup(const std::string& group, const std::string& deviceId) {
  if (quitting_ || pendingMove_ || (group == options_.group && deviceId == options_.deviceId)) return;
  std::vector<std::string> peers;
  // The names are copied first because closeSession() erases from the map being walked.
  for (auto& [peer, session] : sessions_) peers.push_back(peer);
  for (const auto& peer : peers) closeSession(peer, true);
  pendingMove_ = {group, deviceId};
  // Forgets the id of an earlier move, so that a negative value below means there is no goodbye to
  // wait for.
  leaveMid_ = -1;
  if (connected_) {
    const std::string text = buildEnvelope(options_.deviceId, nowMs(), "info", "bye", statusRecord("announce").dump());
    leaveMid_ = mqtt_->publish(topics_.discovery(), encodeWireText(text));
  }
  // Without a connection, or when publishing failed, no acknowledgement can come, so the switch
  // happens at once.
  if (leaveMid_ < 0) return finishMove();
  // The goodbye is confirmed by the broker, or given up after two seconds.
  moveTimer_ = g_timeout_add_seconds(
      2,
      [](gpointer data) -> gboolean {
        auto* self = static_cast<ChildUnit*>(data);
        // Returning G_SOURCE_REMOVE already removes this source; clearing the id keeps
        // finishMove() from removing it as well.
        self->moveTimer_ = 0;
        self->finishMove();
        return G_SOURCE_REMOVE;
      },
      this);
}

// Called for the acknowledgement, the timeout or directly from moveToGroup(). Whichever comes
// first resets pendingMove_, and a later call returns here.
void ChildUnit::finishMove() {
  if (!pendingMove_ || quitting_) return;
  if (moveTimer_) g_source_remove(moveTimer_);
  moveTimer_ = 0;
  mqtt_->stop();
  // Detached handlers keep late events of the old link from changing state that now belongs to the
  // new one.
  mqtt_->onConnected = nullptr;
  mqtt_->onDisconnected = nullptr;
  mqtt_->onSubscribed = nullptr;
  mqtt_->onPublished = nullptr;
  mqtt_->onMessage = nullptr;
  // This can run inside the old link's own onPublished handler, so the link is kept alive instead
  // of being destroyed during its call.
  retiredLinks_.push_back(std::move(mqtt_));
  connected_ = false;
  // The new identity must be in place before topics_ and connectBroker(), which both read
  // options_.
  std::tie(options_.group, options_.deviceId) = *pendingMove_;
  pendingMove_.reset();
  topics_ = Topics{options_.group};
  emitEvent("joined " + options_.group + " " + options_.deviceId);
  if (!connectBroker()) logError("cannot connect to the broker in group " + options_.group);
}

// Subscribes afresh on every connection. A parent needs only its rtc inbox; a child adds
// discovery, callToMonitor, the control topics of its babies and, if there is one, the pairing
// topic.
void ChildUnit::onConnected() {
  connected_ = true;
  // Acknowledgements still awaited from the previous connection would otherwise keep the set from
  // ever emptying.
  pendingSubscriptions_.clear();
  std::vector<std::string> topics = {topics_.rtcInbox(options_.deviceId)};
  if (!options_.parentRole) {
    topics.push_back(topics_.discovery());
    topics.push_back(topics_.groupControl("callToMonitor"));
    for (const auto& baby : options_.babies) topics.push_back(topics_.subjectControlFilter(baby));
    if (pairing_ && pairing_->topic()) topics.push_back(*pairing_->topic());
  }
  for (const auto& topic : topics) {
    const int mid = mqtt_->subscribe(topic);
    if (mid < 0)
      logError("cannot subscribe " + topic);
    else
      pendingSubscriptions_.insert(mid);
  }
}

// Does nothing while disconnected, since onConnected() subscribes every entry of options_.babies.
// The message id is not recorded as pending, so its acknowledgement does not repeat the ready
// step.
void ChildUnit::subscribeBaby(const std::string& baby) {
  if (connected_ && mqtt_->subscribe(topics_.subjectControlFilter(baby)) < 0) {
    logError("cannot subscribe the control topics of " + baby);
  }
}

// Decodes one message and routes it by type, and for info and rtc by topic as well. Pairing is
// asked only after those tests, and what nobody takes is logged.
void ChildUnit::onMessage(const std::string& topic, const std::string& bytes) {
  const std::string text = decodeWireBytes(bytes.data(), bytes.size());
  try {
    const Envelope env = parseEnvelope(text);
    if (env.sender == options_.deviceId) return;  // our own message, echoed by the broker
    if (env.type == "info" && topic == topics_.discovery())
      onInfo(env);
    else if (env.type == "control")
      onControl(env);
    else if (env.type == "rtc" && topic == topics_.rtcInbox(options_.deviceId))
      onRtc(env);
    else if (pairing_ && pairing_->handles(topic))
      pairing_->onMessage(env);
    else
      logInfo("ignoring " + env.type + " \"" + env.subtype + "\" on " + topic);
  } catch (const std::exception& e) {
    // Catches failures of parsing and of the handlers alike, so one bad message does not throw
    // into the broker link.
    logError("Failed to parse MQTT message - exception - " + std::string(e.what()) + " (topic " + topic + ", payload " +
             text + ")");
  }
}

// A ping is answered with a pong on the discovery topic. A bye ends the sender's session without
// sending one back, as the peer has already left.
void ChildUnit::onInfo(const Envelope& env) {
  if (options_.parentRole) return;
  if (env.subtype == "ping") {
    announce("pong", "pong-sent " + env.sender);
  } else if (env.subtype == "bye" && sessions_.count(env.sender)) {
    closeSession(env.sender, false);
  }
}

void ChildUnit::onControl(const Envelope& env) {
  if (options_.parentRole) return;
  if (env.subtype == "callToMonitor") {
    callToMonitor(env);
    return;
  }
  applyControl(env);
}

// Validates the request, then refuses or accepts it. Accepting adds the baby if it is new,
// announces it, confirms, and makes sure a media session with the sender exists unless media is
// down.
void ChildUnit::callToMonitor(const Envelope& env) {
  std::string baby, device;
  try {
    const Json& data = requireObject(env.data);
    baby = readText(data, "subjectId");
    device = readText(data, "deviceId");
  } catch (const WireError& e) {
    logError(std::string("bad callToMonitor: ") + e.what());
    return;
  }
  if (device != options_.deviceId) return;  // another unit is asked
  if (options_.rejectMonitoring) {
    // Dumping through Json puts the reason in quotes, since the payload must be JSON: the text
    // busy becomes "busy".
    publish(topics_.discovery(), "info", "monitoringRejected", Json(*options_.rejectMonitoring).dump(),
            "rejected " + env.sender + " " + *options_.rejectMonitoring);
    return;
  }
  emitEvent("command callToMonitor " + env.data->dump());
  if (std::find(options_.babies.begin(), options_.babies.end(), baby) == options_.babies.end()) {
    options_.babies.push_back(baby);
    subscribeBaby(baby);
  }
  // Comes after the baby was added, so the announced subjectIds already include it.
  announce("pong");
  publish(topics_.discovery(), "info", "monitoringAccepted", std::nullopt);
  // openSession() reports all statuses itself; the other branch has to do so explicitly.
  if (!mediaDropped_ && !sessions_.count(env.sender)) {
    openSession(env.sender)->negotiate();  // reports the status
  } else {
    reportAll();
  }
}

// Applies one control and, where the subtype has a status record, reports the new state to every
// baby topic. A WireError is logged and ends the call before the "command" event, so that event
// stands for a control that was applied.
void ChildUnit::applyControl(const Envelope& env) {
  const std::string& s = env.subtype;
  try {
    const Json& d = requireObject(env.data);
    if (s == "video") {
      // Stored as well as applied, because openSession() copies the setting into sessions opened
      // later.
      settings_.videoOn = readBool(d, "enable");
      forEachSession([&](MediaSession& m) { m.setVideoEnabled(settings_.videoOn); });
    } else if (s == "audio") {
      settings_.audioOn = readBool(d, "enable");
      forEachSession([&](MediaSession& m) { m.setAudioEnabled(settings_.audioOn); });
    } else if (s == "speakVideo") {
      settings_.speakActive = readBool(d, "enable");
      // The sender is recorded even when it switches speaking off, so the status still names the
      // last device.
      settings_.speakDevice = env.sender;
      reportStatus("speak", statusRecord("speak"));
    } else if (s == "torch") {
      settings_.torch = readInt(d, "value");
      reportStatus("torch", statusRecord("torch"));
    } else if (s == "nextCamera") {
      const std::string orientation = readText(d, "deviceCameraOrientation");
      // Checked before anything is stored, so an unknown orientation leaves the camera setting and
      // the sessions as they were.
      if (orientation != "front" && orientation != "back" && orientation != "other") {
        throw WireError("unknown camera orientation \"" + orientation + "\"");
      }
      settings_.cameraOrientation = orientation;
      forEachSession([&](MediaSession& m) { m.setBackCamera(orientation == "back"); });
      reportStatus("currentCameraId", statusRecord("currentCameraId"));
    } else if (s == "audioThreshold") {
      settings_.audioThreshold = readInt(d, "audioThreshold");
      reportStatus(s, statusRecord(s));
    } else if (s == "notificationsSettings") {
      // Works on a copy: if a later field fails to read, settings_ keeps its old values as a whole
      // instead of a mixture. The other multi-field controls do the same.
      Settings next = settings_;
      next.notifyCharging = readBool(d, "batteryCharging");
      next.notifyLowBattery = readBool(d, "batteryLowLevel");
      next.notifyDisconnect = readBool(d, "childDisconnect");
      next.notifyAwake = readBool(d, "childAwake");
      settings_ = next;
      reportStatus(s, statusRecord(s));
    } else if (s == "motionDetectionSettings") {
      Settings next = settings_;
      next.motionEnable = readBool(d, "enable");
      // A missing optional field means false here, and a missing intensity means medium; the
      // previous values are not carried over.
      next.motionSaving = readOptBool(d, "isSavingVideoEnabled").value_or(false);
      next.motionSiren = readOptBool(d, "isMotionSirenEnabled").value_or(false);
      const std::string intensity = lower(readOptText(d, "motionDetectionIntensity").value_or("medium"));
      if (intensity != "low" && intensity != "medium" && intensity != "high") {
        throw WireError("unknown motion detection intensity \"" + intensity + "\"");
      }
      next.motionIntensity = intensity;
      settings_ = next;
      reportStatus(s, statusRecord(s));
    } else if (s == "audioAnalysisSettings") {
      settings_.audioAnalysis = readBool(d, "enable");
      reportStatus(s, statusRecord(s));
    } else if (s == "saveMode") {
      Settings next = settings_;
      next.powerSave = readBool(d, "isPowerSaveModeEnabled");
      next.lowData = readBool(d, "isLowDataModeEnabled");
      // Stays optional: when the control leaves it out, the status record leaves it out too.
      next.lowResolution = readOptBool(d, "isLowResolutionEnabled");
      settings_ = next;
      reportStatus(s, statusRecord(s));
    } else {
      logInfo("control \"" + s + "\" is not simulated; ignored");
      return;
    }
  } catch (const WireError& e) {
    logError("bad control \"" + s + "\": " + e.what());
    return;
  }
  emitEvent("command " + s + " " + env.data->dump());
}

// Handles a peer's signalling, opening a session on first contact. A bye never creates one, and
// neither does removeIce, which is ignored.
void ChildUnit::onRtc(const Envelope& env) {
  const std::string& peer = env.sender;
  if (mediaDropped_) {
    logInfo("media is down; ignoring rtc \"" + env.subtype + "\" from " + peer);
    // Peers that call while media is down are remembered for "restore"; a bye takes them off the
    // list again.
    if (env.subtype != "bye")
      droppedPeers_.insert(peer);
    else
      droppedPeers_.erase(peer);
    return;
  }
  if (env.subtype == "bye") {
    if (sessions_.count(peer)) closeSession(peer, false);
    return;
  }
  if (env.subtype == "removeIce") return;
  MediaSession* session = nullptr;
  bool created = false;
  if (auto it = sessions_.find(peer); it != sessions_.end()) {
    session = it->second.get();
  } else {
    session = openSession(peer);
    created = true;
  }
  if (env.subtype == "sdp") {
    // The tests run in this order because reading the type as a string would throw on a missing or
    // non-string field.
    const bool offer = env.data && env.data->is_object() && env.data->contains("type") &&
                       (*env.data)["type"].is_string() && lower((*env.data)["type"].get<std::string>()) == "offer";
    // A new link starts with this side's own negotiation step, unless the peer opened with an
    // offer or an empty sdp (which the step below answers).
    if (created && !offer && env.data) session->negotiate();
    session->handleSdp(env.data);
  } else if (env.subtype == "addIce") {
    // A candidate can be the peer's first message; this side then starts negotiating before it is
    // handed the candidate.
    if (created) session->negotiate();
    session->handleAddIce(env.data);
  }
}

// Creates and stores the session and reports all statuses, but leaves negotiation to the caller,
// since onRtc() may have an offer to answer instead. Callers first check that the peer has no
// session, as an existing entry would be replaced.
MediaSession* ChildUnit::openSession(const std::string& peer) {
  MediaSession::Config config;
  config.ownId = options_.deviceId;
  config.peerId = peer;
  config.codec = options_.codec;
  config.width = options_.width;
  config.height = options_.height;
  config.fps = options_.fps;
  config.stun = options_.stun;
  config.turn = options_.turn;
  config.turnUser = options_.turnUser;
  config.turnPassword = options_.turnPassword;
  config.relayOnly = options_.relayOnly;
  config.overlayCounter = options_.overlayCounter;
  config.dropPercent = options_.dropPercent;
  config.videoOn = settings_.videoOn;
  config.audioOn = settings_.audioOn;
  config.backCamera = settings_.cameraOrientation == "back";
  // The callbacks capture the peer name by value, because they outlive the reference passed in.
  auto session = std::make_unique<MediaSession>(
      config,
      [this, peer](const std::string& subtype, const std::optional<std::string>& payload) {
        sendRtc(peer, subtype, payload);
      },
      [this, peer] {
        emitEvent("connected " + peer);
        // A parent that subscribed to the status topics only after asking this unit to monitor
        // missed the reports of the link's start.
        reportAll();
      });
  // Taken before ownership moves into the map; the pointer is valid until the entry is erased or
  // replaced.
  MediaSession* raw = session.get();
  sessions_[peer] = std::move(session);
  emitEvent("negotiating " + peer);
  reportAll();  // a parent that starts a media link learns where things stand, whenever it arrived
  return raw;
}

// With `sayBye` the peer is told first. It is false when the peer hung up itself or when a loss is
// being simulated.
void ChildUnit::closeSession(const std::string& peer, bool sayBye) {
  if (sayBye) sendRtc(peer, "bye", std::nullopt);
  sessions_.erase(peer);
  emitEvent("closed");
}

void ChildUnit::forEachSession(const std::function<void(MediaSession&)>& fn) {
  for (auto& [peer, session] : sessions_) fn(*session);
}

// Runs one line of text: the first word selects the action and a blank line is ignored. Verbs that
// concern pairing are tried through pairingCommand() on the same stream, which then reads their
// argument.
void ChildUnit::command(const std::string& raw) {
  std::istringstream in(raw);
  std::string verb;
  in >> verb;
  if (verb.empty()) return;
  if (verb == "drop") {
    // Simulates a loss: peers get no bye, and onRtc() ignores their signalling until a restore.
    // They are remembered so that "restore" can call them again.
    mediaDropped_ = true;
    std::vector<std::string> peers;
    for (auto& [peer, session] : sessions_) peers.push_back(peer);
    for (const auto& peer : peers) {
      droppedPeers_.insert(peer);
      closeSession(peer, false);
    }
  } else if (verb == "restore") {
    // Calls back the peers from the drop and those that signalled meanwhile, skipping any that
    // already has a session.
    mediaDropped_ = false;
    for (const auto& peer : droppedPeers_) {
      if (!sessions_.count(peer)) openSession(peer)->negotiate();
    }
    droppedPeers_.clear();
  } else if (verb == "restore-quiet") {
    // Ready again, but silent: the parent has to notice the loss and negotiate by itself.
    mediaDropped_ = false;
    droppedPeers_.clear();
  } else if (verb == "bye") {
    std::vector<std::string> peers;
    for (auto& [peer, session] : sessions_) peers.push_back(peer);
    for (const auto& peer : peers) closeSession(peer, true);
  } else if (pairingCommand(verb, in)) {
  } else if (verb == "quit") {
    quit();
  } else if (verb == "ping") {
    announce("ping");
  } else if (verb == "status") {
    // status SUBTYPE JSON: publish a raw report for every baby (JSON is sent as written).
    std::string subtype, payload;
    in >> subtype;
    std::getline(in, payload);
    // Strips the blanks left after the subtype. If nothing else follows, the search gives npos and
    // the whole string is erased, so the report goes out without a payload.
    payload.erase(0, payload.find_first_not_of(' '));
    if (subtype.empty()) {
      logError("usage: status SUBTYPE [JSON]");
      return;
    }
    for (const auto& baby : options_.babies) {
      publish(topics_.status(baby, subtype), "status", subtype,
              payload.empty() ? std::nullopt : std::optional<std::string>(payload));
    }
  } else {
    logError("unknown command \"" + verb + "\"");
  }
}

// Without a backend, pairing_ stays empty and its users test for that. Any pairingAnswer other
// than "ask" or "decline" counts as accept.
void ChildUnit::makePairing() {
  if (options_.backend.empty()) return;
  Pairing::Config config;
  config.deviceName = options_.name;
  config.ownId = options_.deviceId;
  config.answer = options_.pairingAnswer == "ask"       ? Pairing::Answer::ask
                  : options_.pairingAnswer == "decline" ? Pairing::Answer::decline
                                                        : Pairing::Answer::accept;
  Pairing::Link link;
  // Captures this object and not the link, so pairing keeps working after a move. While
  // disconnected it returns -1; onConnected() subscribes the pairing topic later.
  link.subscribe = [this](const std::string& topic) { return connected_ ? mqtt_->subscribe(topic) : -1; };
  link.publish = [this](const std::string& topic, const std::string& subtype,
                        const std::optional<std::string>& payload) { publish(topic, "pairing", subtype, payload); };
  // Out of the message dispatch: moving replaces the link that delivered the message.
  link.paired = [this](const std::string& group, const std::string& deviceUuid) {
    postToMain([this, group, deviceUuid] { moveToGroup(group, deviceUuid); });
  };
  pairing_ = std::make_unique<Pairing>(
      config, std::make_unique<BackendClient>(options_.backend, options_.apiKey, options_.backendCa), link);
}

// produce-code | consume CODE | pairing-accept | pairing-decline
bool ChildUnit::pairingCommand(const std::string& verb, std::istringstream& in) {
  // False lets command() go on to its remaining verbs. True means the verb was taken, even if it
  // failed for want of a backend.
  if (verb != "produce-code" && verb != "consume" && verb != "pairing-accept" && verb != "pairing-decline")
    return false;
  if (!pairing_) {
    logError("pairing needs --backend");
    return true;
  }
  if (verb == "produce-code") {
    pairing_->produce();
  } else if (verb == "consume") {
    std::string code;
    in >> code;
    pairing_->consume(code);
  } else {
    pairing_->answer(verb == "pairing-accept");
  }
  return true;
}

// Ends the sessions without an rtc bye to each peer; a connected child says goodbye once on the
// discovery topic instead. The flag is set first so that the coming disconnect is not logged and
// no move starts.
void ChildUnit::quit() {
  if (quitting_) return;
  quitting_ = true;
  sessions_.clear();
  if (connected_ && !options_.parentRole) {
    const std::string text = buildEnvelope(options_.deviceId, nowMs(), "info", "bye", statusRecord("announce").dump());
    quitMid_ = mqtt_->publish(topics_.discovery(), encodeWireText(text));
  }
  // No goodbye is on its way, so there is no acknowledgement to wait for.
  if (quitMid_ < 0) {
    g_main_loop_quit(loop_);
    return;
  }
  // The goodbye is confirmed by the broker, or given up after two seconds.
  g_timeout_add_seconds(
      2,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
}

// Wraps the payload, which must already be JSON text, in an envelope and sends it. While
// disconnected the message is dropped, not queued; `event` is emitted only if the link accepted
// the message.
void ChildUnit::publish(const std::string& topic, const std::string& type, const std::string& subtype,
                        const std::optional<std::string>& payload, const std::string& event) {
  if (!connected_) {
    logInfo("not connected; " + type + " \"" + subtype + "\" dropped");
    return;
  }
  const std::string text = buildEnvelope(options_.deviceId, nowMs(), type, subtype, payload);
  if (mqtt_->publish(topic, encodeWireText(text)) >= 0 && !event.empty()) emitEvent(event);
}

void ChildUnit::announce(const std::string& subtype, const std::string& event) {
  publish(topics_.discovery(), "info", subtype, statusRecord("announce").dump(), event);
}

void ChildUnit::sendRtc(const std::string& peer, const std::string& subtype,
                        const std::optional<std::string>& payload) {
  publish(topics_.rtcTo(peer), "rtc", subtype, payload);
}

// Builds the JSON for a status subtype, or for "announce", partly from settings_ and options_ and
// partly from fixed values such as the battery level. Control replies and reportAll() share it, so
// both send the same fields. An unknown subtype gives an empty object.
OrderedJson ChildUnit::statusRecord(const std::string& subtype) const {
  const Settings& s = settings_;
  if (subtype == "announce") {
    return {{"version", options_.appVersion}, {"platform", "android"},       {"role", "slave"},
            {"subjectIds", options_.babies},  {"deviceName", options_.name}, {"appState", "foreground"},
            {"isPlaybackActive", false},      {"permissionStatus", 0},       {"coreVersion", options_.coreVersion}};
  }
  if (subtype == "state") return {{"activity", options_.activity}};
  if (subtype == "battery") return {{"level", 87}, {"state", "unplugged"}};
  if (subtype == "connectivity") return {{"type", "wifi"}};
  if (subtype == "torchAvailable") return {{"available", true}};
  if (subtype == "torch") return {{"value", s.torch}};
  if (subtype == "currentCameraId") return {{"id", cameraIdOf(s.cameraOrientation)}};
  if (subtype == "audioThreshold") return {{"audioThreshold", s.audioThreshold}};
  // The tone's RMS is 0.3 / √2 ≈ 0.212, and 20 · log10(0.212) ≈ −13.5, which is sent rounded as
  // −13.
  if (subtype == "audioLevel") return {{"audioLevel", kToneLevelDb}};
  if (subtype == "notificationsSettings") {
    return {{"batteryCharging", s.notifyCharging},
            {"batteryLowLevel", s.notifyLowBattery},
            {"childDisconnect", s.notifyDisconnect},
            {"childAwake", s.notifyAwake}};
  }
  if (subtype == "motionDetectionSettings") {
    return {{"enable", s.motionEnable},
            {"isSavingVideoEnabled", s.motionSaving},
            {"isMotionSirenEnabled", s.motionSiren},
            {"motionDetectionIntensity", s.motionIntensity}};
  }
  if (subtype == "audioAnalysisSettings") return {{"enable", s.audioAnalysis}};
  if (subtype == "saveMode") {
    OrderedJson r = {{"isPowerSaveModeEnabled", s.powerSave}, {"isLowDataModeEnabled", s.lowData}};
    if (s.lowResolution) r["isLowResolutionEnabled"] = *s.lowResolution;
    return r;
  }
  if (subtype == "speak") {
    OrderedJson r = {{"isActive", s.speakActive}};
    if (!s.speakDevice.empty()) r["deviceId"] = s.speakDevice;
    return r;
  }
  return OrderedJson::object();
}

// Sends the same record once per baby, so a unit with no babies reports nothing.
void ChildUnit::reportStatus(const std::string& subtype, const OrderedJson& record) {
  for (const auto& baby : options_.babies) {
    publish(topics_.status(baby, subtype), "status", subtype, record.dump());
  }
}

// Publishes 13 subtypes for each baby, 26 messages for two.
void ChildUnit::reportAll() {
  for (const char* subtype : {"state", "battery", "connectivity", "torchAvailable", "torch", "currentCameraId",
                              "audioThreshold", "notificationsSettings", "motionDetectionSettings",
                              "audioAnalysisSettings", "saveMode", "speak", "audioLevel"}) {
    reportStatus(subtype, statusRecord(subtype));
  }
}

// Checked here because publish() would log a dropped message for each baby every second while
// disconnected.
void ChildUnit::reportAudioLevel() {
  if (connected_) reportStatus("audioLevel", statusRecord("audioLevel"));
}

// Compares running totals with those last printed and emits an event only on growth: a total going
// from 0 to 480 prints 480 once, then nothing until it rises. Called each second and when the
// first audio arrives.
void ChildUnit::printReceived() {
  const ReceivedMedia m = receivedMedia();
  if (m.audioSamples > printedAudio_) {
    printedAudio_ = m.audioSamples;
    emitEvent("talkback-audio " + std::to_string(m.audioSamples));
  }
  if (m.audibleSamples > printedAudible_) {
    printedAudible_ = m.audibleSamples;
    emitEvent("talkback-audible " + std::to_string(m.audibleSamples));
  }
  if (m.videoFrames > printedFrames_) {
    printedFrames_ = m.videoFrames;
    emitEvent("remote-video " + std::to_string(m.videoFrames));
    // A negative frame number means no counter was read, so there is no latency to print.
    if (options_.parentRole && m.lastCounterFrame >= 0) {
      emitEvent("frame-latency " + std::to_string(m.lastCounterFrame) + " " + std::to_string(m.lastCounterLatencyMs));
    }
  }
}

}  // namespace sim
