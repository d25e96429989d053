// What a parent feels of the media link: time from making the peer connection to the first
// decoded frame, and CPU, memory, frame rate and glass-to-glass latency while receiving 1 and 4
// streams of 1280x720 at 30 fps from simulated child units, drawn in a window. With --chromium,
// headless Chromium receives the same streams in the same run and the ratios ours/Chromium are
// printed.
//
// Run under a display (xvfb-run -a build/bench/media_link_bench); see bench/README.md.
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <sstream>

#include "bench_support.h"
#include "core/mqtt/messenger.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "core/webrtc/peer_connection.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "plugins/webrtc/gst/gst_engine.h"
#include "plugins/webrtc/gst/gst_media.h"
#include "support/child_process.h"
#include "support/main_loop.h"
#include "support/mosquitto.h"
#include "throwaway_profile.h"

namespace {

using namespace quilo;
namespace api = plugin_api::webrtc;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::commandLine;
using test::MosquittoBroker;
using test::runUntil;
using namespace quilo::bench;

// Measures links between one parent process and simulated child units over a local broker. Each
// link joins a messenger, a peer connection and two renderers, and its callbacks record when each
// connection phase is first reached. First-frame runs make and drop one link at a time, while load
// runs hold several links open, wait until they all deliver frames and then sample. The
// first-frame runs have to come first, because run 0 stands for the first link of the process.
// With Chromium asked for, the same children then serve it, and the results are printed together.
constexpr const char* kGroup = "bench";

// Where the first frame's time goes: milliseconds from making the peer connection to each step.
// The same steps are read from Chromium's events, so the two receivers line up phase by phase.
constexpr std::array<const char*, 4> kPhases = {"offer", "iceConnected", "connected", "firstFrame"};
// Same order as kPhases: printPhases() pairs the two arrays by index.
constexpr std::array<const char*, 4> kPhaseTitles = {"the child's offer received", "ICE connected",
                                                     "DTLS done (connected)", "first decoded frame"};
using Phases = std::map<std::string, double>;

// One parent-to-child connection with all it needs. Callbacks hold its plain address, so it lives
// on the heap and must go through unlink() before it is freed.
struct Link {
  gint64 madeAt = g_get_monotonic_time();
  Phases phases;
  std::vector<Subscription> watches;
  std::shared_ptr<Messenger> messenger;
  std::shared_ptr<PeerConnection> pc;
  api::RendererPtr local, remote;
  // Passed to the messenger as the owner of the subscription, so it is kept as long as the link.
  std::shared_ptr<int> owner = std::make_shared<int>(0);
  std::shared_ptr<StampReader> stamps = std::make_shared<StampReader>();
  bool stampsAttached = false;

  // try_emplace keeps the first time of a phase: with ICE connected at 180 ms and completed at 240
  // ms, 180 stays. Later offers do not move the first one either.
  void mark(const char* phase) { phases.try_emplace(phase, (g_get_monotonic_time() - madeAt) / 1000.0); }
};

// Holds what the links share: one broker, engine, provider and window. Anything made for a single
// link is taken down again between runs, so later runs find the engine and provider already warm.
class Bench {
 public:
  Bench() {
    engine_ = quilo_webrtc::createGstWebRtcEngine();
    api::EngineOptions options;
    options.muteRemoteAudio = true;
    engine_->setOptions(options);
    // As the program does while its home screen shows: plugins and the DTLS certificate readied
    // in the background before the first link.
    engine_->prepare();
    // The links take their renderers from engine_ directly; the override makes the program's own
    // code use that same engine, so it has to be set before the first link.
    setWebRtcEngineOverride(engine_);
    auto o = MqttProviderOptions::defaults();
    // The local broker's certificate is signed by its own authority, which the provider must
    // accept to connect over TLS.
    o.extraCaFile = broker_.caFile();
    provider_ = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), o);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 1280, 720);
    grid_ = gtk_grid_new();
    gtk_grid_set_row_homogeneous(GTK_GRID(grid_), TRUE);
    gtk_grid_set_column_homogeneous(GTK_GRID(grid_), TRUE);
    gtk_container_add(GTK_CONTAINER(window_), grid_);
    gtk_widget_show_all(window_);
  }

  // Starts one child as a separate process and returns once it has reported ready. The caller must
  // keep the returned object as long as it needs the stream.
  std::unique_ptr<ChildProcess> startSim(const std::string& id) {
    auto sim = std::make_unique<ChildProcess>(
        commandLine({{QUILO_CHILD_UNIT_SIM},
                     broker_.childOptions(),
                     {"--group", kGroup, "--device-id", id, "--baby", "baby-" + id, "--width", "1280", "--height",
                      "720", "--fps", "30", "--overlay-counter", "--codec", codec_}}));
    if (!runUntil([&] { return sim->saw("ready"); }, 30s))
      throw std::runtime_error("the simulated child did not start");
    return sim;
  }

  // Builds a link and returns without waiting for media; callers watch framesReceived() on the
  // remote renderer. `slot` picks the cell in the two-column grid.
  std::unique_ptr<Link> link(const std::string& parentId, const std::string& childId, int slot) {
    auto l = std::make_unique<Link>();
    MqttSettings settings;
    settings.serverSettings = server_;
    settings.deviceId = parentId;
    settings.groupId = kGroup;
    settings.role = DeviceRole::master;
    settings.subjectId = "baby-" + childId;
    settings.appVersion = "1.0.0";
    settings.deviceInfo = {"bench", "Linux"};
    l->messenger = Messenger::make(settings, provider_);
    // The provider is shared by all links, so the wait can end at once when an earlier link has
    // already brought the connection up.
    if (!runUntil([&] { return provider_->connectionState().value() == MqttConnectionState::connected; }, 20s))
      throw std::runtime_error("no broker");
    l->local = engine_->createVideoRenderer();
    l->remote = engine_->createVideoRenderer();
    gtk_widget_set_size_request(l->remote->widget(), 320, 180);
    // Fills the grid row by row: slot 3 goes to column 1, row 1.
    gtk_grid_attach(GTK_GRID(grid_), l->remote->widget(), slot % 2, slot / 2, 1, 1);
    gtk_widget_show(l->remote->widget());
    // The unique_ptr is moved to the caller, but the Link itself stays where it is, so the
    // callbacks can keep this pointer.
    Link* raw = l.get();
    // Subscribes before the peer connection exists so that no early message is missed; until pc is
    // set, the handler drops what comes.
    l->messenger->subscribe(CoreMessageType::rtc, l->owner, [raw](const AnyMessage& message) {
      auto* rtc = std::get_if<RtcMessage>(&message);
      if (!rtc || !raw->pc) return;
      // Marked before the message is handed on, so the time does not include our handling of the
      // offer. SDP messages without data do not count.
      if (rtc->subtype() == RtcMessageSubtype::sdp && !rtc->data().is_null()) raw->mark("offer");
      raw->pc->messageReceived(*rtc);
    });
    // Restarts the clock set when the Link was made, so that creating the messenger, waiting for
    // the broker and building widgets are not counted.
    l->madeAt = g_get_monotonic_time();
    l->pc = PeerConnection::make(l->messenger, {}, parentId, childId, l->local, l->remote);
    l->watches.push_back(l->pc->iceConnectionState().listen([raw](api::IceConnectionState state) {
      // ICE may report either state first; mark() keeps whichever comes earlier.
      if (state == api::IceConnectionState::connected || state == api::IceConnectionState::completed)
        raw->mark("iceConnected");
    }));
    l->watches.push_back(l->pc->connectionState().listen([raw](api::PeerConnectionState state) {
      if (state == api::PeerConnectionState::connected) raw->mark("connected");
    }));
    return l;
  }

  // Stops the sources of callbacks first, then removes the widget while its renderer still exists,
  // and frees the Link last. Taking the pointer by reference leaves the caller's copy empty.
  void unlink(std::unique_ptr<Link>& l) {
    l->pc->stop();
    l->messenger->unsubscribeFromAll();
    gtk_container_remove(GTK_CONTAINER(grid_), l->remote->widget());
    l->local->dispose();
    l->remote->dispose();
    l.reset();
  }

  // Does nothing until the remote stream exists and leaves the flag unset, so a later call can
  // still attach. Once attached, further calls are ignored, which keeps a delay from being
  // recorded twice.
  static void attachStamps(Link& l) {
    if (l.stampsAttached || !l.remote->srcObject()) return;
    for (auto& t : l.remote->srcObject()->getVideoTracks())
      if (auto gt = std::dynamic_pointer_cast<quilo_webrtc::GstTrack>(t)) gt->addConsumer(l.stamps);
    l.stampsAttached = true;
  }

  // Time from making the peer connection to its first decoded frame, against a child that is
  // already running (as a phone is), with a new parent identity each run; after each run the
  // child is told "bye" so that it stops sending to the old one.
  // Each run's phases; the first run is the first link of the process.
  std::vector<Phases> firstFrames(const std::string& child, int runs) {
    std::vector<Phases> out;
    for (int i = 0; i < runs; ++i) {
      const std::string parent = "a-parent-ff-" + std::to_string(i);
      auto l = link(parent, child, 0);
      // Waits for the decoded frame count, not for the connection state, since the two can lie
      // well apart.
      if (!runUntil([&] { return l->remote->framesReceived() > 0; }, 20s)) throw std::runtime_error("no first frame");
      l->mark("firstFrame");
      out.push_back(l->phases);
      // Must go out before unlink(), which takes down the messenger that sends it.
      l->messenger->publishPeerMessage(RtcMessage::outgoing(RtcMessageSubtype::bye, parent), child);
      unlink(l);
    }
    return out;
  }

  // Receives `n` streams and samples for `seconds`.
  // A new parent identity each time: a child keeps its link to a parent that vanished silently.
  Load receive(const std::vector<std::string>& children, int seconds) {
    std::vector<std::unique_ptr<Link>> links;
    // Counts up across calls: the first load run is a-parent-load-1, the next a-parent-load-2. All
    // links within one run share the identity.
    const std::string parent = "a-parent-load-" + std::to_string(++loads_);
    for (std::size_t i = 0; i < children.size(); ++i) links.push_back(link(parent, children[i], int(i)));
    if (!runUntil(
            [&] {
              // More than 30 frames is about a second of video at 30 fps, so every stream is
              // flowing before the sampling starts.
              return std::all_of(links.begin(), links.end(), [](auto& l) { return l->remote->framesReceived() > 30; });
            },
            60s))
      throw std::runtime_error("not every stream arrived");
    // Only now, because the remote tracks are sure to be there once frames have been counted.
    for (auto& l : links) attachStamps(*l);
    std::vector<api::RendererPtr> renderers;
    std::vector<std::shared_ptr<StampReader>> stamps;
    for (auto& l : links) {
      renderers.push_back(l->remote);
      stamps.push_back(l->stamps);
    }
    const Load load = sampleLoad(renderers, stamps, seconds);
    // The links stay up until the sample is complete, then all go, so the next run starts with
    // none of them.
    for (auto& l : links) unlink(l);
    return load;
  }

  nlohmann::json chromium(const std::vector<std::string>& children, int seconds, int firstFrameRuns) {
    return runChromiumReceiver(broker_, kGroup, children, seconds, firstFrameRuns);
  }

  // Declared first because server_ reads its port while the members are initialised; it is also
  // destroyed last, after everything that connects to it.
  MosquittoBroker broker_;
  std::shared_ptr<const MqttServerSettings> server_ = std::make_shared<const MqttServerSettings>(MqttServerSettings{
      MqttBrokerServer{"127.0.0.1", broker_.port(), MosquittoBroker::kUser, std::string(MosquittoBroker::kPassword)},
      "bench broker"});
  std::shared_ptr<api::WebRtcEngine> engine_;
  std::shared_ptr<MqttProviderImpl> provider_;
  GtkWidget* window_ = nullptr;
  GtkWidget* grid_ = nullptr;
  int loads_ = 0;
  std::string codec_ = "vp8";
};

// One phase's times over the runs from `from` on (run 0 is the first link of the process).
std::vector<double> phaseTimes(const std::vector<Phases>& runs, const char* phase, std::size_t from) {
  std::vector<double> out;
  // A run that never reached the phase is skipped, so the result can be shorter than the list of
  // runs. A start past the end gives an empty list, whose median is 0.
  for (std::size_t i = from; i < runs.size(); ++i)
    if (auto it = runs[i].find(phase); it != runs[i].end()) out.push_back(it->second);
  return out;
}

// Phase by phase, for the first link and the median of the warm ones, ours beside Chromium's.
void printPhases(const std::vector<Phases>& ours, const std::vector<Phases>& chromium) {
  std::printf("\n%-34s %10s %10s %10s %10s\n", "ms from making the link to", "ours 1st", "ours warm", "Chr. 1st",
              "Chr. warm");
  for (std::size_t i = 0; i < kPhases.size(); ++i) {
    // Takes the earliest run that recorded the phase, or 0 when none did, as in the Chromium
    // columns when it was not asked for.
    const auto first = [&](const std::vector<Phases>& runs) {
      auto v = phaseTimes(runs, kPhases[i], 0);
      return v.empty() ? 0.0 : v.front();
    };
    std::printf("%-34s %10.0f %10.0f %10.0f %10.0f\n", kPhaseTitles[i], first(ours),
                median(phaseTimes(ours, kPhases[i], 1)), first(chromium), median(phaseTimes(chromium, kPhases[i], 1)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const quilo::bench::ThrowawayProfile profile;
  int runs = 10, seconds = 10;
  bool withChromium = false;
  std::string codec = "vp8";
  // An option that needs a value but comes last falls through to the usage text and exit code 2.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc)
      runs = std::atoi(argv[++i]);
    else if (a == "--duration" && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (a == "--chromium")
      withChromium = true;
    else if (a == "--codec" && i + 1 < argc)
      codec = argv[++i];
    else {
      std::fprintf(stderr, "usage: media_link_bench [--runs N] [--duration SECONDS] [--codec vp8|h264] [--chromium]\n");
      return 2;
    }
  }
  // The checking form returns false without a display, where gtk_init() would end the program
  // itself.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "media_link_bench needs a display: run it under xvfb-run -a\n");
    return 2;
  }
  try {
    Bench bench;
    bench.codec_ = codec;
    // Declared after the bench, so the children are stopped before the broker they talk to.
    std::vector<std::unique_ptr<ChildProcess>> sims;
    // All four children run from the start, also during the runs with one stream, so that the
    // machine carries the same senders throughout.
    for (int i = 0; i < 4; ++i) sims.push_back(bench.startSim("z-load-" + std::to_string(i)));
    const auto ff = bench.firstFrames("z-load-0", runs);
    const auto ffMs = phaseTimes(ff, "firstFrame", 0);
    const auto one = bench.receive({"z-load-0"}, seconds);
    const auto four = bench.receive({"z-load-0", "z-load-1", "z-load-2", "z-load-3"}, seconds);

    std::vector<Phases> cPhases;
    std::optional<double> cFirst, cCpu1, cCpu4, cRss1, cRss4, cPss1, cPss4, cFps1, cFps4, cLat1, cLat4;
    if (withChromium) {
      // Only the first-frame times are used from this run, so its sampling lasts just one second.
      auto first = bench.chromium({"z-load-0"}, 1, runs);
      std::vector<double> v;
      for (auto& x : first["firstFrameMs"]) v.push_back(x.get<double>());
      // Leaves out the first, cold run when there are others, to match our warm median: 900, 300
      // and 320 give 310.
      cFirst = median(std::vector<double>(v.begin() + (v.size() > 1 ? 1 : 0), v.end()));
      for (auto& run : first.value("phases", nlohmann::json::array())) cPhases.push_back(run.get<Phases>());
      auto c1 = bench.chromium({"z-load-0"}, seconds, 0);
      auto c4 = bench.chromium({"z-load-0", "z-load-1", "z-load-2", "z-load-3"}, seconds, 0);
      auto mean = [](const nlohmann::json& a) {
        double s = 0;
        for (auto& x : a) s += x.get<double>();
        return a.empty() ? 0.0 : s / a.size();
      };
      // Skips entries that are not numbers, such as a null for a stream without a latency.
      auto med = [](const nlohmann::json& a) {
        std::vector<double> v;
        for (auto& x : a)
          if (x.is_number()) v.push_back(x.get<double>());
        return median(v);
      };
      cCpu1 = c1["cpuShare"].get<double>() * 100;
      cCpu4 = c4["cpuShare"].get<double>() * 100;
      cRss1 = c1["rssMb"].get<double>();
      cRss4 = c4["rssMb"].get<double>();
      // A result without this field becomes 0, which row() prints as dashes.
      cPss1 = c1.value("pssMb", 0.0);
      cPss4 = c4.value("pssMb", 0.0);
      cFps1 = mean(c1["fps"]);
      cFps4 = mean(c4["fps"]);
      cLat1 = med(c1["latencyMs"]);
      cLat4 = med(c4["latencyMs"]);
    }
    std::printf("\n%-34s %10s %10s %8s\n", ("1280x720 at 30 fps, " + codec).c_str(), "ours", "Chromium", "ratio");
    row("first decoded frame, first link", ffMs.empty() ? 0 : ffMs.front(), std::nullopt, "ms");
    // Starts at run 1 to leave out the first link. With --runs 1 no warm run is left and the value
    // is 0.
    row("first decoded frame (median, warm)", median(phaseTimes(ff, "firstFrame", 1)), cFirst, "ms");
    row("CPU, 1 stream", one.cpuShare * 100, cCpu1, "% of one core");
    row("CPU, 4 streams", four.cpuShare * 100, cCpu4, "% of one core");
    row("resident memory, 1 stream", one.rss, cRss1, "MB");
    row("resident memory, 4 streams", four.rss, cRss4, "MB");
    row("proportional memory (PSS), 1 stream", one.pss, cPss1, "MB");
    row("proportional memory (PSS), 4 streams", four.pss, cPss4, "MB");
    row("frames shown per stream, 1 stream", one.fps, cFps1, "fps");
    row("frames shown per stream, 4 streams", four.fps, cFps4, "fps");
    row("glass-to-glass latency, 1 stream", one.latency, cLat1, "ms");
    row("glass-to-glass latency, 4 streams", four.latency, cLat4, "ms");
    printPhases(ff, cPhases);
    std::printf("first frames (ms):");
    // Prints the runs in order, the cold one first, so that outliers hidden by the median can be
    // seen.
    for (double x : ffMs) std::printf(" %.0f", x);
    std::printf("\n");
  } catch (const std::exception& e) {
    // A failed run ends with 1, while wrong options or a missing display end with 2.
    std::fprintf(stderr, "media_link_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
