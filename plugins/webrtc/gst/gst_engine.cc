/*
 * Provides the WebRTC engine on GStreamer: capture, device lists and change notices, codec
 * capabilities, peer connections and renderers. getUserMedia() builds a launch line for each
 * requested kind, starts a track from it and then polls on the main loop until the tracks deliver
 * or the wait is given up. Device lists, the choice of a capture device and change notices share
 * one device monitor, created on first need. Methods that touch GStreamer first pass through
 * ensureGst(), which initialises it once.
 */
#include "plugins/webrtc/gst/gst_engine.h"

#include <mutex>

#include "app/base/glib_source.h"

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/gst_peer_connection.h"
#include "plugins/webrtc/gst/warm_up.h"

namespace quilo_webrtc {

namespace {

// Gives a constraint as text, looking into "mandatory" before the top level. Both {"mandatory":
// {"minWidth": "1280"}} and {"minWidth": 1280} give "1280"; an absent key gives an empty string.
std::string describeConstraint(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return {};
  if (auto m = value.find("mandatory"); m != value.end() && m->is_object()) {
    if (auto v = m->find(key); v != m->end()) return v->is_string() ? v->get<std::string>() : v->dump();
  }
  if (auto v = value.find(key); v != value.end()) return v->is_string() ? v->get<std::string>() : v->dump();
  return {};
}

// `fallback` is also the lower limit: with 640, "1280" gives 1280 but "320" gives 640. Text that
// is no number, or one too large for an int, ends in the catch and gives the fallback.
int intConstraint(const nlohmann::json& value, const char* key, int fallback) {
  std::string text = describeConstraint(value, key);
  if (text.empty()) return fallback;
  try {
    return std::max(fallback, std::stoi(text));
  } catch (...) {
    return fallback;
  }
}

// A device name as one launch-line value, whatever characters it holds.
std::string launchValue(const std::string& value) {
  // Unquoted, a space or an exclamation mark in the name would split the launch line. The name cam
  // "A" becomes "cam \"A\"".
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// True or an object, even an empty one, asks for the kind; false, null, numbers and a missing key
// do not.
bool wanted(const nlohmann::json& constraints, const char* kind) {
  auto it = constraints.find(kind);
  if (it == constraints.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_object();
}

// Has to be owned by a shared_ptr: ensureMonitor() gives the bus watch a weak pointer to the
// engine, which would otherwise be empty and let no device change through.
class GstEngine : public api::WebRtcEngine, public std::enable_shared_from_this<GstEngine> {
 public:
  GstEngine() = default;
  ~GstEngine() override {
    if (monitor_) gst_device_monitor_stop(monitor_.get());
  }

  std::string engineVersion() const override { return "webrtcbin on " + takeString(gst_version_string()); }
  // Captures read the options when they start, so switching test sources on or off leaves running
  // captures as they are.
  void setOptions(const api::EngineOptions& options) override { options_ = options; }
  api::EngineOptions options() const override { return options_; }

  api::PeerConnectionPtr createPeerConnection(const api::Configuration& configuration, api::Error* error) override {
    ensureGst();
    return GstPeerConnection::create(configuration, options_, error);
  }

  void getUserMedia(const nlohmann::json& constraints,
                    std::function<void(const api::Error&, api::StreamPtr)> done) override {
    ensureGst();
    auto stream = std::make_shared<GstStream>(newId());
    api::Error error;
    // Neither kind requested is an error, not an empty stream: awaitLive() would find no silent
    // track and hand that over as live.
    if (!constraints.is_object() || (!wanted(constraints, "audio") && !wanted(constraints, "video")))
      error = api::Error("TypeError: at least one of audio and video must be requested");
    // Video goes first, and audio is not tried once it has failed, so the caller hears of the
    // first error.
    if (!error && wanted(constraints, "video")) error = capture(MediaKind::video, constraints["video"], *stream);
    if (!error && wanted(constraints, "audio")) error = capture(MediaKind::audio, constraints["audio"], *stream);
    if (error) {
      // When audio fails after video has started, the stream already holds the running video
      // track, which has to be let go before the error is reported.
      stream->dispose();
      runOnMain([done, error] { done(error, nullptr); });
      return;
    }
    awaitLive(stream, std::move(done));
  }

  // Where a capture of `kind` starts: the test source, else the first device of that kind.
  struct Source {
    std::string launch, label;
  };
  std::optional<Source> sourceOf(MediaKind kind) {
    const bool video = kind == MediaKind::video;
    // Test sources skip the device monitor, so they work on a machine without camera or
    // microphone.
    if (options_.useTestSources)
      return video ? Source{"videotestsrc is-live=true pattern=ball", "Test pattern"}
                   : Source{"audiotestsrc is-live=true wave=sine freq=440 volume=0.3", "Test tone"};
    const auto device = firstDevice(video ? "Video/Source" : "Audio/Source");
    if (!device) return std::nullopt;
    // Cameras may send compressed pictures such as JPEG, hence decodebin; PulseAudio delivers raw
    // samples, which rawFormat() can take directly.
    return video ? Source{"v4l2src device=" + launchValue(device->deviceId) + " ! decodebin", device->label}
                 : Source{"pulsesrc device=" + launchValue(device->deviceId), device->label};
  }

  // What the captured samples are turned into before they reach the track.
  static std::string rawFormat(MediaKind kind, const nlohmann::json& constraints) {
    // Audio ignores its constraints: the track gets 48 kHz mono whatever was asked for.
    if (kind == MediaKind::audio) return "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1";
    // The minimums become the exact output format. Without constraints that is 640x360 at 30
    // frames per second; minWidth 1280 and minHeight 720 give 1280x720, scaled up if the camera
    // sends less.
    const int width = intConstraint(constraints, "minWidth", 640);
    const int height = intConstraint(constraints, "minHeight", 360);
    const int fps = intConstraint(constraints, "minFrameRate", 30);
    return "videoconvert ! videoscale ! videorate ! video/x-raw,format=I420,width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=" + std::to_string(fps) + "/1";
  }

  // Starts capturing `kind` into a new track of `stream`.
  api::Error capture(MediaKind kind, const nlohmann::json& constraints, GstStream& stream) {
    const auto source = sourceOf(kind);
    if (!source) return api::Error("NotFoundError: Requested device not found");
    auto track = std::make_shared<GstTrack>(kind, newId(), source->label);
    std::string error;
    if (!track->startCapture(source->launch + " ! " + rawFormat(kind, constraints), &error))
      return api::Error("NotReadableError: " + error);
    // Added only after the start succeeded, so a track that could not start does not end up in the
    // stream.
    stream.addTrack(track);
    return {};
  }

  // A device that opens may still send nothing (busy, unplugged, refused): the stream is handed
  // over once every track delivered its first sample, and refused when one fails or stays
  // silent for 4 s.
  static void awaitLive(std::shared_ptr<GstStream> stream,
                        std::function<void(const api::Error&, api::StreamPtr)> done) {
    // Carried from check to check by the timeout source. `deadline` is on the monotonic clock in
    // microseconds, 4,000,000 after the start, so setting the system time does not change the
    // wait.
    struct Wait {
      std::shared_ptr<GstStream> stream;
      std::function<void(const api::Error&, api::StreamPtr)> done;
      gint64 deadline;
    };
    // Looks every 10 ms from the main loop instead of blocking it until the devices answer.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer user) -> gboolean {
          return guardCallback("the capture start check", G_SOURCE_REMOVE, [&]() -> gboolean {
            auto* w = &CallbackData<Wait>::of(user);
            std::string error;  // empty while all goes well
            bool allLive = true;
            for (auto& t : w->stream->getTracks()) {
              auto gt = std::static_pointer_cast<GstTrack>(t);
              // A failure ends the wait at this check, even when the other track is live. If both
              // failed, the later one in the list is reported.
              if (auto failure = gt->failure()) error = "NotReadableError: " + *failure;
              allLive = allLive && gt->live();
            }
            // The only way to another check: no failure, some track still silent, and time left.
            // All later paths call `done` once and remove the source.
            if (error.empty() && !allLive && g_get_monotonic_time() < w->deadline) return G_SOURCE_CONTINUE;
            if (error.empty() && !allLive) error = "NotReadableError: the device sends nothing";
            if (!error.empty()) w->stream->dispose();
            if (error.empty())
              w->done({}, w->stream);
            else
              w->done(api::Error(error), nullptr);
            return G_SOURCE_REMOVE;
          });
        },
        CallbackData<Wait>::make({std::move(stream), std::move(done), g_get_monotonic_time() + 4 * G_USEC_PER_SEC}),
        CallbackData<Wait>::release);
  }

  void enumerateDevices(
      std::function<void(const api::Error&, const std::vector<api::MediaDeviceInfo>&)> done) override {
    auto devices = listDevices();
    runOnMain([done, devices] { done({}, devices); });
  }

  void setOnDeviceChange(std::function<void()> handler) override {
    // Replaces the previous handler; an empty one silences the notices while the monitor goes on
    // running.
    onDeviceChange_ = std::move(handler);
    ensureMonitor();
  }

  nlohmann::json getRtpSenderCapabilities(const std::string& kindName) const override {
    nlohmann::json codecs = nlohmann::json::array();
    const auto kind = parseKind(kindName);
    if (kind == MediaKind::video) codecs.push_back({{"mimeType", "video/VP8"}, {"clockRate", 90000}});
    // VP8 and Opus are listed unconditionally, H.264 only where its encoder element is installed.
    if (kind == MediaKind::video && hasFactory("x264enc"))
      codecs.push_back({{"mimeType", "video/H264"}, {"clockRate", 90000}});
    if (kind == MediaKind::audio) codecs.push_back({{"mimeType", "audio/opus"}, {"clockRate", 48000}, {"channels", 2}});
    return {{"codecs", codecs}};
  }

  static bool hasFactory(const char* name) {
    ensureGst();
    // The lookup returns a reference of its own; the temporary pointer drops it after the
    // comparison.
    return GObjectPtr<GstElementFactory>(gst_element_factory_find(name)) != nullptr;
  }

  void prepare() override {
    // GStreamer itself starts here, on the calling (main) thread, as it would for a link.
    ensureGst();
    warmUpInBackground();
  }

  api::RendererPtr createVideoRenderer() override {
    ensureGst();
    return GstVideoRenderer::create();
  }

 private:
  // GStreamer starts with the first media work, not with the program.
  static void ensureGst() {
    // Shared by all engines of the process. A second thread arriving during gst_init() waits for
    // it to finish.
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
  }

  void ensureMonitor() {
    // The monitor runs from here until the engine's end, so later calls return at once.
    if (monitor_) return;
    ensureGst();
    monitor_ = takeFloating(gst_device_monitor_new());
    gst_device_monitor_add_filter(monitor_.get(), "Video/Source", nullptr);
    gst_device_monitor_add_filter(monitor_.get(), "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor_.get(), "Audio/Sink", nullptr);
    GObjectPtr<GstBus> bus(gst_device_monitor_get_bus(monitor_.get()));
    using Owner = std::weak_ptr<GstEngine>;
    // The watch gets a weak pointer because the engine owns the watch: a strong one would close a
    // circle, and neither would be freed.
    busWatch_ = quilo::SourceId(gst_bus_add_watch_full(
        bus.get(), G_PRIORITY_DEFAULT,
        [](GstBus*, GstMessage* message, gpointer user) -> gboolean {
          auto self = CallbackData<Owner>::of(user).lock();
          if (!self) return G_SOURCE_CONTINUE;  // the engine's end removes the watch
          const auto type = GST_MESSAGE_TYPE(message);
          if ((type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED) && self->onDeviceChange_)
            guardCallback("the device change handler", [&] { self->onDeviceChange_(); });
          return G_SOURCE_CONTINUE;
        },
        CallbackData<Owner>::make(weak_from_this()), CallbackData<Owner>::release));
    gst_device_monitor_start(monitor_.get());
  }

  std::vector<api::MediaDeviceInfo> listDevices() {
    ensureMonitor();
    std::vector<api::MediaDeviceInfo> out;
    DeviceList devices(gst_device_monitor_get_devices(monitor_.get()));
    for (GList* l = devices.get(); l; l = l->next) out.push_back(describeDevice(GST_DEVICE(l->data)));
    return out;
  }

  // The monitor hands over the list together with a reference to each device, so both nodes and
  // devices are released.
  struct DeviceListFree {
    void operator()(GList* devices) const { g_list_free_full(devices, g_object_unref); }
  };
  using DeviceList = std::unique_ptr<GList, DeviceListFree>;

  static api::MediaDeviceInfo describeDevice(GstDevice* device) {
    api::MediaDeviceInfo info;
    info.label = takeString(gst_device_get_display_name(device));
    const std::string k = takeString(gst_device_get_device_class(device));
    // What is no source counts as an output. This holds because the monitor's filters let only
    // video sources, audio sources and audio sinks through.
    info.kind = k.find("Video/Source") != std::string::npos   ? "videoinput"
                : k.find("Audio/Source") != std::string::npos ? "audioinput"
                                                              : "audiooutput";
    // The element property that selects this device ("device" of v4l2src or pulsesrc).
    if (GstStructurePtr props{gst_device_get_properties(device)}) {
      // Which property is present depends on what reported the device, so they are tried in this
      // order. With none of them the id stays empty, and the device is listed but not captured
      // from.
      const char* path = gst_structure_get_string(props.get(), "api.v4l2.path");
      if (!path) path = gst_structure_get_string(props.get(), "device.name");
      if (!path) path = gst_structure_get_string(props.get(), "device.path");
      info.deviceId = path ? path : "";
    }
    return info;
  }

  // Skips devices without an id, since a launch line could not name them. Any class but
  // "Video/Source" is taken as audio input, which suits the two values sourceOf() passes.
  std::optional<api::MediaDeviceInfo> firstDevice(const char* klass) {
    const std::string kind = std::string(klass) == "Video/Source" ? "videoinput" : "audioinput";
    for (auto& d : listDevices())
      if (d.kind == kind && !d.deviceId.empty()) return d;
    return std::nullopt;
  }

  api::EngineOptions options_;
  GObjectPtr<GstDeviceMonitor> monitor_;
  quilo::SourceId busWatch_;
  std::function<void()> onDeviceChange_;
};

}  // namespace

std::shared_ptr<api::WebRtcEngine> createGstWebRtcEngine() { return std::make_shared<GstEngine>(); }

}  // namespace quilo_webrtc
