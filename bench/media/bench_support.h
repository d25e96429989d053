// What the media benchmarks share: statistics, the process's CPU and memory, the stamp reader
// that gives glass-to-glass delays, the Chromium reference receiver and the result table.
#pragma once

#include <gst/video/video.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin_api/webrtc_engine.h"
#include "plugins/webrtc/gst/gst_media.h"
#include "support/child_process.h"
#include "support/main_loop.h"
#include "support/mosquitto.h"

namespace quilo::bench {

// Measures what receiving video costs and yields, for our renderers and for a Chromium process on
// the same broker. Decoded frames go to a stamp reader, which turns the sender's clock drawn in
// the picture into delays; the load sampler combines their median with process counters read
// before and after a stretch of main loop time. Callers must attach one reader to each renderer
// before sampling, in the same order. The Chromium run yields JSON instead, and the callers put
// both results side by side as table rows.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// User and system time of this process only: child processes such as the simulated units or
// Chromium do not count.
inline double cpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Finds the first line that begins with `key` and converts its kB to MB: "VmRSS:  204800 kB" gives
// 200, as stod skips the blanks and stops at the unit. A file that cannot be read or a key that is
// not there gives 0.
inline double memoryMb(const char* file, const char* key) {
  std::ifstream status(file);
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(n)) / 1024.0;
  return 0;
}
inline double rssMb() { return memoryMb("/proc/self/status", "VmRSS:"); }
// Shared pages counted by share: the fair comparison with a browser's many processes.
inline double pssMb() { return memoryMb("/proc/self/smaps_rollup", "Pss:"); }

// Reads the sender's clock from the stamp the simulated child draws into each frame and keeps
// the glass-to-glass delays.
class StampReader : public quilo_webrtc::SampleConsumer {
 public:
  void pushSample(GstSample* sample) override {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return;
    // The 32 cells must fit across the picture: 32 * 16 = 512 pixels, so narrower frames use cells
    // of 8, which need 256.
    const int cell = GST_VIDEO_INFO_WIDTH(&info) < 512 ? 8 : 16;
    const auto* data = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    guint32 stamp = 0;
    for (int bit = 0; bit < 32; ++bit) {
      // Samples the middle of each cell in the second row of cells: with cells of 16, bit 0 is
      // read at x = 8 and bit 31 at x = 504, both at y = 24.
      const int x = bit * cell + cell / 2, y = cell + cell / 2;
      int luma;
      if (GST_VIDEO_INFO_IS_YUV(&info)) {
        luma = data[y * stride + x];  // the first plane is luma
      } else {
        const guint8* p = data + y * stride + x * 4;  // BGRx
        // The weights add up to 256, so the shift by 8 brings the sum back to 0..255.
        luma = (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
      }
      // The leftmost cell ends up as the highest bit. A threshold near mid-grey tolerates the
      // changes that lossy coding makes to black and white.
      stamp = (stamp << 1) | (luma > 126 ? 1u : 0u);
    }
    gst_video_frame_unmap(&frame);
    const guint32 now = static_cast<guint32>(g_get_real_time() / 1000);
    // Unsigned subtraction stays right when the 32-bit millisecond clock wraps: stamp 4294967290
    // and now 4 give 10. A misread stamp or one ahead of our clock mostly gives a huge number,
    // which the limit below drops.
    const guint32 delay = now - stamp;
    if (delay < 5000) {
      // Samples may arrive on a streaming thread while the main thread reads or clears the delays.
      std::lock_guard lock(mutex_);
      delays_.push_back(delay);
    }
  }
  double medianDelay() {
    std::lock_guard lock(mutex_);
    return median(std::vector<double>(delays_.begin(), delays_.end()));
  }
  void reset() {
    std::lock_guard lock(mutex_);
    delays_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<guint32> delays_;
};

// What receiving costs and gives, over a sampled stretch.
struct Load {
  // cpuShare is a fraction of one core (callers multiply by 100), rss and pss are in MB, fps is
  // the mean per stream, and latency is in ms.
  double cpuShare = 0, rss = 0, pss = 0, fps = 0, latency = 0;
};

// Samples `seconds` of receiving on these renderers, each with its stamp reader attached: the first
// second's start-up work passes first.
inline Load sampleLoad(const std::vector<plugin_api::webrtc::RendererPtr>& renderers,
                       const std::vector<std::shared_ptr<StampReader>>& stamps, int seconds) {
  test::runUntil([] { return false; }, std::chrono::seconds(1));
  // Drops the delays gathered during start-up, so that latency covers the same stretch as the
  // counters read next.
  for (auto& s : stamps) s->reset();
  std::vector<std::uint64_t> frames0;
  for (auto& r : renderers) frames0.push_back(r->framesReceived());
  const double cpu0 = cpuSeconds();
  const gint64 t0 = g_get_monotonic_time();
  test::runUntil([] { return false; }, std::chrono::seconds(seconds));
  const double wall = (g_get_monotonic_time() - t0) / 1e6;
  Load load;
  // CPU seconds per elapsed second: 1.5 s used over 10 s is 0.15, and several busy threads can
  // take it above 1.
  load.cpuShare = (cpuSeconds() - cpu0) / wall;
  load.rss = rssMb();
  load.pss = pssMb();
  std::vector<double> fps, latency;
  // Pairs renderers and readers by index, so both lists need the same order and at least one
  // entry.
  for (std::size_t i = 0; i < renderers.size(); ++i) {
    fps.push_back((renderers[i]->framesReceived() - frames0[i]) / wall);
    latency.push_back(stamps[i]->medianDelay());
  }
  load.fps = std::accumulate(fps.begin(), fps.end(), 0.0) / static_cast<double>(fps.size());
  // The median over the streams of each stream's own median delay.
  load.latency = median(latency);
  return load;
}

// The same streams received by headless Chromium (bench/chromium_receiver); its JSON result.
inline nlohmann::json runChromiumReceiver(test::MosquittoBroker& broker, const std::string& group,
                                          const std::vector<std::string>& children, int seconds, int firstFrameRuns) {
  std::vector<std::string> argv = {"node",
                                   std::string(QUILO_SOURCE_DIR) + "/bench/chromium_receiver/run_receiver.mjs",
                                   "--broker-wss",
                                   "wss://127.0.0.1:" + std::to_string(broker.wssPort()),
                                   "--broker-user",
                                   test::MosquittoBroker::kUser,
                                   "--broker-password",
                                   test::MosquittoBroker::kPassword,
                                   "--ca-file",
                                   broker.caFile(),
                                   "--group",
                                   group,
                                   "--device-id",
                                   "a-ref",
                                   "--duration",
                                   std::to_string(seconds)};
  for (auto& c : children) argv.insert(argv.end(), {"--child", c});
  if (firstFrameRuns > 0) argv.insert(argv.end(), {"--first-frame-runs", std::to_string(firstFrameRuns)});
  test::ChildProcess page(argv);
  // The extra 180 s leave room for starting the browser, connecting and any first-frame runs on
  // top of the sampled time.
  if (!test::runUntil([&] { return page.exited(); }, std::chrono::seconds(seconds + 180)))
    throw std::runtime_error("the Chromium receiver did not finish");
  // Searches from the end, so the last line that starts with a brace is the result and other
  // output before it is ignored.
  for (auto it = page.lines().rbegin(); it != page.lines().rend(); ++it)
    if (!it->empty() && it->front() == '{') return nlohmann::json::parse(*it);
  throw std::runtime_error("the Chromium receiver printed no result");
}

// One line of the result table: ours, Chromium's and their ratio.
inline void row(const char* what, double ours, std::optional<double> theirs, const char* unit) {
  // A missing or zero Chromium value prints dashes, which also avoids dividing by zero. Ours 30
  // against 60 prints a ratio of 0.50.
  if (theirs && *theirs > 0)
    std::printf("%-40s %10.1f %10.1f %8.2f  %s\n", what, ours, *theirs, ours / *theirs, unit);
  else
    std::printf("%-40s %10.1f %10s %8s  %s\n", what, ours, "-", "-", unit);
}

}  // namespace quilo::bench
