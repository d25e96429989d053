/*
 * Maps the request to and from JSON, where only deviceUUID is required.
 */
#include "model/pairing/generate_pairing_code_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json GeneratePairingCodeRequest::toJson() const {
  nlohmann::ordered_json j;
  j["deviceUUID"] = deviceUUID;
  // Leaves the key out instead of writing null; a group that is set but empty is still written.
  if (groupUUID) j["groupUUID"] = *groupUUID;
  return j;
}

GeneratePairingCodeRequest GeneratePairingCodeRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "GeneratePairingCodeRequest");
  return GeneratePairingCodeRequest{
      .deviceUUID = r.requiredString("deviceUUID"),
      .groupUUID = r.optionalString("groupUUID"),
  };
}

}  // namespace quilo
