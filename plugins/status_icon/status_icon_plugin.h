/*
 * Declares the call that registers the status icon plugin.
 */
#pragma once

#include "embedder/embedder.h"

void status_icon_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
