// Registration of the broker payload records in the JSON registry.
#pragma once

namespace quilo {

class Serializers;

void registerMqttPayloads(Serializers& serializers);

}  // namespace quilo
