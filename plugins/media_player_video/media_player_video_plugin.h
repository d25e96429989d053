/*
 * Declares the call that registers the video output plugin.
 */
#pragma once

#include "embedder/embedder.h"

void media_player_video_plugin_register_with_registrar(embedder::PluginRegistrar* registrar);
