// A small embedder for the application module: a project (where the module is, its entry-point
// arguments), a view (the GTK container the module draws into) and a plugin registry whose
// registrars let native plugins bind named channels.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugin_api/channels.h"

namespace embedder {

class Project {
 public:
  // `modulePath`: the application module's shared library.
  static std::shared_ptr<Project> create(std::string modulePath);
  // The module path beside the running executable: <dir of executable>/lib/libapp.so.
  static std::string defaultModulePath();

  void setEntryPointArguments(char** argv);  // NULL-terminated, may be empty
  const std::vector<std::string>& entryPointArguments() const { return arguments_; }
  const std::string& modulePath() const { return modulePath_; }

 private:
  explicit Project(std::string modulePath) : modulePath_(std::move(modulePath)) {}
  std::string modulePath_;
  std::vector<std::string> arguments_;
};

class View;

class PluginRegistrar {
 public:
  PluginRegistrar(View* view, std::string pluginName) : view_(view), pluginName_(std::move(pluginName)) {}
  const std::string& pluginName() const { return pluginName_; }
  GtkWidget* view() const;
  plugin_api::Channels& channels() const;

 private:
  View* view_;
  std::string pluginName_;
};

class PluginRegistry {
 public:
  explicit PluginRegistry(View* view) : view_(view) {}
  std::shared_ptr<PluginRegistrar> registrarForPlugin(const std::string& pluginName);

 private:
  View* view_;
};

// The view is owned by its GTK widget: it lives until the widget is destroyed. The module is
// loaded and entered from the main loop's first idle moment, after the plugins have registered.
class View {
 public:
  static View* create(std::shared_ptr<Project> project);
  static View* fromWidget(GtkWidget* widget);

  GtkWidget* widget() const { return widget_; }
  PluginRegistry& pluginRegistry() { return registry_; }
  plugin_api::Channels& channels() { return channels_; }
  const Project& project() const { return *project_; }

 private:
  explicit View(std::shared_ptr<Project> project);
  ~View() = default;
  static gboolean startModule(gpointer self);
  static void onWidgetDestroyed(gpointer self);

  std::shared_ptr<Project> project_;
  GtkWidget* widget_ = nullptr;
  PluginRegistry registry_;
  plugin_api::Channels channels_;
  guint startSource_ = 0;
};

}  // namespace embedder
