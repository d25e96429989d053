// Creates the application's services in their binding order and registers each once.
#pragma once

#include <string>

#include "base/task.h"

namespace quilo {

// The User-Agent text: "<app name>/<version> linux/<build number>".
std::string getUserAgent();

// Fills the service registry. Calling it again leaves every first registration in place.
Task<void> initDependencies();

}  // namespace quilo
