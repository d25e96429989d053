/*
 * Declares the call that registers the address launcher plugin.
 */
#pragma once

#include "embedder/embedder.h"

void url_launcher_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
