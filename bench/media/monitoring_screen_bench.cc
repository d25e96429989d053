// The real monitoring screen with four babies in a 1280x720 window, their simulated child units
// streaming 30 fps (1280x720 unless --size): the time from each child unit being ready to its
// baby's first frame, then CPU, memory, frames shown per stream and glass-to-glass latency. With --chromium, headless
// Chromium receives the same four streams in the same run and the ratios ours/Chromium are printed.
//
// Run under a display (xvfb-run -a build/bench/monitoring_screen_bench); see bench/README.md.
#include <gtkmm.h>

#include <numeric>

#include "base/glib_source.h"
#include "bench_support.h"
#include "core/discovery/device_discoverer.h"
#include "core/mqtt/mqtt_provider_impl.h"
#include "core/webrtc/webrtc_engine_access.h"
#include "e2e/monitoring/screen_window.h"
#include "plugins/webrtc/gst/gst_engine.h"
#include "screens/monitoring/master_screen.h"
#include "screens/monitoring/monitoring_fakes.h"
#include "screens/monitoring/monitoring_session.h"
#include "throwaway_profile.h"

namespace {

using namespace quilo;
using namespace quilo::bench;
using namespace std::chrono_literals;
namespace api = plugin_api::webrtc;
using test::ChildProcess;
using test::commandLine;
using test::MosquittoBroker;
using test::runUntil;
using ::testing::_;

// Runs the program's monitoring screen against a local broker, with mocked repositories and
// simulated children, and measures it as a whole. The screen opens first and asks for video, then
// the children start one by one while a timer looks for each baby's first frame. Only when every
// baby has shown one are stamp readers attached and the load sampled. Babies, children and
// renderers are matched by index throughout, through ids built from that index. Chromium, if asked
// for, receives from the same children afterwards.
constexpr const char* kGroup = "bench";
constexpr const char* kStation = "a-station";
// The number of children, renderers and first-frame rows all follow from this; the printed titles
// say 4 in words of their own.
constexpr int kBabies = 4;

// Owns the whole setup around the screen. open() has to be called once before sample(), since the
// view models, the children and their streams come into being there.
class ScreenBench {
 public:
  ScreenBench(std::string codec, std::string width, std::string height)
      : codec_(std::move(codec)), width_(std::move(width)), height_(std::move(height)) {
    engine_ = quilo_webrtc::createGstWebRtcEngine();
    api::EngineOptions options;
    options.muteRemoteAudio = true;
    options.useTestSources = true;  // the station's own camera and microphone, for talk-back
    engine_->setOptions(options);
    // Set before any view model exists, so that the connections they make use the engine
    // configured here.
    setWebRtcEngineOverride(engine_);
    auto o = MqttProviderOptions::defaults();
    o.extraCaFile = broker_.caFile();
    provider_ = MqttProviderImpl::create(std::make_shared<ManualNetworkConnectivity>(), o);
    ON_CALL(*user_, getGroupId()).WillByDefault([] { return test::ready<std::string>(kGroup); });
    // Every baby gets the same station settings and broker; only the subject id differs.
    ON_CALL(*mqtt_, getSubjectMqttSettings(_, _, _)).WillByDefault([this](std::string, std::string baby, DeviceRole) {
      return settingsFor(baby);
    });
    // The device repository knows no children, so nothing but the announcements over the broker
    // can lead the screen to them.
    ON_CALL(*devices_, getDevices(_, _)).WillByDefault([](std::string, bool) {
      return test::ready(std::vector<DeviceResponse>{});
    });
    // The station learns of each child from the child's own announcement, as in the program.
    discoverer_ = DeviceDiscovererImpl::create(provider_);
    // An empty baby leaves the subject id unset, because discovery is not tied to one baby.
    discoverer_->setSettings(stationSettings(""));
  }

  // The same id goes to the screen's subject and to the simulated child, which is what brings the
  // two together.
  std::string babyOf(int i) const { return "baby-" + std::to_string(i); }

  void startChild(int i) {
    const std::string id = "z-screen-" + std::to_string(i);
    // Stored before the wait, which looks at children_.back(). The wait runs the main loop, so the
    // timer in open() keeps looking for other babies' frames meanwhile.
    children_.push_back(std::make_unique<ChildProcess>(
        commandLine({{QUILO_CHILD_UNIT_SIM},
                     broker_.childOptions(),
                     {"--group", kGroup, "--device-id", id, "--baby", babyOf(i), "--width", width_, "--height", height_,
                      "--fps", "30", "--overlay-counter", "--codec", codec_}})));
    if (!runUntil([&] { return children_.back()->saw("ready"); }, 30s))
      throw std::runtime_error("the simulated child did not start");
  }

  // Opens the screen with every baby's video asked for, then starts the children one after the
  // other as phones come online; gives each baby's first decoded frame in ms from its child
  // being ready.
  std::vector<double> open() {
    std::vector<ApiSubject> babies;
    // Ids count from 0 and shown names from 1: baby-0 appears as "Baby 1".
    for (int i = 0; i < kBabies; ++i) babies.push_back({babyOf(i), "Baby " + std::to_string(i + 1), "default2"});
    MasterViewmodel::Dependencies master{user_, subjects_, discoverer_, nullptr, nullptr};
    // The session calls this with a baby's id to build its view model. The factory captures
    // `this`, so the bench must outlive the session it gives to the window.
    auto session = std::make_unique<MonitoringSession>(std::move(babies), master, [this](const std::string& id) {
      SubjectViewmodel::Dependencies d;
      d.user = user_;
      d.mqttSettings = mqtt_;
      d.discoverer = discoverer_;
      d.devices = devices_;
      d.provider = provider_;
      return SubjectViewmodel::create(id, d);
    });
    window_.show(makeMasterScreen(std::move(session)));
    runUntil([] { return false; }, 1s);  // the screen has subscribed
    // The parent asks for every baby's picture before the phones come online (a baby without it
    // gets sound only, and its child stops sending video as the link comes up).
    for (int i = 0; i < kBabies; ++i) vm(i)->switchVideoOn(true);
    // Frames are looked for while the next children start, not only after the last one.
    std::vector<gint64> ready(kBabies, 0);
    // Zero means "not yet" in both lists: in `ready` the child has not reported ready, in `first`
    // no frame has been seen.
    std::vector<double> first(kBabies, 0);
    auto look = [&] {
      for (int i = 0; i < kBabies; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // The checks on the lists come first, so a renderer is asked only for a child that is
        // ready and still lacks its time. Once set, a time is never overwritten.
        if (ready[at] != 0 && first[at] == 0 && renderer(i)->framesReceived() > 0)
          first[at] = (g_get_monotonic_time() - ready[at]) / 1000.0;
      }
    };
    // Looking every 2 ms bounds the precision of the times to about that much, or more when the
    // main loop is busy. The callback refers to locals of this function, so the timer must not
    // outlive it.
    auto looking = startPeriodicTimer(2ms, look);
    for (int i = 0; i < kBabies; ++i) {
      startChild(i);
      // Taken right after startChild() returns, so starting the process is not part of the baby's
      // time.
      ready[static_cast<std::size_t>(i)] = g_get_monotonic_time();
    }
    // The 60 s count from the last child being ready; the earlier ones have had longer.
    if (!runUntil([&] { return std::all_of(first.begin(), first.end(), [](double t) { return t > 0; }); }, 60s))
      throw std::runtime_error("not every baby showed a frame");
    return first;
  }

  // Needs open() to have succeeded: srcObject() is used without a check, and a frame seen from
  // every baby shows that the streams are there.
  Load sample(int seconds) {
    std::vector<std::shared_ptr<StampReader>> stamps;
    for (int i = 0; i < kBabies; ++i) {
      stamps.push_back(std::make_shared<StampReader>());
      for (auto& t : renderer(i)->srcObject()->getVideoTracks())
        if (auto gt = std::dynamic_pointer_cast<quilo_webrtc::GstTrack>(t)) gt->addConsumer(stamps.back());
    }
    std::vector<api::RendererPtr> renderers;
    // Same order as `stamps`, since sampleLoad() pairs the two by index.
    for (int i = 0; i < kBabies; ++i) renderers.push_back(renderer(i));
    return sampleLoad(renderers, stamps, seconds);
  }

  // Must build the same ids as startChild(), as Chromium finds the children by them.
  std::vector<std::string> childIds() const {
    std::vector<std::string> ids;
    for (int i = 0; i < kBabies; ++i) ids.push_back("z-screen-" + std::to_string(i));
    return ids;
  }

  // Public because main() passes it to the Chromium receiver. Being the first member, it is
  // destroyed after all that connects to it.
  MosquittoBroker broker_;

 private:
  // Looks the view model up by id in the session, so it is of use only after open() has created
  // the session and while the screen holds it.
  std::shared_ptr<SubjectViewmodel> vm(int i) const { return MonitoringSession::subjectViewmodel(babyOf(i)); }
  const api::RendererPtr& renderer(int i) const { return vm(i)->masterSubject()->remoteRenderer(); }

  // Takes the id by value so that the coroutine has its own copy, whenever it runs.
  Task<MqttSettings> settingsFor(std::string baby) { co_return stationSettings(baby); }

  MqttSettings stationSettings(const std::string& baby) {
    MqttSettings settings;
    settings.serverSettings = std::make_shared<const MqttServerSettings>(MqttServerSettings{
        MqttBrokerServer{"127.0.0.1", broker_.port(), MosquittoBroker::kUser, std::string(MosquittoBroker::kPassword)},
        "bench broker"});
    settings.deviceId = kStation;
    settings.groupId = kGroup;
    settings.role = DeviceRole::master;
    if (!baby.empty()) settings.subjectId = baby;
    settings.appVersion = "1.0.0";
    settings.deviceInfo = {"bench", "Linux"};
    return settings;
  }

  // NiceMock keeps calls without a set behaviour from printing warnings between the results.
  template <typename T>
  using Mock = ::testing::NiceMock<T>;
  std::string codec_, width_, height_;
  std::shared_ptr<api::WebRtcEngine> engine_;
  std::shared_ptr<MqttProviderImpl> provider_;
  std::shared_ptr<Mock<test::MockUserRepository>> user_ = std::make_shared<Mock<test::MockUserRepository>>();
  std::shared_ptr<Mock<test::MockMqttSettingsRepository>> mqtt_ =
      std::make_shared<Mock<test::MockMqttSettingsRepository>>();
  std::shared_ptr<Mock<test::MockDeviceRepository>> devices_ = std::make_shared<Mock<test::MockDeviceRepository>>();
  std::shared_ptr<Mock<test::MockSubjectsRepository>> subjects_ =
      std::make_shared<Mock<test::MockSubjectsRepository>>();
  std::shared_ptr<DeviceDiscovererImpl> discoverer_;
  std::vector<std::unique_ptr<ChildProcess>> children_;
  // Last member, so destroyed first: the screen goes while the children, the provider and the
  // broker are still there.
  test::ScreenWindow window_;
};

}  // namespace

int main(int argc, char** argv) {
  const quilo::bench::ThrowawayProfile profile;
  int seconds = 10;
  bool withChromium = false;
  std::string codec = "vp8", width = "1280", height = "720";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--duration" && i + 1 < argc)
      seconds = std::atoi(argv[++i]);
    else if (a == "--chromium")
      withChromium = true;
    else if (a == "--codec" && i + 1 < argc)
      codec = argv[++i];
    else if (a == "--size" && i + 1 < argc && std::strchr(argv[i + 1], 'x')) {
      // "640x360" becomes "640" and "360". The parts stay text, as they are only passed on to the
      // child's command line and printed in the title.
      const std::string size = argv[++i];
      width = size.substr(0, size.find('x'));
      height = size.substr(size.find('x') + 1);
    } else {
      std::fprintf(
          stderr, "usage: monitoring_screen_bench [--duration SECONDS] [--codec vp8|h264] [--size WxH] [--chromium]\n");
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "monitoring_screen_bench needs a display: run it under xvfb-run -a\n");
    return 2;
  }
  try {
    // Comes before the bench, because the bench has a ScreenWindow as a member.
    test::ScreenWindow::prepare();
    ScreenBench bench(codec, width, height);
    const auto first = bench.open();
    const auto load = bench.sample(seconds);
    std::optional<double> cCpu, cRss, cPss, cFps, cLat;
    if (withChromium) {
      // Our load is already sampled at this point, so Chromium's work cannot disturb it. The last
      // argument of 0 asks for no first-frame runs.
      auto c = runChromiumReceiver(bench.broker_, kGroup, bench.childIds(), seconds, 0);
      cCpu = c["cpuShare"].get<double>() * 100;
      cRss = c["rssMb"].get<double>();
      cPss = c.value("pssMb", 0.0);
      double fps = 0;
      for (auto& x : c["fps"]) fps += x.get<double>();
      // The mean over the streams, as sampleLoad() does for ours; an empty list gives 0 instead of
      // a division by zero.
      cFps = c["fps"].empty() ? 0.0 : fps / c["fps"].size();
      std::vector<double> lat;
      // Streams without a numeric latency are left out of the median.
      for (auto& x : c["latencyMs"])
        if (x.is_number()) lat.push_back(x.get<double>());
      cLat = median(lat);
    }
    std::printf("\n%-40s %10s %10s %8s\n",
                ("monitoring screen, 4 babies, " + width + "x" + height + " " + codec).c_str(), "ours", "Chromium",
                "ratio");
    for (int i = 0; i < kBabies; ++i) {
      const std::string what = "first frame of baby " + std::to_string(i + 1) + " after its child";
      // No Chromium value here: these times start when a child is ready and include the screen's
      // own discovery of it.
      row(what.c_str(), first[static_cast<std::size_t>(i)], std::nullopt, "ms");
    }
    // The share of one core becomes a percentage, so two busy cores would read 200.
    row("CPU, 4 streams on screen", load.cpuShare * 100, cCpu, "% of one core");
    row("resident memory", load.rss, cRss, "MB");
    row("proportional memory (PSS)", load.pss, cPss, "MB");
    row("frames shown per stream", load.fps, cFps, "fps");
    row("glass-to-glass latency", load.latency, cLat, "ms");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "monitoring_screen_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
