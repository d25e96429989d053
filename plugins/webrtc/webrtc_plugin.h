/*
 * Declares the entry point that binds a WebRTC engine to the registrar's channels.
 */
#pragma once

#include "embedder/embedder.h"

void webrtc_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
