/*
 * Maps the server settings to and from JSON and flattens the relay lists into one.
 */
#include "model/server/server_settings_response.h"

#include "model/record_reader.h"

namespace quilo {

std::vector<IceServer> ServerSettingsResponse::allIceServers() const {
  std::vector<IceServer> servers;
  if (stunServers) {
    for (const auto& s : *stunServers) servers.push_back(s.toWebrtcStunServer());
  }
  if (turnServers) {
    for (const auto& s : *turnServers) servers.push_back(s.toWebrtcTurnServer());
  }
  return servers;
}

nlohmann::ordered_json ServerSettingsResponse::toJson() const {
  // Starts as an object because all four keys are conditional: with none set, a default value
  // would stay null instead of giving {}.
  auto j = nlohmann::ordered_json::object();
  if (mqttServer) j["mqttServer"] = mqttServer->toJson();
  // A list that is present but empty is written as [], so it stays distinct from an absent one.
  if (mqttServers) j["mqttServers"] = json_read::recordList(*mqttServers);
  if (stunServers) j["stunServers"] = json_read::recordList(*stunServers);
  if (turnServers) j["turnServers"] = json_read::recordList(*turnServers);
  return j;
}

// A bad item is named by its path, e.g. "ServerSettingsResponse.turnServers[0]: Server.hostname is
// missing".
ServerSettingsResponse ServerSettingsResponse::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "ServerSettingsResponse");
  return ServerSettingsResponse{
      .mqttServer = r.optionalRecord<Server>("mqttServer"),
      .mqttServers = r.optionalRecordList<Server>("mqttServers"),
      .stunServers = r.optionalRecordList<Server>("stunServers"),
      .turnServers = r.optionalRecordList<Server>("turnServers"),
  };
}

// Both text that is not JSON and JSON of the wrong shape surface as FormatException.
ServerSettingsResponse ServerSettingsResponse::fromJson(const std::string& text) {
  return fromMap(json_read::parseJsonText(text, "ServerSettingsResponse"));
}

}  // namespace quilo
