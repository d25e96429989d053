/*
 * Maps the device id and the code to and from JSON. Both are required strings on reading, and
 * designated initializers must keep the struct's declaration order to compile.
 */
#include "model/pairing/consume_pairing_code_request.h"

#include "model/record_reader.h"

namespace quilo {

nlohmann::ordered_json ConsumePairingCodeRequest::toJson() const {
  nlohmann::ordered_json j;
  j["deviceUUID"] = deviceUUID;
  j["code"] = code;
  return j;
}

ConsumePairingCodeRequest ConsumePairingCodeRequest::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "ConsumePairingCodeRequest");
  return ConsumePairingCodeRequest{
      .deviceUUID = r.requiredString("deviceUUID"),
      .code = r.requiredString("code"),
  };
}

}  // namespace quilo
