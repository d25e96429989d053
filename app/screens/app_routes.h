// The main router's route table: every top-level screen by its path.
#pragma once

#include <vector>

#include "navigation/router.h"

namespace quilo {

std::vector<RouteDefinition> appRoutes();
// The settings dialog's own route table.
std::vector<RouteDefinition> settingsRoutes();

}  // namespace quilo
