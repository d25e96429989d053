#include "model/serializers.h"

#include "model/mqtt/mqtt_payloads.h"

#include "model/api_records.h"

namespace quilo {

Serializers& serializers() {
  // Built once, on the first call; a type registered by both calls keeps the MQTT entry.
  static Serializers instance = [] {
    Serializers s;
    registerApiRecords(s);
    registerMqttPayloads(s);
    return s;
  }();
  return instance;
}

}  // namespace quilo
