// Local and remote media of the GStreamer engine: tracks that fan decoded or captured samples
// out to their consumers (encoders of peer connections, renderers), streams, and the renderer.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/c_callback_guard.h"
#include "app/base/signal_connection.h"
#include "plugin_api/webrtc_engine.h"
#include "plugins/webrtc/gst/frame_scaler.h"
#include "plugins/webrtc/gst/gst_ptr.h"
#include "plugins/webrtc/gst/media_kind.h"

namespace quilo_webrtc {

namespace api = plugin_api::webrtc;

// Runs the body of a GStreamer or GLib callback: what it throws is logged and stops there, never
// unwinding through C frames; the callback then gives `fallback`.
void logUnhandled(const std::string& text);
template <typename Result, typename Body>
Result guardCallback(const char* where, Result fallback, Body&& body) noexcept {
  return quilo::guardCallbackWith(logUnhandled, where, std::move(fallback), std::forward<Body>(body));
}
template <typename Body>
void guardCallback(const char* where, Body&& body) noexcept {
  guardCallback(where, 0, [&] {
    std::forward<Body>(body)();
    return 0;
  });
}

// Runs `fn` on the default main context from any thread, never inside the caller's stack.
void runOnMain(std::function<void()> fn);

// Drops what a pipeline posts (nobody polls its bus) and logs its errors, which also go to
// `onError` (on the posting thread) when given.
void discardBusMessages(GstElement* pipeline, const char* what, std::function<void(const std::string&)> onError = {});

std::string newId();

// Receives the samples of a track on a media thread.
class SampleConsumer {
 public:
  virtual ~SampleConsumer() = default;
  virtual void pushSample(GstSample* sample) = 0;
};

// A track is a source of raw samples: local ones run a capture pipeline, remote ones are fed by
// the decoder of a peer connection. Consumers are held weakly.
class GstTrack : public api::MediaStreamTrack, public std::enable_shared_from_this<GstTrack> {
 public:
  GstTrack(MediaKind kind, std::string id, std::string label)
      : kind_(kind), id_(std::move(id)), label_(std::move(label)) {}
  ~GstTrack() override;

  std::string id() const override { return id_; }
  std::string kind() const override { return kindName(kind_); }
  MediaKind mediaKind() const { return kind_; }
  std::string label() const override { return label_; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override;
  void stop() override;
  void setId(std::string id) { id_ = std::move(id); }

  void addConsumer(const std::shared_ptr<SampleConsumer>& consumer);
  void removeConsumer(const SampleConsumer* consumer);
  void deliver(GstSample* sample);
  // Called whenever enabled changes (on the main loop).
  void addEnabledListener(std::weak_ptr<void> owner, std::function<void(bool)> listener);
  void removeEnabledListener(const void* owner);

  // Starts a capture pipeline ending in an appsink; `description` is a gst-launch fragment.
  bool startCapture(const std::string& description, std::string* error);
  // A started capture is live once its first sample came; it may still fail before or after.
  bool live() const { return live_; }
  std::optional<std::string> failure() const;

 private:
  const MediaKind kind_;
  std::string id_, label_;
  bool enabled_ = true;
  mutable std::mutex mutex_;
  std::vector<std::weak_ptr<SampleConsumer>> consumers_;
  std::vector<std::pair<std::weak_ptr<void>, std::function<void(bool)>>> enabledListeners_;
  GObjectPtr<GstElement> capture_;
  std::atomic<bool> live_{false};
  std::optional<std::string> failure_;
};

class GstStream : public api::MediaStream {
 public:
  explicit GstStream(std::string id) : id_(std::move(id)) {}
  std::string id() const override { return id_; }
  std::vector<api::TrackPtr> getTracks() const override { return tracks_; }
  std::vector<api::TrackPtr> getAudioTracks() const override { return ofKind(MediaKind::audio); }
  std::vector<api::TrackPtr> getVideoTracks() const override { return ofKind(MediaKind::video); }
  void addTrack(api::TrackPtr track) override { tracks_.push_back(std::move(track)); }
  void dispose() override {
    for (auto& t : tracks_) t->stop();
  }

 private:
  std::vector<api::TrackPtr> ofKind(MediaKind kind) const {
    std::vector<api::TrackPtr> out;
    for (auto& t : tracks_)
      if (t->kind() == kindName(kind)) out.push_back(t);
    return out;
  }
  std::string id_;
  std::vector<api::TrackPtr> tracks_;
};

// Draws the latest frame of a video track, scaled to fit and centred, on a GtkDrawingArea.
// A frame in flight holds the renderer on a media thread; whoever lets it go last, it is
// destroyed on the main loop, so drawing never meets a half-destroyed renderer.
class GstVideoRenderer : public api::VideoRenderer, public std::enable_shared_from_this<GstVideoRenderer> {
 public:
  static std::shared_ptr<GstVideoRenderer> create();
  ~GstVideoRenderer() override;
  void initialize() override {}
  void setSrcObject(api::StreamPtr stream) override;
  api::StreamPtr srcObject() const override { return stream_; }
  GtkWidget* widget() override { return area_.get(); }
  int videoWidth() const override;
  int videoHeight() const override;
  std::uint64_t framesReceived() const override { return frames_.load(); }
  void setOnFirstFrame(std::function<void()> handler) override { onFirstFrame_ = std::move(handler); }
  void dispose() override;

 private:
  GstVideoRenderer();
  class Sink;
  static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer self);
  void frameArrived(GstSample* sample);
  void releaseWidget();
  void setLatest(GstSamplePtr sample);

  GObjectPtr<GtkWidget> area_;
  quilo::SignalConnection drawHandler_;
  api::StreamPtr stream_;
  std::shared_ptr<Sink> sink_;
  std::function<void()> onFirstFrame_;
  std::atomic<std::uint64_t> frames_{0};
  std::atomic<bool> redrawQueued_{false};
  mutable std::mutex mutex_;
  GstSamplePtr latest_;  // BGRx, at most the drawn size
  // Converts frames on the media thread, under its own lock so that drawing never waits for a
  // conversion; to the size last drawn (device pixels), read there.
  std::mutex scalerMutex_;
  FrameScaler scaler_;
  std::atomic<int> drawWidth_{0}, drawHeight_{0};
  std::atomic<int> videoWidth_{0}, videoHeight_{0};  // as decoded
};

}  // namespace quilo_webrtc
