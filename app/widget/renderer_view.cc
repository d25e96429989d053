/*
 * Places a renderer's widget inside an event box and gives it back on destruction to the view it
 * was borrowed from, if that view can still take it.
 */
#include "widget/renderer_view.h"

#include "base/gobject_ptr.h"

namespace quilo {

RendererView::RendererView(plugin_api::webrtc::RendererPtr renderer, const std::string& accessibleName)
    : renderer_(std::move(renderer)) {
  get_style_context()->add_class("video-view");
  if (renderer_ && renderer_->widget()) {
    shown_ = renderer_->widget();
    if (auto* parent = gtk_widget_get_parent(shown_)) {
      // A weak reference, since the earlier view may be destroyed before this one.
      g_weak_ref_set(&previous_.ref, parent);
      gtk_container_remove(GTK_CONTAINER(parent), shown_);
    }
    gtk_container_add(GTK_CONTAINER(gobj()), shown_);
    gtk_widget_show(shown_);
  }
  if (auto accessible = get_accessible()) {
    accessible->set_name(accessibleName);
    accessible->set_role(Atk::ROLE_VIDEO);
  }
}

RendererView::~RendererView() {
  // A later view may have taken the widget meanwhile; it then stays there.
  if (!shown_ || gtk_widget_get_parent(shown_) != GTK_WIDGET(gobj())) return;
  gtk_container_remove(GTK_CONTAINER(gobj()), shown_);
  auto previous = adopt(static_cast<GtkWidget*>(g_weak_ref_get(&previous_.ref)));
  if (!previous) return;
  GtkWidget* view = previous.get();
  // A bin holds one child, so a view that has been filled again is left alone.
  if (GTK_IS_BIN(view) && !gtk_widget_in_destruction(view) && !gtk_bin_get_child(GTK_BIN(view))) {
    gtk_container_add(GTK_CONTAINER(view), shown_);
    gtk_widget_show(shown_);
  }
}

}  // namespace quilo
