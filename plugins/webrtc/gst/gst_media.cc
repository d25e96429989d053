/*
 * Carries raw samples from capture pipelines and decoders to their consumers, and paints the
 * newest video frame on a GTK widget. A sample enters at GstTrack::deliver on a media thread and
 * is pushed to each living consumer; for a renderer it passes through Sink to frameArrived, which
 * converts it, stores it and asks the main loop for a redraw. Media threads and the main loop
 * share the consumer list and the latest frame, both guarded by a mutex_. Consumers and listeners
 * are called with that lock released, so they may call back into the track.
 */
#include "plugins/webrtc/gst/gst_media.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <thread>

#include "app/base/gobject_ptr.h"
#include "plugins/webrtc/gst/pipeline_teardown.h"

namespace quilo_webrtc {

void logUnhandled(const std::string& text) { g_warning("webrtc: %s", text.c_str()); }

// The closure moves into a heap block that GLib frees through the release callback once the source
// is removed. Default priority puts it ahead of GTK's redraws, and calls queued at this one
// priority run in the order they were queued.
void runOnMain(std::function<void()> fn) {
  using Call = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        guardCallback("a main-loop callback", [&] { CallbackData<Call>::of(data)(); });
        return G_SOURCE_REMOVE;
      },
      CallbackData<Call>::make(std::move(fn)), CallbackData<Call>::release);
}

void discardBusMessages(GstElement* pipeline, const char* what, std::function<void(const std::string&)> onError) {
  struct Data {
    std::string what;
    std::function<void(const std::string&)> onError;
  };
  GObjectPtr<GstBus> bus(gst_element_get_bus(pipeline));
  // A sync handler runs on whichever thread posts the message, before anything is queued, so no
  // main loop has to be running for an error to be noticed.
  gst_bus_set_sync_handler(
      bus.get(),
      [](GstBus*, GstMessage* message, gpointer user) -> GstBusSyncReply {
        guardCallback("a pipeline bus handler", [&] {
          if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            auto* data = &CallbackData<Data>::of(user);
            GError* raw = nullptr;
            gst_message_parse_error(message, &raw, nullptr);
            GErrorPtr error(raw);
            const std::string text = error ? error->message : "error";
            g_warning("webrtc: %s: %s", data->what.c_str(), text.c_str());
            if (data->onError) data->onError(text);
          }
        });
        return GST_BUS_DROP;
      },
      CallbackData<Data>::make({what, std::move(onError)}), CallbackData<Data>::release);
}

std::string newId() { return takeString(g_uuid_string_random()); }

// ---- tracks ----

GstTrack::~GstTrack() { stop(); }

// An unchanged value returns early, so listeners hear real changes only. A track without a capture
// pipeline, such as a remote one, just stores the flag and tells its listeners.
void GstTrack::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  // A disabled capture has nothing to give: the camera and microphone stop producing (no capture,
  // conversion or preview work per monitored baby) until talking back enables them. Not under the
  // lock: a pausing sink waits for a sample in delivery, which takes it.
  GObjectPtr<GstElement> capture;
  {
    std::lock_guard lock(mutex_);
    // The extra reference keeps the pipeline alive through the state change below even if stop()
    // empties capture_ meanwhile.
    capture = newRef(capture_.get());
  }
  if (capture) gst_element_set_state(capture.get(), enabled ? GST_STATE_PLAYING : GST_STATE_PAUSED);
  // The callbacks are copied out and run unlocked: mutex_ is not recursive, so a listener that
  // added or removed a listener would otherwise deadlock. Entries whose owner has died are swept
  // out first.
  std::vector<std::function<void(bool)>> listeners;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(enabledListeners_, [](auto& l) { return l.first.expired(); });
    for (auto& l : enabledListeners_) listeners.push_back(l.second);
  }
  for (auto& l : listeners) l(enabled);
}

void GstTrack::addEnabledListener(std::weak_ptr<void> owner, std::function<void(bool)> listener) {
  std::lock_guard lock(mutex_);
  enabledListeners_.emplace_back(std::move(owner), std::move(listener));
}

void GstTrack::removeEnabledListener(const void* owner) {
  std::lock_guard lock(mutex_);
  std::erase_if(enabledListeners_, [owner](auto& l) {
    auto o = l.first.lock();
    return !o || o.get() == owner;
  });
}

// Swapping under the lock leaves capture_ empty, so a second call, such as the destructor's after
// an explicit stop, finds nothing to do.
void GstTrack::stop() {
  GObjectPtr<GstElement> capture;
  {
    std::lock_guard lock(mutex_);
    std::swap(capture, capture_);
  }
  if (!capture) return;
  stopPipelineInBackground(std::move(capture));  // stopping waits for the capture thread
}

// Duplicates are not filtered: a consumer added twice gets each sample twice, and one
// removeConsumer drops both entries.
void GstTrack::addConsumer(const std::shared_ptr<SampleConsumer>& consumer) {
  std::lock_guard lock(mutex_);
  consumers_.push_back(consumer);
}

void GstTrack::removeConsumer(const SampleConsumer* consumer) {
  std::lock_guard lock(mutex_);
  std::erase_if(consumers_, [consumer](auto& w) {
    auto c = w.lock();
    return !c || c.get() == consumer;
  });
}

// Strong references are taken under the lock and held through the pushes, so a consumer cannot die
// halfway through one. A sample already on its way may therefore still reach a consumer just after
// removeConsumer returned.
void GstTrack::deliver(GstSample* sample) {
  live_ = true;
  std::vector<std::shared_ptr<SampleConsumer>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& w : consumers_)
      if (auto c = w.lock()) targets.push_back(std::move(c));
  }
  for (auto& c : targets) c->pushSample(sample);
}

std::optional<std::string> GstTrack::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

namespace {

// Runs on the capture thread for each new sample. The track is held weakly, so the pipeline does
// not keep it alive; if the reference taken here turns out to be the last, ~GstTrack runs on this
// very thread, which is one more reason why stop() must not wait for it.
GstFlowReturn captured(GstAppSink* appsink, gpointer data) {
  GstSamplePtr sample(gst_app_sink_pull_sample(appsink));
  if (!sample) return GST_FLOW_EOS;
  guardCallback("the capture sink", [&] {
    if (auto track = CallbackData<std::weak_ptr<GstTrack>>::of(data).lock()) track->deliver(sample.get());
  });
  return GST_FLOW_OK;
}

}  // namespace

// Needs a track owned by a shared_ptr, because the callbacks reach it through weak_from_this(). On
// failure it returns false, fills *error when given and leaves capture_ as it was.
bool GstTrack::startCapture(const std::string& description, std::string* error) {
  GError* rawError = nullptr;
  // The sink hands samples over without waiting for the clock and holds at most two: when a third
  // arrives while two are waiting, the oldest is dropped, so a slow consumer costs frames and not
  // delay.
  std::string launch = description + " ! appsink name=out sync=false max-buffers=2 drop=true";
  GObjectPtr<GstElement> pipeline = takeFloating(gst_parse_launch(launch.c_str(), &rawError));
  GErrorPtr parseError(rawError);
  // gst_parse_launch can return a pipeline and still set an error, so either sign counts as
  // failure.
  if (!pipeline || parseError) {
    if (error) *error = parseError ? parseError->message : "could not build the capture pipeline";
    return false;
  }
  std::weak_ptr<GstTrack> weak = weak_from_this();
  // Only the first error is kept, since later ones tend to follow from it. It is written on the
  // posting thread, hence the lock that failure() takes too.
  discardBusMessages(pipeline.get(), "capture", [weak](const std::string& error) {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mutex_);
      if (!self->failure_) self->failure_ = error;
    }
  });
  GObjectPtr<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "out"));
  // The callbacks are installed before the pipeline plays, so the first sample already finds them.
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = captured;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, CallbackData<std::weak_ptr<GstTrack>>::make(weak),
                             CallbackData<std::weak_ptr<GstTrack>>::release);
  // Only an immediate refusal shows here. A device may also start asynchronously and fail later,
  // which failure() then reports.
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    if (error) *error = "the capture device could not be started";
    // An element has to be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    return false;
  }
  std::lock_guard lock(mutex_);
  capture_ = std::move(pipeline);
  return true;
}

// ---- renderer ----

class GstVideoRenderer::Sink : public SampleConsumer {
 public:
  // The renderer owns its Sink, so a strong reference back would form a cycle and neither would be
  // destroyed.
  explicit Sink(std::weak_ptr<GstVideoRenderer> owner) : owner_(std::move(owner)) {}
  void pushSample(GstSample* sample) override {
    if (auto r = owner_.lock()) r->frameArrived(sample);
  }

 private:
  std::weak_ptr<GstVideoRenderer> owner_;
};

GstVideoRenderer::GstVideoRenderer() {
  area_ = GObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new())));
  gtk_widget_set_hexpand(area_.get(), TRUE);
  gtk_widget_set_vexpand(area_.get(), TRUE);
  // The handler gets a raw `this`, so it must be disconnected before the renderer goes;
  // releaseWidget() sees to that.
  drawHandler_ = quilo::SignalConnection(
      area_.get(), g_signal_connect(area_.get(), "draw", G_CALLBACK(&GstVideoRenderer::draw), this));
}

std::shared_ptr<GstVideoRenderer> GstVideoRenderer::create() {
  // Made on the main thread (it makes a widget): that is where it goes.
  return std::shared_ptr<GstVideoRenderer>(new GstVideoRenderer(),
                                           [main = std::this_thread::get_id()](GstVideoRenderer* renderer) {
                                             if (std::this_thread::get_id() == main) {
                                               delete renderer;
                                               return;
                                             }
                                             // The main loop may be drawing it right now: it goes there, after the
                                             // draw.
                                             runOnMain([renderer] { delete renderer; });
                                           });
}

GstVideoRenderer::~GstVideoRenderer() {
  releaseWidget();
  if (stream_ && sink_)
    for (auto& t : stream_->getVideoTracks())
      if (auto gt = std::dynamic_pointer_cast<GstTrack>(t)) gt->removeConsumer(sink_.get());
}

// Disconnecting comes first because a container may still hold the widget and draw it after area_
// has let go.
void GstVideoRenderer::releaseWidget() {
  drawHandler_.disconnect();
  area_.reset();
}

void GstVideoRenderer::setLatest(GstSamplePtr sample) {
  std::lock_guard lock(mutex_);
  latest_ = std::move(sample);
}

void GstVideoRenderer::dispose() {
  setSrcObject(nullptr);
  releaseWidget();
  setLatest(nullptr);
}

void GstVideoRenderer::setSrcObject(api::StreamPtr stream) {
  if (stream_ && sink_) {
    for (auto& t : stream_->getVideoTracks())
      if (auto gt = std::dynamic_pointer_cast<GstTrack>(t)) gt->removeConsumer(sink_.get());
  }
  sink_.reset();
  stream_ = std::move(stream);
  // Without a stream the picture is cleared to black at once. A new stream leaves the old picture
  // up until its own first frame replaces it.
  if (!stream_) {
    setLatest(nullptr);
    if (area_) gtk_widget_queue_draw(area_.get());
    return;
  }
  auto tracks = stream_->getVideoTracks();
  if (tracks.empty()) return;
  if (auto gt = std::dynamic_pointer_cast<GstTrack>(tracks.front())) {
    sink_ = std::make_shared<Sink>(weak_from_this());
    gt->addConsumer(sink_);
  }
}

// Gives the decoded size, not that of the stored picture: a 1920x1080 stream drawn at 640x360
// still reports 1920. It is 0 while no frame is held.
int GstVideoRenderer::videoWidth() const {
  std::lock_guard lock(mutex_);
  return latest_ ? videoWidth_.load() : 0;
}

int GstVideoRenderer::videoHeight() const {
  std::lock_guard lock(mutex_);
  return latest_ ? videoHeight_.load() : 0;
}

void GstVideoRenderer::frameArrived(GstSample* sample) {
  GstVideoInfo in;
  if (!gst_video_info_from_caps(&in, gst_sample_get_caps(sample))) return;
  GstSamplePtr keep;
  {
    std::lock_guard lock(scalerMutex_);
    keep = scaler_.convert(sample, drawWidth_.load(), drawHeight_.load());
  }
  if (!keep) return;
  {
    std::lock_guard lock(mutex_);
    videoWidth_ = GST_VIDEO_INFO_WIDTH(&in);
    videoHeight_ = GST_VIDEO_INFO_HEIGHT(&in);
    latest_ = std::move(keep);
  }
  // fetch_add returns the count before this frame, so exactly one frame sees 0. The count is not
  // reset by a new source, so onFirstFrame_ is called for the renderer's first frame only.
  const bool first = frames_.fetch_add(1) == 0;
  // Redraws are merged: if frames 5, 6 and 7 arrive before the main loop gets a turn, 5 queues the
  // redraw and 6 and 7 merely replace latest_, so only 7 is painted.
  if (first || !redrawQueued_.exchange(true)) {
    std::weak_ptr<GstVideoRenderer> weak = weak_from_this();
    runOnMain([weak, first] {
      auto self = weak.lock();
      if (!self) return;
      // Cleared before the redraw is requested, so a frame that arrives from here on queues
      // another one.
      self->redrawQueued_ = false;
      if (self->area_) gtk_widget_queue_draw(self->area_.get());
      if (first && self->onFirstFrame_) self->onFirstFrame_();
    });
  }
}

namespace {

// Draws the frame fitted: the whole picture is visible, centred, aspect kept.
void paintFitted(cairo_t* cr, GstSample* sample, int width, int height) {
  GstVideoInfo info;
  GstVideoFrame frame;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
      !gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
    return;
  const int vw = GST_VIDEO_INFO_WIDTH(&info), vh = GST_VIDEO_INFO_HEIGHT(&info);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create_for_data(static_cast<unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                                          CAIRO_FORMAT_RGB24, vw, vh, GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0)),
      cairo_surface_destroy);
  // The smaller ratio makes the whole picture fit. A 1280x720 frame in a 400x300 widget gives
  // min(0.3125, 0.4167) = 0.3125, so it is painted 400x225 and moved down by 37.5.
  const double scale = std::min(double(width) / vw, double(height) / vh);
  cairo_translate(cr, (width - vw * scale) / 2, (height - vh * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint(cr);
  surface.reset();  // before the frame's memory is unmapped
  gst_video_frame_unmap(&frame);
}

}  // namespace

// Returns TRUE, also when the body throws, so that GTK runs no further draw handler over the
// picture.
gboolean GstVideoRenderer::draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  return guardCallback("the video renderer's draw", TRUE, [&] {
    auto* self = static_cast<GstVideoRenderer*>(data);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    const int deviceScale = gtk_widget_get_scale_factor(widget);
    // Kept in device pixels for the media thread's next conversion, while painting uses logical
    // ones: a 400 wide widget at scale factor 2 asks for 800, which paintFitted scales by 0.5 and
    // the display's own scale doubles again, so no sharpness is lost.
    self->drawWidth_ = width * deviceScale;
    self->drawHeight_ = height * deviceScale;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    GstSamplePtr sample;
    {
      std::lock_guard lock(self->mutex_);
      // With its own reference the painting runs unlocked, while a newer frame may already replace
      // latest_.
      if (self->latest_) sample.reset(gst_sample_ref(self->latest_.get()));
    }
    if (sample) paintFitted(cr, sample.get(), width, height);
    return TRUE;
  });
}

}  // namespace quilo_webrtc
