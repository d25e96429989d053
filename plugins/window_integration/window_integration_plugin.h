/*
 * Declares the entry point that binds window size reporting to the registrar's channels.
 */
#pragma once

#include "embedder/embedder.h"

void window_integration_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
