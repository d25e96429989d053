#include "widget/renderer_view.h"

namespace quilo {

RendererView::RendererView(plugin_api::webrtc::RendererPtr renderer, const std::string& accessibleName)
    : renderer_(std::move(renderer)) {
  get_style_context()->add_class("video-view");
  if (renderer_ && renderer_->widget()) {
    shown_ = renderer_->widget();
    if (auto* parent = gtk_widget_get_parent(shown_)) gtk_container_remove(GTK_CONTAINER(parent), shown_);
    gtk_container_add(GTK_CONTAINER(gobj()), shown_);
    gtk_widget_show(shown_);
  }
  if (auto accessible = get_accessible()) {
    accessible->set_name(accessibleName);
    accessible->set_role(Atk::ROLE_VIDEO);
  }
}

RendererView::~RendererView() {
  if (shown_ && gtk_widget_get_parent(shown_) == GTK_WIDGET(gobj())) gtk_container_remove(GTK_CONTAINER(gobj()), shown_);
}

}  // namespace quilo
