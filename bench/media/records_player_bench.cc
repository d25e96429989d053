// The player of recorded videos: time from a click on a record to its first drawn frame, and the
// CPU taken while it plays, against the sandbox backend serving real MP4 recordings over HTTPS.
//
//   xvfb-run -a -s "-screen 0 1280x720x24" build/bench/records_player_bench --runs 10
#include <gtkmm.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/channels.h"
#include "dialogs/dialog_host.h"
#include "plugin_api/media_player.h"
#include "plugins/media_player/mpv/mpv_player.h"
#include "plugins/media_player_video/gl/mpv_gl_surface.h"
#include "screens/records/video_player_dialog.h"
#include "service/configuration.h"
#include "style/theme.h"
#include "support/main_loop.h"
#include "support/sandbox.h"
#include "throwaway_profile.h"
#include "widget/video_player_view.h"

using namespace quilo;
using Clock = std::chrono::steady_clock;

namespace {

// RUSAGE_SELF adds up all threads of the process, so decoder threads count as well. The value is a
// running total since the process started; callers subtract two readings.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The argument is a copy, so sorting leaves the caller's order alone. With an even count the upper
// middle value is taken: ten runs give index 5, the sixth smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Searches depth first, testing a widget before its children, and returns the first match or null.
// The widget tree keeps ownership of the result.
VideoPlayerView* findPlayer(Gtk::Widget& root) {
  if (auto* view = dynamic_cast<VideoPlayerView*>(&root)) return view;
  if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
    for (auto* child : container->get_children())
      if (auto* view = findPlayer(*child)) return view;
  }
  return nullptr;
}

std::string seedFile() {
  // nlohmann-json reads a braced list as an object only when each element is a pair starting with
  // a string, so the additional braces around a user or subject make an array holding one object.
  const nlohmann::json seed = {{"users",
                                {{{"email", "bench@example.com"},
                                  {"password", "bench-password"},
                                  {"subjects", {{{"name", "Ada"}, {"videos", {{"count", 3}, {"samples", 3}}}}}}}}}};
  const auto path =
      std::filesystem::temp_directory_path() / ("quilo-records-bench-" + std::to_string(getpid()) + ".json");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the path is handed out.
  std::ofstream(path) << seed.dump();
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  const quilo::bench::ThrowawayProfile profile;
  int runs = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "records_player_bench needs a display: run it under xvfb-run -a\n");
    return 2;
  }
  // gtk_init_check sets up only the C library; gtkmm's type and wrapper tables must be registered
  // before the first C++ widget is made.
  Gtk::Main::init_gtkmm_internals();
  applyTheme(Gdk::Screen::get_default());
  const auto seed = seedFile();
  test::SandboxBackend sandbox({"--seed", seed});
  std::filesystem::remove(seed);
  const auto state = nlohmann::json::parse(std::ifstream(sandbox.statePath()));
  std::vector<std::string> urls;
  for (const auto& video : state["videos"])
    urls.push_back(sandbox.baseUrl() + "media/" + video["objectUuid"].get<std::string>());

  configuration().extraCaFile = sandbox.caFile();
  plugin_api::Channels channels;
  channels.bind(plugin_api::kMediaPlayerChannel, media_player::makeMpvMediaPlayer());
  channels.bind(plugin_api::kMediaPlayerVideoChannel, media_player_video::makeMpvVideoOutput());
  // Stores the address of a local object, and the lookup on the next line goes through it, so both
  // bindings come first.
  setChannels(&channels);
  channel<plugin_api::MediaPlayer>(plugin_api::kMediaPlayerChannel)->initialize();

  Gtk::Window window;
  window.set_default_size(1280, 720);
  window.get_style_context()->add_class("quilo");
  Gtk::Overlay overlay;
  Gtk::Box page;
  overlay.add(page);
  window.add(overlay);
  DialogHost::instance().attach(overlay);
  window.show_all();

  std::vector<double> firstFrameMs;
  double cpu = 0;
  double wall = 0;
  for (int run = 0; run < runs; ++run) {
    const auto clicked = Clock::now();
    std::optional<Clock::time_point> firstFrame;
    spawn(showVideoPlayerDialog(urls[run % urls.size()]));  // what a click on a record does
    // No main loop turn separates this lookup from spawn, so the dialog must have put its player
    // into the overlay before its coroutine first suspends.
    auto* view = findPlayer(overlay);
    if (!view) return 1;
    view->setFrameListener([&] {
      if (!firstFrame) firstFrame = Clock::now();
    });
    if (!test::runUntil([&] { return firstFrame.has_value(); }, std::chrono::seconds(20))) {
      std::fprintf(stderr, "no frame: %s\n", view->status().value()->error.c_str());
      return 1;
    }
    firstFrameMs.push_back(std::chrono::duration<double, std::milli>(*firstFrame - clicked).count());
    const double cpuStart = cpuSeconds();
    const auto wallStart = Clock::now();
    test::runUntil([&] { return view->status().value()->state == plugin_api::PlaybackState::ended; },
                   std::chrono::seconds(20));
    // Both totals run over all the runs, and their quotient is the printed share: 1.5 s of CPU in
    // 6 s of playing gives 25 %. Work on several threads can take it above 100 %.
    cpu += cpuSeconds() - cpuStart;
    wall += std::chrono::duration<double>(Clock::now() - wallStart).count();
    DialogHost::instance().closeTop();
    // findPlayer takes the first player it meets, so the old dialog has to leave the overlay
    // before the next run. Waiting here also keeps its teardown out of the next click's time.
    test::runUntil([] { return DialogHost::instance().openCount() == 0; }, std::chrono::seconds(5));
  }
  std::printf("runs: %d (320x240 H264 + AAC, 25 fps, 6 s each)\n", runs);
  std::printf("click to first frame: median %.0f ms, min %.0f ms, max %.0f ms\n", median(firstFrameMs),
              *std::min_element(firstFrameMs.begin(), firstFrameMs.end()),
              *std::max_element(firstFrameMs.begin(), firstFrameMs.end()));
  std::printf("CPU while playing: %.1f %% of a core (whole process: decoding, GL drawing, GTK)\n", 100 * cpu / wall);
  setChannels(nullptr);
  return 0;
}
