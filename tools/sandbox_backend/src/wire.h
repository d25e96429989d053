// Response records as they travel on the wire: member names and order are fixed,
// optional members are left out when absent.
#pragma once

#include "api_error.h"
#include "state_store.h"

#include <string>

namespace sandbox {

OrderedJson tokenJson(const Session& session);
OrderedJson userResponseJson(const User& user, const Session& session);
OrderedJson deviceResponseJson(const Device& device);
OrderedJson apiSubjectJson(const Subject& subject);
// `origin` is the scheme, host and port under which the video bytes are served.
OrderedJson contentJson(const Video& video, const std::string& origin);
OrderedJson errorResponseJson(int status, ApiErrorCode code, const std::string& message, const std::string& path);

}  // namespace sandbox
