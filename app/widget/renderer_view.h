// Shows a video renderer's widget. The renderer owns that widget and outlives views: it is put
// in and taken out with the C calls, so neither gtkmm nor the view's destruction ever destroys it.
#pragma once

#include <gtkmm.h>

#include <string>

#include "plugin_api/webrtc_engine.h"

namespace quilo {

// A second view of the same renderer (a preview) borrows the widget; when it goes, the widget
// returns to the view it came from, when that view is still there and empty.
class RendererView : public Gtk::EventBox {
 public:
  RendererView(plugin_api::webrtc::RendererPtr renderer, const std::string& accessibleName);
  ~RendererView() override;
  RendererView(const RendererView&) = delete;
  RendererView& operator=(const RendererView&) = delete;

 private:
  // A GWeakRef to the view the renderer's widget was taken from, cleared with the holder.
  struct WeakWidget {
    WeakWidget() { g_weak_ref_init(&ref, nullptr); }
    ~WeakWidget() { g_weak_ref_clear(&ref); }
    WeakWidget(const WeakWidget&) = delete;
    WeakWidget& operator=(const WeakWidget&) = delete;
    GWeakRef ref;
  };

  plugin_api::webrtc::RendererPtr renderer_;
  GtkWidget* shown_ = nullptr;
  WeakWidget previous_;
};

}  // namespace quilo
