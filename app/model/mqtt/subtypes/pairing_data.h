// Pairing by message: the request of the device that consumed a code and the producer's answer.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "model/mqtt/subtypes/base_message_data.h"

namespace quilo {

// The version text this program writes in pairing messages.
inline constexpr const char* kPairingVersion = "1.3";

struct PairingRequest : BaseMessageData {
  std::string deviceName;
  std::string version;
  std::string platform;

  bool operator==(const PairingRequest&) const = default;
  nlohmann::ordered_json serializeToMap() const;
  std::string toJson() const { return serializeToMap().dump(); }
  static PairingRequest fromMap(const nlohmann::json& map);
};

struct PairingResponse : BaseMessageData {
  std::string deviceName;
  std::string version;
  std::string platform;
  bool accepted = false;

  bool operator==(const PairingResponse&) const = default;
  nlohmann::ordered_json serializeToMap() const;
  std::string toJson() const { return serializeToMap().dump(); }
  static PairingResponse fromMap(const nlohmann::json& map);
};

}  // namespace quilo
