// Command line of the simulator.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Codec { vp8, h264 };

struct Options {
  std::string brokerHost = "127.0.0.1";
  int brokerPort = 8883;
  std::string brokerUser;
  std::string brokerPassword;
  std::string caFile;  // empty: the system trust store
  std::string group;
  std::string deviceId;
  std::vector<std::string> babies;
  int width = 1280;
  int height = 720;
  int fps = 30;
  Codec codec = Codec::vp8;
  std::string stun;  // empty: no STUN server
  std::string turn;  // "turn:host:port"; empty: no TURN server
  std::string turnUser;
  std::string turnPassword;
  bool relayOnly = false;  // gather and use relay candidates only
  std::string name = "Child unit simulator";
  std::string appVersion = "1.3.0";
  std::string coreVersion = "1.1.0";
  std::string activity = "active";
  bool overlayCounter = false;
  bool videoOffAtStart = false;
  int dropPercent = 0;  // of the sent video packets, dropped before they leave (a lossy network)
  std::optional<std::string> rejectMonitoring;  // reason sent for every callToMonitor
  // Pairing: the backend that hands out codes, its CA and the API key this unit registers with.
  std::string backend;  // base address ending with "/"; empty: no pairing
  std::string backendCa;
  std::string apiKey;
  bool produceCode = false;                // produce a code once ready
  std::optional<std::string> consumeCode;  // consume this code once ready
  std::string pairingAnswer = "accept";    // accept | decline | ask (wait for a stdin answer)
  // Hidden: play the parent side of the media link towards `peer` (media self-tests only).
  bool parentRole = false;
  std::string peer;
};

// Parses argv; on a usage error prints the reason and the usage to stderr and returns nothing.
std::optional<Options> parseOptions(int argc, char** argv);

}  // namespace sim
