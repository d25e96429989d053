/*
 * Declares the call that binds the media player's channel.
 */
#pragma once

#include "embedder/embedder.h"

void media_player_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
