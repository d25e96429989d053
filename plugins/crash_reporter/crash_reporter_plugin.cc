#include "plugins/crash_reporter/crash_reporter_plugin.h"

// The crash reporter runs inside the application module; its native registration has nothing to do.
void crash_reporter_plugin_register_with_registrar(embedder::PluginRegistrar*) {}
