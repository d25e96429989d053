// The records browser and the video player in a real window against the sandbox backend, which
// serves real MP4 recordings over verified HTTPS; playback through the media player plugins.
#include <gdkmm/pixbuf.h>

#include <dirent.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "base/channels.h"
#include "e2e/auth/sign_in_fixture.h"
#include "extensions/string_extensions.h"
#include "network/image_loader.h"
#include "plugin_api/media_player.h"
#include "plugins/media_player/mpv/mpv_player.h"
#include "plugins/media_player_video/gl/mpv_gl_surface.h"
#include "screens/records/records_dialog.h"
#include "service/configuration.h"
#include "widget/video_player_view.h"

namespace quilo::test {
namespace {

using plugin_api::PlaybackState;

// The process id keeps test processes that run side by side from overwriting each other's files.
// Within one process the same name gives the same path, which is how TearDown finds again what
// seededSandbox() wrote.
std::string tempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("quilo-records-" + std::to_string(getpid()) + "-" + name)).string();
}

// Ada has 25 real recordings; Ben one whose file is missing and one that is no video.
std::vector<std::string> seededSandbox() {
  const auto broken = tempPath("broken.mp4");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // sandbox is told of the file. nowhere.mp4 below is only named and never written, which makes it
  // the missing recording.
  std::ofstream(broken) << "these bytes are no video at all";
  // "videos" comes in two shapes: an object with a count for Ada, and an array of single
  // recordings for Ben. nlohmann turns a brace list into an object only if each element is a pair
  // that starts with a string, so one brace more or less changes the shape.
  const nlohmann::json seed = {{"users",
                                {{{"email", "anna@example.com"},
                                  {"password", "correct-horse"},
                                  {"subjects",
                                   {{{"name", "Ada"}, {"videos", {{"count", 25}, {"samples", 3}}}},
                                    {{"name", "Ben"},
                                     {"videos",
                                      {{{"objectUuid", "missing-file"}, {"file", tempPath("nowhere.mp4")}},
                                       {{"objectUuid", "broken-file"}, {"file", broken}}}}}}}}}}};
  const auto path = tempPath("seed.json");
  std::ofstream(path) << seed.dump();
  return {"--seed", path};
}

// Threads of this process by id, with their names.
std::map<int, std::string> threads() {
  std::map<int, std::string> found;
  // Linux keeps one directory per thread here, named by the thread id. A thread that ends while
  // the loop runs may leave an empty name, but its id is still recorded, and the ids are what gets
  // compared.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    found[std::stoi(entry.path().filename().string())] = name;
  }
  return found;
}

// Signs Anna in against the seeded sandbox and plugs in the real mpv player and video output. The
// helpers look up widgets and read the request log afresh on each call, so they can be polled
// inside runUntil while the screens change.
class RecordsScreens : public SignInFixture {
 protected:
  // The seed files are written while the base class's argument is evaluated, so they exist before
  // the base fixture is built with their path.
  RecordsScreens() : SignInFixture(seededSandbox()) {}

  void SetUp() override {
    SignInFixture::SetUp();
    // The configuration is copied before the first change and before the first assertion. TearDown
    // also runs after a failed SetUp, and would otherwise restore an empty configuration.
    saved_ = configuration();
    configuration().baseUrl = sandbox_.baseUrl();
    configuration().extraCaFile = sandbox_.caFile();
    registerSingletonSafe<ImageLoader>(std::make_shared<ImageLoader>(sandbox_.caFile()));
    auto media = media_player::makeMpvMediaPlayer();
    // The player is initialized before it is bound, so the screens cannot reach a player that
    // failed to start: the assertion leaves SetUp and the test body is skipped.
    ASSERT_TRUE(media->initialize());
    channels_.bind(plugin_api::kMediaPlayerChannel, media);
    channels_.bind(plugin_api::kMediaPlayerVideoChannel, media_player_video::makeMpvVideoOutput());
    setChannels(&channels_);
    auto id = runTask(devices_->getDeviceId()).value();
    ASSERT_FALSE(runTask(users_->login(id, "anna@example.com", "correct-horse")).isFailure());
    go(routes::kHome);
  }
  // The base fixture is torn down first, while the sandbox configuration and the channels are
  // still in place. The pointer to channels_ is then withdrawn before that member is destroyed
  // with the fixture.
  void TearDown() override {
    SignInFixture::TearDown();
    configuration() = saved_;
    setChannels(nullptr);
    for (const auto* name : {"broken.mp4", "seed.json"}) std::filesystem::remove(tempPath(name));
  }

  std::string text(std::string_view t) { return std::string(t); }
  // Returns with the baby's video grid open and at least one tick box shown, so callers may index
  // ticks() at once. It returns void because gtest's ASSERT macros need that.
  void openBaby(const std::string& name) {
    spawn(showRecordsDialog());
    ASSERT_TRUE(runUntil([&] { return ui_->named<Gtk::Button>(name) != nullptr; }, 15s)) << "the list of babies shows";
    press(name);
    ASSERT_TRUE(runUntil([&] { return ui_->showsText(name) && !ticks().empty(); }, 15s));
  }
  // The shown tick boxes of the videos, in grid order.
  std::vector<Gtk::ToggleButton*> ticks() {
    // The pointers last only as long as the grid keeps these widgets. Tests therefore call this
    // again after each change rather than hold on to the list.
    std::vector<Gtk::ToggleButton*> found;
    const auto prefix = text(texts_.records_select_video());
    ui_->walk([&](Gtk::Widget& w) {
      auto* tick = dynamic_cast<Gtk::ToggleButton*>(&w);
      // The accessible name starts with the label and goes on per video, hence the prefix match.
      // Unmapped widgets are left out, which lets ticks() become empty once the grid is left.
      if (tick && w.get_mapped() && std::string(w.get_accessible()->get_name()).starts_with(prefix))
        found.push_back(tick);
    });
    return found;
  }
  std::vector<Gtk::Button*> videoSquares() {
    std::vector<Gtk::Button*> found;
    const auto prefix = text(texts_.records_play_video());
    ui_->walk([&](Gtk::Widget& w) {
      // A toggle button is a Gtk::Button too, so the cast alone would also accept the tick boxes;
      // the play prefix is what tells the squares apart.
      auto* square = dynamic_cast<Gtk::Button*>(&w);
      if (square && w.get_mapped() && std::string(w.get_accessible()->get_name()).starts_with(prefix))
        found.push_back(square);
    });
    return found;
  }
  Gtk::ScrolledWindow* videoScroller() {
    Gtk::ScrolledWindow* found = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(&w);
      if (scroller && w.get_mapped()) found = scroller;  // the innermost: the videos'
    });
    return found;
  }
  VideoPlayerView* player() {
    VideoPlayerView* found = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      if (auto* view = dynamic_cast<VideoPlayerView*>(&w); view && w.get_mapped()) found = view;
    });
    return found;
  }
  // Without a player this reads as idle, so a wait for playing or failed simply polls on until the
  // view appears.
  PlaybackState state() { return player() ? player()->status().value()->state : PlaybackState::idle; }
  // -1 stands for no player and meets none of the waits: it is not above 0.2, and its distance
  // from 1.5 is 2.5, far beyond the tolerance of 0.05.
  double position() { return player() ? player()->status().value()->position : -1; }
  void pressTop(const std::string& name) {
    Gtk::Button* top = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      auto* button = dynamic_cast<Gtk::Button*>(&w);
      // Later matches replace earlier ones, so the button visited last is pressed. That matters
      // for names such as close or back, which several open layers can show at once.
      if (button && w.get_mapped() && w.get_accessible()->get_name() == name) top = button;
    });
    ASSERT_NE(top, nullptr) << "no button " << name;
    top->clicked();
  }
  // The sandbox's log lines whose path ends with `path` (or holds it, with `anywhere`).
  std::vector<nlohmann::json> requests(const std::string& path, bool anywhere = false) {
    // The log is read from its start each time, so counts add up over the whole test: a second
    // page request gives a size of 2, not 1.
    std::vector<nlohmann::json> found;
    std::ifstream log(sandbox_.requestLogPath());
    for (std::string line; std::getline(log, line);) {
      // Parsing without exceptions turns a half-written last line into a discarded value, which is
      // skipped here and read whole at the next poll.
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_object()) continue;
      const auto at = entry.value("path", "");
      // Matching the end keeps related calls apart: "/subject/video" does not match
      // "/subject/video/all" or "/subject/video/count".
      if (anywhere ? at.find(path) != std::string::npos : at.ends_with(path)) found.push_back(entry);
    }
    return found;
  }
  // Share of the video area's pixels that are not (nearly) black, read back from the screen.
  double litShare() {
    Gtk::GLArea* area = nullptr;
    ui_->walk([&](Gtk::Widget& w) {
      if (auto* gl = dynamic_cast<Gtk::GLArea*>(&w); gl && w.get_mapped()) area = gl;
    });
    if (!area) return 0;
    int x = 0;
    int y = 0;
    // The pixels are read from the toplevel's window, so the area's corner has to be expressed in
    // that window's coordinates.
    area->translate_coordinates(*area->get_toplevel(), 0, 0, x, y);
    // Waits until the display server has handled the drawing sent so far; without it the read
    // could return an older picture.
    gdk_display_sync(gdk_display_get_default());
    auto pixels = Gdk::Pixbuf::create(area->get_toplevel()->get_window(), x, y, area->get_allocated_width(),
                                      area->get_allocated_height());
    if (!pixels) return 0;
    const auto* data = pixels->get_pixels();
    long lit = 0;
    for (int row = 0; row < pixels->get_height(); ++row) {
      for (int col = 0; col < pixels->get_width(); ++col) {
        // Rows can be padded, so the step from row to row is the rowstride and not width times
        // channels.
        const auto* p = data + row * pixels->get_rowstride() + col * pixels->get_n_channels();
        // A pixel counts as lit when its three colours add up to more than 60: 20, 20, 20 is still
        // dark, 21, 20, 20 is lit.
        lit += (p[0] + p[1] + p[2]) > 60;
      }
    }
    return static_cast<double>(lit) / (pixels->get_width() * pixels->get_height());
  }

  Configuration saved_;
  plugin_api::Channels channels_;
};

TEST_F(RecordsScreens, ListPagesByTwentyAndLoadsMoreAtTheEnd) {
  spawn(showRecordsDialog());
  ASSERT_TRUE(runUntil([&] { return ui_->named<Gtk::Button>("Ben") != nullptr; }, 15s));
  EXPECT_TRUE(ui_->showsText(formatStringWithOneArgument(text(texts_.videos_count()), "25")));
  ui_->screenshot("records_babies");
  press("Ada");
  ASSERT_TRUE(runUntil([&] { return ticks().size() == 20; }, 15s));
  EXPECT_TRUE(ui_->showsText("Ada")) << "the baby's name is the title";
  ui_->screenshot("records_videos");
  const auto first = requests("/subject/video/all");
  // Exactly one request proves that the second page is not fetched before the user scrolls to the
  // end.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["query"]["page"], "0");

  auto adjustment = videoScroller()->get_vadjustment();
  // The highest value an adjustment can take is upper minus page size. It is worked out again
  // further down because upper grows when five more videos arrive.
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(runUntil([&] { return ticks().size() == 25; }, 15s)) << "the next page comes at the end";
  const auto pages = requests("/subject/video/all");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1]["query"]["page"], "1");
  // An adjustment signals only real changes, so the bar goes to the top first; setting the bottom
  // value again might otherwise trigger nothing and the check would prove nothing.
  adjustment->set_value(0);
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());
  // Lets the main loop run dry, so that a wrongly started third request would have its chance to
  // begin before the log is counted.
  EXPECT_TRUE(runUntil([] { return !g_main_context_pending(nullptr); }, 5s));
  EXPECT_EQ(requests("/subject/video/all").size(), 2u) << "all 25 are there: nothing more to load";

  pressTop(text(texts_.general_back()));
  ASSERT_TRUE(runUntil([&] { return ticks().empty() && ui_->named<Gtk::Button>("Ben"); }, 10s)) << "back to the babies";
  pressTop(text(texts_.general_back()));
  EXPECT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 0; }, 10s)) << "back again closes";
}

TEST_F(RecordsScreens, SelectedVideosAreDeletedAfterTheConfirmation) {
  openBaby("Ada");
  auto* remove = ui_->named<IconButton>(text(texts_.records_delete()));
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(remove->isActive()) << "nothing selected yet";
  std::vector<std::string> chosen;
  // The gaps between the indexes show that the chosen videos are deleted and not just the first
  // three.
  for (int i : {1, 3, 4}) {
    ticks()[i]->clicked();
    chosen.push_back(ticks()[i]->get_accessible()->get_name());
  }
  EXPECT_TRUE(remove->isActive());
  remove->clicked();
  const auto question = formatStringWithOneArgument(text(texts_.records_delete_message()), "3");
  ASSERT_TRUE(runUntil([&] { return ui_->showsText(question); }, 5s));
  ui_->screenshot("records_delete_question");
  press(text(texts_.yes_button_title()));
  ASSERT_TRUE(runUntil([&] { return requests("/subject/video").size() == 1; }, 10s));
  // Either sign of a refreshed count will do: the label with 25 - 3 = 22, or a second request for
  // the counts.
  ASSERT_TRUE(runUntil(
      [&] {
        return ui_->showsText(formatStringWithOneArgument(text(texts_.videos_count()), "22")) ||
               requests("/subject/video/count").size() >= 2;
      },
      10s));
  // The first page is full again, as 22 videos are left, and place 1, ticked before, now holds an
  // unticked box.
  ASSERT_TRUE(runUntil([&] { return ticks().size() == 20 && !ticks()[1]->get_active(); }, 10s));
  const auto state = nlohmann::json::parse(std::ifstream(sandbox_.statePath()));
  EXPECT_EQ(state["videos"].size(), 24u) << "Ada's 22 and Ben's 2";
  for (auto* tick : ticks()) EXPECT_FALSE(tick->get_active()) << "the selection is cleared";
  EXPECT_FALSE(remove->isActive());
}

TEST_F(RecordsScreens, SharingPutsTheAddressesOnTheClipboard) {
  openBaby("Ada");
  ticks()[2]->clicked();
  ticks()[0]->clicked();
  pressTop(text(texts_.records_share()));
  std::string copied;
  ASSERT_TRUE(runUntil(
      [&] {
        copied = Gtk::Clipboard::get()->wait_for_text();
        return !copied.empty();
      },
      5s));
  const auto addresses = std::string(copied);
  // Two addresses joined by ", " hold exactly one comma; the next two checks make sure that both
  // parts are media addresses of this sandbox.
  EXPECT_EQ(std::count(addresses.begin(), addresses.end(), ','), 1);
  EXPECT_TRUE(addresses.starts_with(sandbox_.baseUrl() + "media/")) << addresses;
  EXPECT_NE(addresses.find(", " + sandbox_.baseUrl() + "media/"), std::string::npos) << addresses;
  EXPECT_TRUE(ui_->showsText(text(texts_.records_share_copied())));
  ui_->screenshot("records_shared");
}

TEST_F(RecordsScreens, ARecordPlaysSeeksPausesAndClosesCleanly) {
  openBaby("Ada");
  videoSquares()[0]->clicked();
  ASSERT_TRUE(runUntil([&] { return state() == PlaybackState::playing; }, 20s))
      << "error: " << (player() ? player()->status().value()->error : "no player");
  // The position shows that the clock runs, the frame count that pictures really reach the widget;
  // one can advance without the other.
  ASSERT_TRUE(runUntil([&] { return position() > 0.2 && player()->framesDrawn() > 3; }, 20s)) << "it plays";
  EXPECT_GT(litShare(), 0.3) << "the drawn picture is the recording, not black";
  ui_->screenshot("records_player");
  const auto media = requests("/media/", true);
  ASSERT_FALSE(media.empty());
  // The header may be logged in either spelling, so the lower-case one is the fallback. If both
  // are absent the comparison fails against an empty string.
  EXPECT_EQ(media.back()["headers"].value("Authorization", media.back()["headers"].value("authorization", "")),
            "Bearer " + *store_->getString("accessToken"));

  // A weak reference does not keep the context alive and turns null when it is destroyed, which is
  // what the wait after closing looks for.
  GWeakRef glContext;
  Gtk::GLArea* area = nullptr;
  ui_->walk([&](Gtk::Widget& w) {
    if (auto* gl = dynamic_cast<Gtk::GLArea*>(&w)) area = gl;
  });
  ASSERT_NE(area, nullptr);
  g_weak_ref_init(&glContext, gtk_gl_area_get_context(area->gobj()));

  pressTop(text(texts_.video_pause()));
  ASSERT_TRUE(runUntil([&] { return state() == PlaybackState::paused; }, 10s));
  Gtk::Scale* seekBar = ui_->named<Gtk::Scale>(text(texts_.video_position()));
  ASSERT_NE(seekBar, nullptr);
  gboolean handled = FALSE;  // as a drag of the bar ends
  // The value travels through C varargs and is read back as a double, so it must be written 1.5 or
  // 2.0, never as a plain integer.
  g_signal_emit_by_name(seekBar->gobj(), "change-value", GTK_SCROLL_JUMP, 1.5, &handled);
  ASSERT_TRUE(runUntil([&] { return std::abs(position() - 1.5) < 0.05; }, 10s)) << position();
  EXPECT_EQ(state(), PlaybackState::paused) << "a seek keeps the pause";
  pressTop(text(texts_.video_play()));
  // 1.6 lies beyond the 1.55 that the seek's tolerance allows, so reaching it proves that playback
  // went on.
  ASSERT_TRUE(runUntil([&] { return position() > 1.6; }, 10s));

  pressTop(text(texts_.keyboard_toolbar_close()));
  ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 1; }, 10s));
  EXPECT_TRUE(runUntil(
      [&] {
        // g_weak_ref_get hands out a strong reference. It is dropped at once, as the poll itself
        // would otherwise keep the context alive.
        GObject* context = static_cast<GObject*>(g_weak_ref_get(&glContext));
        if (context) g_object_unref(context);
        return context == nullptr;
      },
      10s))
      << "the GL context is gone";
  g_weak_ref_clear(&glContext);

  // A second playback: the process-wide threads of the GL driver and the desktop libraries are
  // there now; whatever the player starts ends with it.
  const auto before = threads();
  videoSquares()[1]->clicked();
  // Waiting for drawn frames makes sure the player's threads are running before they are counted.
  ASSERT_TRUE(runUntil([&] { return player() && player()->framesDrawn() > 3; }, 20s));
  EXPECT_GT(threads().size(), before.size()) << "the player runs threads of its own";
  pressTop(text(texts_.keyboard_toolbar_close()));
  ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 1; }, 10s));
  std::vector<std::string> left;
  EXPECT_TRUE(runUntil(
      [&] {
        // Starting over at each poll leaves only the threads of the last look in the failure
        // message.
        left.clear();
        for (const auto& [id, name] : threads())
          if (!before.contains(id)) left.push_back(name);
        return left.empty();
      },
      10s))
      << "threads left: " << testing::PrintToString(left);
}

TEST_F(RecordsScreens, AMissingOrBrokenFileShowsTheError) {
  openBaby("Ben");
  ASSERT_EQ(videoSquares().size(), 2u);
  // The missing file comes first, then the broken one. The second round also shows that a failed
  // player closes properly and that the grid stays usable.
  for (int i : {0, 1}) {
    videoSquares()[i]->clicked();
    ASSERT_TRUE(runUntil([&] { return state() == PlaybackState::failed; }, 30s)) << "video " << i;
    EXPECT_TRUE(ui_->showsText(text(texts_.video_play_error())));
    ui_->screenshot("records_player_error_" + std::to_string(i));
    pressTop(text(texts_.keyboard_toolbar_close()));
    ASSERT_TRUE(runUntil([] { return DialogHost::instance().openCount() == 1; }, 10s));
  }
}

TEST_F(RecordsScreens, OpensOneVideoByItsId) {
  const auto counts = runTask(get<SubjectsRepository>()->getVideoCounts()).value();
  const auto ada =
      std::find_if(counts.begin(), counts.end(), [](const auto& c) { return c.subjectResponseDto.name == "Ada"; });
  ASSERT_NE(ada, counts.end());
  // at() throws if Ada has fewer than four videos, where an index would read past the end.
  spawn(showRecordsDialog(ada->subjectResponseDto.uuid, ada->videoUuids.at(3)));
  ASSERT_TRUE(runUntil([&] { return state() == PlaybackState::playing; }, 20s));
  EXPECT_EQ(DialogHost::instance().openCount(), 2u) << "the player over the records";
  EXPECT_EQ(requests("/video/" + ada->videoUuids.at(3)).size(), 1u);
}

}  // namespace
}  // namespace quilo::test
