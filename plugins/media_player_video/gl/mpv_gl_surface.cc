/*
 * Shows an mpv player's picture inside a GtkGLArea. GTK's realize signal builds the render context
 * on the player's handle, render draws with it, and unrealize frees it. A new picture starts on
 * mpv's side: its callback queues one main-loop call, which asks mpv what changed and requests a
 * redraw if there is a frame. The surface owns the widget and a shared core; queued calls hold the
 * core weakly, so one that arrives late does nothing.
 */
#include "plugins/media_player_video/gl/mpv_gl_surface.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <atomic>
#include <utility>

#include "app/base/glib_source.h"

namespace media_player_video {
namespace {

// GDK draws through GLX on X11 and through EGL elsewhere, so the lookup follows the display in
// use; function pointers from the other one would not fit the current context.
void* procAddress(void*, const char* name) {
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
  }
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

struct RenderContextFree {
  void operator()(mpv_render_context* context) const {
    // Cleared before the free, so that mpv stops calling into `wakeup_` while the context is taken
    // down.
    mpv_render_context_set_update_callback(context, nullptr, nullptr);
    mpv_render_context_free(context);
  }
};
using RenderContext = std::unique_ptr<mpv_render_context, RenderContextFree>;

// The GL area, referenced for as long as the surface lives, destroyed with it.
struct WidgetRelease {
  void operator()(GtkWidget* widget) const {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
};
using WidgetRef = std::unique_ptr<GtkWidget, WidgetRelease>;

// The part that mpv's render thread and queued main-loop calls may reach: held weakly by them.
class SurfaceCore : public std::enable_shared_from_this<SurfaceCore> {
 public:
  explicit SurfaceCore(std::shared_ptr<plugin_api::VideoPlayer> player) : player_(std::move(player)) {}

  // On a GL error, a missing handle or a failed creation `context_` stays empty, and render()
  // paints black instead.
  void realize(GtkGLArea* area) {
    gtk_gl_area_make_current(area);
    if (gtk_gl_area_get_error(area)) return;
    mpv_opengl_init_params gl{&procAddress, nullptr};
    int advanced = 0;
    mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
                                 {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                                 {MPV_RENDER_PARAM_ADVANCED_CONTROL, &advanced},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context* context = nullptr;
    auto* handle = static_cast<mpv_handle*>(player_->nativeHandle());
    if (!handle || mpv_render_context_create(&context, handle, params) < 0) return;
    context_.reset(context);
    // Set before the callback is installed, since onUpdate() copies it on another thread. It
    // cannot move to the constructor: weak_from_this() is empty until a shared_ptr owns the core.
    wakeup_.target = weak_from_this();
    mpv_render_context_set_update_callback(context, &SurfaceCore::onUpdate, &wakeup_);
  }

  // The area may be realized again later; until then render() paints black and update() returns
  // early.
  void unrealize(GtkGLArea* area) {
    gtk_gl_area_make_current(area);
    context_.reset();  // needs its GL context current
  }

  gboolean render(GtkGLArea* area) {
    if (!context_) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      return TRUE;
    }
    GLint fbo = 0;
    // GtkGLArea draws into a framebuffer of its own, so the bound one is asked for rather than
    // assumed to be 0.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
    // Allocations are in logical pixels, mpv wants device pixels: 640x360 at scale 2 gives a
    // 1280x720 target.
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(area));
    mpv_opengl_fbo target{fbo, gtk_widget_get_allocated_width(GTK_WIDGET(area)) * scale,
                          gtk_widget_get_allocated_height(GTK_WIDGET(area)) * scale, 0};
    // GL counts rows from the bottom; without the flip the picture would stand on its head.
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target}, {MPV_RENDER_PARAM_FLIP_Y, &flipY}, {MPV_RENDER_PARAM_INVALID, nullptr}};
    mpv_render_context_render(context_.get(), params);
    // GTK may also ask for a redraw of the same picture, after a resize for instance. Only the
    // first draw after update() has seen a new frame is counted and reported, and two updates
    // before one draw count once.
    if (std::exchange(newFrame_, false)) {
      ++framesDrawn_;
      if (frameListener_) frameListener_();
    }
    return TRUE;
  }

  void setArea(GtkWidget* area) { area_ = area; }
  std::uint64_t framesDrawn() const { return framesDrawn_; }
  void setFrameListener(std::function<void()> listener) { frameListener_ = std::move(listener); }

 private:
  // From mpv's render thread: have the main loop ask what changed, once per burst. Touches no
  // strong reference, so the surface is never released on that thread.
  static void onUpdate(void* data) {
    auto* wakeup = static_cast<Wakeup*>(data);
    // The first call of a burst finds false and queues; the following ones find true and leave,
    // until update() clears the flag.
    if (wakeup->queued.exchange(true)) return;
    // Always queued: g_main_context_invoke would run it right here when the loop is idle.
    quilo::invokeLater("the video surface's update", [target = wakeup->target] {
      if (auto core = target.lock()) core->update();
    });
  }

  void update() {
    // Cleared before mpv is asked: a callback arriving from here on queues another call. Cleared
    // afterwards, it could swallow that callback and leave its frame undrawn.
    wakeup_.queued = false;
    if (!context_ || !area_) return;
    if (mpv_render_context_update(context_.get()) & MPV_RENDER_UPDATE_FRAME) {
      newFrame_ = true;
      gtk_gl_area_queue_render(GTK_GL_AREA(area_));
    }
  }

  std::shared_ptr<plugin_api::VideoPlayer> player_;  // outlives the render context
  struct Wakeup {
    std::weak_ptr<SurfaceCore> target;
    std::atomic<bool> queued{false};
  } wakeup_;  // outlives the render context, which calls into it
  // Members are destroyed in reverse order, so this must stay below `player_` and `wakeup_`, which
  // the context uses to its end.
  RenderContext context_;
  GtkWidget* area_ = nullptr;
  bool newFrame_ = false;
  std::uint64_t framesDrawn_ = 0;
  std::function<void()> frameListener_;
};

class MpvGlSurface : public plugin_api::VideoSurface {
 public:
  explicit MpvGlSurface(std::shared_ptr<plugin_api::VideoPlayer> player)
      : core_(std::make_shared<SurfaceCore>(std::move(player))),
        area_(GTK_WIDGET(g_object_ref_sink(gtk_gl_area_new()))) {
    // Drawing on demand: GTK calls render after gtk_gl_area_queue_render() or a resize, not for
    // every repaint of the window.
    gtk_gl_area_set_auto_render(GTK_GL_AREA(area_.get()), FALSE);
    gtk_widget_set_hexpand(area_.get(), TRUE);
    gtk_widget_set_vexpand(area_.get(), TRUE);
    core_->setArea(area_.get());
    auto* core = core_.get();  // the area, and with it its handlers, goes before the core
    g_signal_connect(area_.get(), "realize", G_CALLBACK(+[](GtkGLArea* a, SurfaceCore* c) { c->realize(a); }), core);
    g_signal_connect(area_.get(), "unrealize", G_CALLBACK(+[](GtkGLArea* a, SurfaceCore* c) { c->unrealize(a); }),
                     core);
    g_signal_connect(area_.get(), "render",
                     G_CALLBACK(+[](GtkGLArea* a, GdkGLContext*, SurfaceCore* c) { return c->render(a); }), core);
  }
  ~MpvGlSurface() override {
    // Destroying a realized widget emits unrealize, which frees the render context with its GL
    // context current; the core has to be alive for that.
    area_.reset();
    core_->setArea(nullptr);
  }

  GtkWidget* widget() const override { return area_.get(); }
  std::uint64_t framesDrawn() const override { return core_->framesDrawn(); }
  void setFrameListener(std::function<void()> listener) override { core_->setFrameListener(std::move(listener)); }

 private:
  std::shared_ptr<SurfaceCore> core_;
  WidgetRef area_;
};

class MpvVideoOutput : public plugin_api::MediaPlayerVideo {
 public:
  bool available() const override { return true; }
  std::unique_ptr<plugin_api::VideoSurface> createSurface(std::shared_ptr<plugin_api::VideoPlayer> player) override {
    return std::make_unique<MpvGlSurface>(std::move(player));
  }
};

}  // namespace

std::shared_ptr<plugin_api::MediaPlayerVideo> makeMpvVideoOutput() { return std::make_shared<MpvVideoOutput>(); }

}  // namespace media_player_video
