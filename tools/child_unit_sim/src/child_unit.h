// The simulated child unit: answers discovery, reports the status of its babies, obeys control
// commands and keeps one media link per parent device that talks to it.
#pragma once

#include "media_session.h"
#include "mqtt_link.h"
#include "options.h"
#include "pairing.h"
#include "wire.h"

#include <glib.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace sim {

class ChildUnit {
 public:
  explicit ChildUnit(Options options, GMainLoop* loop);
  ~ChildUnit();

  bool start();
  // One line from stdin.
  void command(const std::string& line);
  // Ends the run: says goodbye on the broker, then quits the main loop.
  void quit();

 private:
  struct Settings {  // what the parent can set; reported back on the status topics
    std::int64_t torch = 0;
    std::string cameraOrientation = "front";
    std::int64_t audioThreshold = 60;
    bool notifyCharging = true, notifyLowBattery = true, notifyDisconnect = true, notifyAwake = true;
    bool motionEnable = false, motionSaving = false, motionSiren = false;
    std::string motionIntensity = "medium";
    bool audioAnalysis = false;
    bool powerSave = false, lowData = false;
    std::optional<bool> lowResolution = false;
    bool speakActive = false;
    std::string speakDevice;
    bool videoOn = true;
    bool audioOn = true;
  };

  bool connectBroker();
  // After pairing: leave the current group (goodbye, links closed) and reconnect in `group` as
  // `deviceId`, as the phone does once it belongs to the account.
  void moveToGroup(const std::string& group, const std::string& deviceId);
  void finishMove();
  void onConnected();
  void onMessage(const std::string& topic, const std::string& bytes);
  void onInfo(const Envelope& env);
  void onControl(const Envelope& env);
  void onRtc(const Envelope& env);
  void applyControl(const Envelope& env);
  void callToMonitor(const Envelope& env);

  void publish(const std::string& topic, const std::string& type, const std::string& subtype,
               const std::optional<std::string>& payload, const std::string& event = {});
  void announce(const std::string& subtype, const std::string& event = {});
  void sendRtc(const std::string& peer, const std::string& subtype, const std::optional<std::string>& payload);
  void reportStatus(const std::string& subtype, const OrderedJson& record);
  void reportAll();
  void reportAudioLevel();
  OrderedJson statusRecord(const std::string& subtype) const;
  void subscribeBaby(const std::string& baby);
  void makePairing();
  bool pairingCommand(const std::string& verb, std::istringstream& in);

  MediaSession* openSession(const std::string& peer);
  void closeSession(const std::string& peer, bool sayBye);
  void forEachSession(const std::function<void(MediaSession&)>& fn);
  void printReceived();

  Options options_;
  GMainLoop* loop_;
  Topics topics_;
  std::unique_ptr<MqttLink> mqtt_;
  // Links of groups left: stopped, kept so that callbacks they already posted find them.
  std::vector<std::unique_ptr<MqttLink>> retiredLinks_;
  std::optional<std::pair<std::string, std::string>> pendingMove_;  // group, device id
  int leaveMid_ = -1;
  guint moveTimer_ = 0;
  bool connected_ = false;
  std::set<int> pendingSubscriptions_;
  Settings settings_;
  std::map<std::string, std::unique_ptr<MediaSession>> sessions_;
  bool mediaDropped_ = false;
  std::set<std::string> droppedPeers_;
  guint secondTimer_ = 0;
  std::uint64_t printedAudio_ = 0;
  std::uint64_t printedAudible_ = 0;
  std::uint64_t printedFrames_ = 0;
  std::unique_ptr<Pairing> pairing_;  // with --backend
  bool pairingStarted_ = false;
  bool quitting_ = false;
  int quitMid_ = -1;
};

}  // namespace sim
