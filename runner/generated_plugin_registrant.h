#pragma once

#include "embedder/embedder.h"

// Registers the native plugins with the view's registry, in their fixed order.
void register_plugins(embedder::PluginRegistry* registry);
