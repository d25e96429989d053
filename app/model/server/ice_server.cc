/*
 * Writes the entry as JSON; username appears even when it is empty.
 */
#include "model/server/ice_server.h"

namespace quilo {

nlohmann::ordered_json IceServer::toJson() const {
  nlohmann::ordered_json j;
  j["urls"] = urls;
  j["username"] = username;
  if (credential) j["credential"] = *credential;
  return j;
}

}  // namespace quilo
