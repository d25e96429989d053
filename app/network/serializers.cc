#include "network/serializers.h"

#include "model/api_records.h"

namespace quilo {

Serializers& serializers() {
  static Serializers instance = [] {
    Serializers s;
    registerApiRecords(s);
    // ---- Broker payload records register here: registerMqttPayloads(s); ----
    return s;
  }();
  return instance;
}

}  // namespace quilo
