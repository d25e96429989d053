/*
 * Declares the call that binds the file chooser's channel.
 */
#pragma once

#include "embedder/embedder.h"

void file_selector_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
