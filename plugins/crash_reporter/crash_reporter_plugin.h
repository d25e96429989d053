/*
 * Declares the registration entry point, whose definition ignores the registrar.
 */
#pragma once

#include "embedder/embedder.h"

void crash_reporter_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
