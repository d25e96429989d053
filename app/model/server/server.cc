/*
 * Maps one server entry to and from JSON and turns it into the STUN or TURN form. Only hostname
 * and port are required on reading, and absent optional fields are left out on writing.
 */
#include "model/server/server.h"

#include "model/record_reader.h"

namespace quilo {

// Hostname "relay" gives "stun:relay". An absent user becomes empty text because username is not
// optional, while an absent password stays absent and is later dropped by IceServer::toJson.
IceServer Server::toWebrtcStunServer() const {
  return IceServer{.urls = "stun:" + hostname, .username = user.value_or(""), .credential = password};
}

IceServer Server::toWebrtcTurnServer() const {
  return IceServer{.urls = "turn:" + hostname, .username = user.value_or(""), .credential = password};
}

nlohmann::ordered_json Server::toJson() const {
  nlohmann::ordered_json j;
  j["hostname"] = hostname;
  j["port"] = port;
  if (user) j["user"] = *user;
  if (password) j["password"] = *password;
  if (sslPort) j["sslPort"] = *sslPort;
  if (wssPath) j["wssPath"] = *wssPath;
  if (wssPort) j["wssPort"] = *wssPort;
  return j;
}

Server Server::fromMap(const nlohmann::json& map) {
  json_read::RecordReader r(map, "Server");
  return Server{
      .hostname = r.requiredString("hostname"),
      .port = r.requiredInt("port"),
      .user = r.optionalString("user"),
      .password = r.optionalString("password"),
      .sslPort = r.optionalInt("sslPort"),
      .wssPath = r.optionalString("wssPath"),
      .wssPort = r.optionalInt("wssPort"),
  };
}

}  // namespace quilo
