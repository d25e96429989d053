/*
 * Plays videos through libmpv behind the MediaPlayer interface. create sets the options,
 * initializes the core and observes its properties; later calls act on the handle directly. libmpv
 * reports back from its own threads through onWakeup, which only queues drain on the main loop.
 * drain turns the events into flags and figures, and notify derives one state from them for the
 * listener. With callers on the main loop too, the status needs no lock; only the Wakeup struct is
 * shared with mpv's threads.
 */
#include "plugins/media_player/mpv/mpv_player.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <mpv/client.h>

#include <atomic>
#include <clocale>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/base/glib_source.h"
#include "app/base/gobject_ptr.h"

namespace media_player {
namespace {

using plugin_api::PlaybackState;
using plugin_api::PlayerOptions;
using plugin_api::PlayerStatus;

// Debian's bundle of the system's trusted authorities.
constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

struct MpvDestroy {
  void operator()(mpv_handle* handle) const { mpv_terminate_destroy(handle); }
};
using MpvHandle = std::unique_ptr<mpv_handle, MpvDestroy>;

using GCharPtr = quilo::GMallocPtr<gchar>;

// A file that cannot be opened yields an empty text, not an error.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The player's TLS trust: the system store plus the extra authority, in a private file (the
// network layer takes one bundle). Removed with the player.
class CaBundle {
 public:
  explicit CaBundle(const std::string& extraCaFile) {
    // path_ stays empty here and when no directory can be made; start then leaves tls-ca-file
    // unset.
    if (extraCaFile.empty()) return;
    dir_.reset(g_dir_make_tmp("quilo-player-XXXXXX", nullptr));
    if (!dir_) return;
    path_ = std::string(dir_.get()) + "/ca.pem";
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    // The line break keeps the extra certificate's first line apart from the system bundle's last
    // one.
    out << readFile(kSystemCaBundle) << '\n' << readFile(extraCaFile);
  }
  ~CaBundle() {
    // The file goes first because g_rmdir removes only empty directories.
    if (!path_.empty()) g_remove(path_.c_str());
    if (dir_) g_rmdir(dir_.get());
  }
  CaBundle(const CaBundle&) = delete;
  CaBundle& operator=(const CaBundle&) = delete;
  const std::string& path() const { return path_; }

 private:
  GCharPtr dir_;
  std::string path_;
};

// Ids given to mpv_observe_property; they come back as reply_userdata, and property switches on
// them.
enum Observed : uint64_t { kPause = 1, kTimePos, kDuration, kVolume, kEofReached };

class MpvVideoPlayer : public plugin_api::VideoPlayer, public std::enable_shared_from_this<MpvVideoPlayer> {
 public:
  static std::shared_ptr<MpvVideoPlayer> create(const PlayerOptions& options) {
    // start runs after construction because weak_from_this yields nothing until a shared_ptr owns
    // the object.
    auto player = std::shared_ptr<MpvVideoPlayer>(new MpvVideoPlayer(options));
    // The caller still gets a player; no listener is set yet, so the failure shows in status().
    if (!player->start(options)) player->fail("the media library could not start");
    return player;
  }

  ~MpvVideoPlayer() override {
    // wakeup_ is declared after handle_ and so destroyed before it. Without this, mpv could call
    // back into the dead struct while shutting down.
    if (handle_) mpv_set_wakeup_callback(handle_.get(), nullptr, nullptr);
  }

  void open(const std::string& url) override {
    // Addresses come from the backend: only verified HTTPS, never local files or other schemes.
    if (!g_str_has_prefix(url.c_str(), "https://")) return fail("refused address");
    if (!handle_) return;
    opened_ = true;
    // Forgets the previous video's outcome, so notify reports loading until the file-loaded event.
    loaded_ = failed_ = ended_ = false;
    const char* command[] = {"loadfile", url.c_str(), nullptr};
    // An error here concerns the command itself; loading goes on in the background and fails
    // through MPV_EVENT_END_FILE.
    if (int error = mpv_command(handle_.get(), command); error < 0) return fail(mpv_error_string(error));
    notify();
  }
  void play() override {
    if (!handle_) return;
    // keep-open holds an ended video paused on its last picture, so replaying needs the seek
    // before unpausing.
    if (status_.state == PlaybackState::ended) seek(0);
    setFlag("pause", false);
  }
  void pause() override {
    if (handle_) setFlag("pause", true);
  }
  void seek(double seconds) override {
    // A seek before the file has loaded is dropped, not remembered.
    if (!handle_ || !loaded_) return;
    // 12.5 becomes "12.500000"; the decimal point depends on the numeric locale that initialize
    // sets.
    const std::string target = std::to_string(seconds);
    const char* command[] = {"seek", target.c_str(), "absolute+exact", nullptr};
    mpv_command(handle_.get(), command);
  }
  void setVolume(double percent) override {
    if (handle_) mpv_set_property(handle_.get(), "volume", MPV_FORMAT_DOUBLE, &percent);
  }
  PlayerStatus status() const override { return status_; }
  void setListener(std::function<void(const PlayerStatus&)> listener) override { listener_ = std::move(listener); }
  void* nativeHandle() const override { return handle_.get(); }

 private:
  explicit MpvVideoPlayer(const PlayerOptions& options) : caBundle_(options.extraCaFile) {}

  bool start(const PlayerOptions& options) {
    handle_.reset(mpv_create());
    if (!handle_) return false;
    auto* h = handle_.get();
    // Set before mpv_initialize, which would otherwise already have read the user's configuration
    // and scripts. "idle" keeps the core running without a file, and "libmpv" leaves drawing to
    // whoever renders through nativeHandle.
    for (auto [name, value] : {std::pair{"vo", "libmpv"},
                               {"hwdec", "auto-safe"},
                               {"keep-open", "yes"},
                               {"idle", "yes"},
                               {"config", "no"},
                               {"load-scripts", "no"},
                               {"ytdl", "no"},
                               {"input-default-bindings", "no"},
                               {"input-vo-keyboard", "no"},
                               {"osc", "no"},
                               {"terminal", "no"},
                               {"load-stats-overlay", "no"},
                               {"load-osd-console", "no"},
                               {"load-auto-profiles", "no"},
                               {"tls-verify", "yes"},
                               {"network-timeout", "15"},
                               {"audio-client-name", "Quilo Lite"}}) {
      mpv_set_option_string(h, name, value);
    }
    if (!caBundle_.path().empty()) mpv_set_option_string(h, "tls-ca-file", caBundle_.path().c_str());
    setHeaders(options.headers);
    if (mpv_initialize(h) < 0) return false;
    mpv_observe_property(h, kPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(h, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kVolume, "volume", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    // Filled in before the callback is installed, since an mpv thread may read it from then on.
    wakeup_.target = weak_from_this();
    mpv_set_wakeup_callback(h, &MpvVideoPlayer::onWakeup, &wakeup_);
    return true;
  }

  void setHeaders(const std::map<std::string, std::string>& headers) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers) {
      // A line break would start another header of the caller's choosing.
      if ((name + value).find_first_of("\r\n") != std::string::npos) continue;
      lines.push_back(name + ": " + value);
    }
    // Pointers are taken only once `lines` is complete, as its growth could move the strings. An
    // array is passed because a single string would be split at commas, breaking a header value
    // such as "a,b".
    std::vector<mpv_node> items(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      items[i].format = MPV_FORMAT_STRING;
      items[i].u.string = lines[i].data();
    }
    mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    mpv_set_option(handle_.get(), "http-header-fields", MPV_FORMAT_NODE, &node);
  }

  void setFlag(const char* name, bool value) {
    int flag = value ? 1 : 0;
    mpv_set_property(handle_.get(), name, MPV_FORMAT_FLAG, &flag);
  }

  // From an mpv thread: have the main loop drain the events, once per burst. Touches no strong
  // reference, so the player is never released on an mpv thread.
  static void onWakeup(void* data) {
    auto* wakeup = static_cast<Wakeup*>(data);
    if (wakeup->queued.exchange(true)) return;
    // Always queued: g_main_context_invoke would run it right here when the loop is idle.
    quilo::invokeLater("the media player's events", [target = wakeup->target] {
      // The locked pointer keeps the player alive through drain, even if the listener lets go of
      // it.
      if (auto player = target.lock()) player->drain();
    });
  }

  void drain() {
    // Cleared before reading: an event arriving during the loop then queues another drain.
    // Clearing afterwards could lose its wakeup.
    wakeup_.queued = false;
    bool changed = false;
    while (handle_) {
      mpv_event* event = mpv_wait_event(handle_.get(), 0);
      if (event->event_id == MPV_EVENT_NONE) break;
      // handle stands first, because `changed ||` would short-circuit and skip later events.
      changed = handle(*event) || changed;
    }
    if (changed) notify();
  }

  bool handle(const mpv_event& event) {
    switch (event.event_id) {
      case MPV_EVENT_FILE_LOADED: loaded_ = true; return true;
      case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        if (end->reason == MPV_END_FILE_REASON_ERROR) fail(mpv_error_string(end->error));
        return true;
      }
      case MPV_EVENT_PROPERTY_CHANGE:
        return property(*static_cast<const mpv_event_property*>(event.data), event.reply_userdata);
      default: return false;
    }
  }

  bool property(const mpv_event_property& p, uint64_t id) {
    // A property without a value, such as the position with no file, reads as false or 0; the
    // volume keeps its last figure.
    const bool has = p.format != MPV_FORMAT_NONE && p.data;
    switch (id) {
      case kPause: paused_ = has && *static_cast<int*>(p.data); break;
      case kEofReached: ended_ = has && *static_cast<int*>(p.data); break;
      case kTimePos: status_.position = has ? *static_cast<double*>(p.data) : 0; break;
      case kDuration: status_.duration = has ? *static_cast<double*>(p.data) : 0; break;
      case kVolume: status_.volume = has ? *static_cast<double*>(p.data) : status_.volume; break;
      default: return false;
    }
    return true;
  }

  void fail(const std::string& error) {
    failed_ = true;
    status_.error = error;
    notify();
  }

  void notify() {
    // The order decides: a video held at its end is both ended and paused, and reports ended.
    if (failed_)
      status_.state = PlaybackState::failed;
    else if (!opened_)
      status_.state = PlaybackState::idle;
    else if (!loaded_)
      status_.state = PlaybackState::loading;
    else if (ended_)
      status_.state = PlaybackState::ended;
    else
      status_.state = paused_ ? PlaybackState::paused : PlaybackState::playing;
    if (listener_) listener_(status_);
  }

  // Declared before handle_, so the certificate file is removed only after the player is gone.
  CaBundle caBundle_;
  MpvHandle handle_;
  struct Wakeup {
    std::weak_ptr<MpvVideoPlayer> target;
    std::atomic<bool> queued{false};
  } wakeup_;
  PlayerStatus status_;
  bool opened_ = false;
  bool loaded_ = false;
  bool paused_ = false;
  bool ended_ = false;
  bool failed_ = false;
  std::function<void(const PlayerStatus&)> listener_;
};

class MpvMediaPlayer : public plugin_api::MediaPlayer {
 public:
  std::string backendVersion() const override {
    // The major version is in the upper 16 bits: 0x20001 gives "libmpv 2.1".
    const auto version = mpv_client_api_version();
    return "libmpv " + std::to_string(version >> 16) + "." + std::to_string(version & 0xffff);
  }
  bool initialize() override {
    // The library parses and prints numbers with the C locale only.
    std::setlocale(LC_NUMERIC, "C");
    // Only the major version must match the headers; minor versions may differ.
    return (mpv_client_api_version() >> 16) == MPV_CLIENT_API_VERSION >> 16;
  }
  std::shared_ptr<plugin_api::VideoPlayer> createPlayer(const PlayerOptions& options) override {
    return MpvVideoPlayer::create(options);
  }
};

}  // namespace

std::shared_ptr<plugin_api::MediaPlayer> makeMpvMediaPlayer() { return std::make_shared<MpvMediaPlayer>(); }

}  // namespace media_player
