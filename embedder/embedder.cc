/*
 * Hosts an application module inside a GTK box. Creating a View queues an idle callback, which
 * loads the library named by the Project and calls its entry point with the box, the arguments and
 * the channels. Plugins bind into that same channel table through registrars, so they must do it
 * before the main loop first goes idle. Registry and registrars hold plain pointers to the View,
 * valid only while its widget lives.
 */
#include "embedder/embedder.h"

#include <dlfcn.h>

#include <filesystem>

#include "plugin_api/app_host.h"

namespace embedder {

std::shared_ptr<Project> Project::create(std::string modulePath) {
  return std::shared_ptr<Project>(new Project(std::move(modulePath)));
}

std::string Project::defaultModulePath() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the search starts from the current directory instead.
  auto dir = ec ? std::filesystem::current_path() : exe.parent_path();
  return (dir / "lib" / "libapp.so").string();
}

void Project::setEntryPointArguments(char** argv) {
  // Clearing first makes a second call replace the arguments; a null argv leaves the list empty.
  arguments_.clear();
  for (char** a = argv; a && *a; ++a) arguments_.emplace_back(*a);
}

GtkWidget* PluginRegistrar::view() const { return view_->widget(); }
plugin_api::Channels& PluginRegistrar::channels() const { return view_->channels(); }

std::shared_ptr<PluginRegistrar> PluginRegistry::registrarForPlugin(const std::string& pluginName) {
  return std::make_shared<PluginRegistrar>(view_, pluginName);
}

View::View(std::shared_ptr<Project> project) : project_(std::move(project)), registry_(this) {
  widget_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(widget_, TRUE);
  gtk_widget_set_vexpand(widget_, TRUE);
  gtk_widget_set_can_focus(widget_, TRUE);
  g_object_set_data_full(G_OBJECT(widget_), "embedder-view", this, &View::onWidgetDestroyed);
  startSource_ = g_idle_add(&View::startModule, this);
}

View* View::create(std::shared_ptr<Project> project) { return new View(std::move(project)); }

View* View::fromWidget(GtkWidget* widget) {
  return static_cast<View*>(g_object_get_data(G_OBJECT(widget), "embedder-view"));
}

void View::onWidgetDestroyed(gpointer self) {
  auto* view = static_cast<View*>(self);
  // Nonzero only while the idle callback is still pending; removing it keeps startModule from
  // running on a deleted view.
  if (view->startSource_) g_source_remove(view->startSource_);
  delete view;
}

gboolean View::startModule(gpointer self) {
  auto* view = static_cast<View*>(self);
  // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared to keep onWidgetDestroyed
  // from removing it again.
  view->startSource_ = 0;
  const auto& path = view->project_->modulePath();
  // RTLD_NOW resolves undefined functions at load time, so a missing one is reported here and not
  // at its first call.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    g_critical("Cannot load the application module %s: %s", path.c_str(), dlerror());
    return G_SOURCE_REMOVE;
  }
  auto entry = reinterpret_cast<plugin_api::AppEntryPoint>(dlsym(module, plugin_api::kAppEntryPoint));
  if (!entry) {
    g_critical("The application module %s has no entry point %s", path.c_str(), plugin_api::kAppEntryPoint);
    return G_SOURCE_REMOVE;
  }
  static plugin_api::AppHost host;  // the module keeps pointers into it for the whole run
  host.view = GTK_CONTAINER(view->widget_);
  host.arguments = &view->project_->entryPointArguments();
  host.channels = &view->channels_;
  if (entry(&host) != 0) g_critical("The application module failed to start");
  return G_SOURCE_REMOVE;
}

}  // namespace embedder
