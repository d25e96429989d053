// Registration of the backend records, the error body and the log entry in the JSON registry.
#pragma once

namespace quilo {

class Serializers;

void registerApiRecords(Serializers& serializers);

}  // namespace quilo
