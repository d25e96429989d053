// What the embedder hands to the application module's entry point.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "plugin_api/channels.h"

namespace plugin_api {

inline constexpr int kAppHostAbiVersion = 1;
inline constexpr const char* kAppEntryPoint = "quilo_app_main";

struct AppHost {
  int abiVersion = kAppHostAbiVersion;
  GtkContainer* view = nullptr;                         // the module puts its root widget here
  const std::vector<std::string>* arguments = nullptr;  // command line without the program name
  const Channels* channels = nullptr;
};

// extern "C" int quilo_app_main(const plugin_api::AppHost* host);  returns 0 when started.
using AppEntryPoint = int (*)(const AppHost*);

}  // namespace plugin_api
