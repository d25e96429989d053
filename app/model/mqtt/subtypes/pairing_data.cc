/*
 * Converts the pairing request and its answer to and from JSON objects. The response has the same
 * three text fields as the request plus the `accepted` flag, so its reader needs one key more.
 * Neither reader compares `version` or `platform` with a known value; that is left to the caller.
 */
#include "model/mqtt/subtypes/pairing_data.h"

#include "base/json_read.h"

namespace quilo {

nlohmann::ordered_json PairingRequest::serializeToMap() const {
  nlohmann::ordered_json j;
  j["deviceName"] = deviceName;
  j["version"] = version;
  j["platform"] = platform;
  return j;
}

PairingRequest PairingRequest::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "PairingRequest");
  return {.deviceName = r.requiredString("deviceName"),
          .version = r.requiredString("version"),
          .platform = r.requiredString("platform")};
}

nlohmann::ordered_json PairingResponse::serializeToMap() const {
  nlohmann::ordered_json j;
  j["deviceName"] = deviceName;
  j["version"] = version;
  j["platform"] = platform;
  j["accepted"] = accepted;
  return j;
}

// A missing `accepted` is a format error and is not taken as a refusal, although the field
// defaults to false.
PairingResponse PairingResponse::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "PairingResponse");
  return {.deviceName = r.requiredString("deviceName"),
          .version = r.requiredString("version"),
          .platform = r.requiredString("platform"),
          .accepted = r.requiredBool("accepted")};
}

}  // namespace quilo
