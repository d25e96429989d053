// Shows a video renderer's widget. The renderer owns that widget and outlives views: it is put
// in and taken out with the C calls, so neither gtkmm nor the view's destruction ever destroys it.
#pragma once

#include <gtkmm.h>

#include <string>

#include "plugin_api/webrtc_engine.h"

namespace quilo {

class RendererView : public Gtk::EventBox {
 public:
  RendererView(plugin_api::webrtc::RendererPtr renderer, const std::string& accessibleName);
  ~RendererView() override;
  RendererView(const RendererView&) = delete;
  RendererView& operator=(const RendererView&) = delete;

 private:
  plugin_api::webrtc::RendererPtr renderer_;
  GtkWidget* shown_ = nullptr;
};

}  // namespace quilo
