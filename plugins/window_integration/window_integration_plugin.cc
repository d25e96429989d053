/*
 * Reports the size of the window around the embedded view. GTK's size-allocate signal on the view
 * drives it: the handler measures the toplevel, drops repeats, stores the size and then calls the
 * listeners. The registration function binds one shared instance to the window channel.
 */
#include "plugins/window_integration/window_integration_plugin.h"

#include <map>

#include "plugin_api/window_integration.h"

namespace {

class GtkWindowIntegration : public plugin_api::WindowIntegration {
 public:
  explicit GtkWindowIntegration(GtkWidget* view) : view_(view) {
    g_signal_connect(view_, "size-allocate", G_CALLBACK(&GtkWindowIntegration::onAllocate), this);
  }

  plugin_api::WindowSize size() const override { return size_; }

  int addSizeListener(std::function<void(plugin_api::WindowSize)> listener) override {
    // Ids count up from 1 and are not reused, so removing with an old id erases nothing. The new
    // listener is not told the current size; a caller reads that from size().
    listeners_.emplace(++nextId_, std::move(listener));
    return nextId_;
  }
  void removeSizeListener(int id) override { listeners_.erase(id); }

 private:
  static void onAllocate(GtkWidget* widget, GdkRectangle*, gpointer self) {
    auto* me = static_cast<GtkWindowIntegration*>(self);
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    plugin_api::WindowSize size;
    // A view not yet inside a window has no GtkWindow at the top, so its own allocation stands in.
    if (GTK_IS_WINDOW(top)) {
      gtk_window_get_size(GTK_WINDOW(top), &size.width, &size.height);
    } else {
      size = {gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    }
    if (size == me->size_) return;
    // Stored before the calls, so a listener that asks size() gets the new value.
    me->size_ = size;
    auto listeners = me->listeners_;  // a listener may remove itself
    for (auto& [id, listener] : listeners) listener(size);
  }

  GtkWidget* view_;
  plugin_api::WindowSize size_;
  std::map<int, std::function<void(plugin_api::WindowSize)>> listeners_;
  int nextId_ = 0;
};

}  // namespace

void window_integration_plugin_register_with_registrar(embedder::PluginRegistrar* registrar) {
  registrar->channels().bind<plugin_api::WindowIntegration>(plugin_api::kWindowChannel,
                                                            std::make_shared<GtkWindowIntegration>(registrar->view()));
}
