/*
 * Starts the local servers and the real program as child processes, then finds and operates the
 * program's controls over the accessibility bus while the main loop runs. Journey::begin comes
 * first, because it creates the folders, the stack and the program that the other steps use. The
 * waiting steps poll until a deadline, and a missed one ends in fail(), which saves what was on
 * screen and throws. TearDown stops the program, copies its profile and the run's secrets for the
 * audit while the stack still exists, and then deletes the profile.
 */
#include "journeys/journey.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "localization/localizations.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

namespace quilo::test {
namespace {

constexpr const char* kApplication = "quilo_lite";

struct StrvFree {
  void operator()(char** strings) const { g_strfreev(strings); }
};
using GStrvPtr = std::unique_ptr<char*, StrvFree>;

// A file that cannot be opened reads as an empty string, so callers cannot tell missing from
// empty.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The port of the backend address the program was built with ("https://localhost:18543/").
int builtBackendPort() {
  const std::string url = QUILO_BASE_URL;
  // The last colon is the one before the port, not the one after the scheme; stoi then stops at
  // the slash, so ":18543/" gives 18543.
  const auto colon = url.rfind(':');
  return std::stoi(url.substr(colon + 1));
}

std::filesystem::path builtCaDir() { return std::filesystem::path(QUILO_EXTRA_CA_FILE).parent_path(); }

// Unreadable or incomplete JSON comes back as a discarded value, not an exception, so callers must
// check is_object() before reading keys.
nlohmann::json sandboxState(const SandboxBackend& sandbox) {
  return nlohmann::json::parse(readFile(sandbox.statePath()), nullptr, false);
}

// Runs the main loop until `done`, asking the bus at most every 150 ms: a walk of the tree is
// many round trips.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  // Zero lets the very first call through without waiting.
  gint64 next = 0;
  return runUntil(
      [&] {
        const gint64 now = g_get_monotonic_time();
        if (now < next) return false;
        // The interval counts from before done() runs, so a check that takes 200 ms may be
        // followed by the next one at once.
        next = now + 150 * 1000;
        return done();
      },
      deadline);
}

GObjectPtr<GdkPixbuf> grabScreen(const AtspiRect& rect) {
  GdkWindow* root = gdk_get_default_root_window();
  // An empty rectangle stands for the whole screen; shot() and fail() pass {} for that.
  if (rect.width <= 0 || rect.height <= 0)
    return adopt(gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
  return adopt(gdk_pixbuf_get_from_window(root, rect.x, rect.y, rect.width, rect.height));
}

// Share of bytes that differ between two grabs of the same rectangle.
double difference(GdkPixbuf* a, GdkPixbuf* b) {
  const gsize size = gdk_pixbuf_get_byte_length(a);
  // Grabs of different sizes cannot be compared byte by byte and count as fully changed.
  if (size != gdk_pixbuf_get_byte_length(b) || size == 0) return 1.0;
  const guint8* pa = gdk_pixbuf_read_pixels(a);
  const guint8* pb = gdk_pixbuf_read_pixels(b);
  gsize changed = 0;
  // A byte counts only when it moves by more than 24 of 255: 100 to 130 does, 100 to 120 does not.
  // Subtracting the smaller from the larger keeps the result positive.
  for (gsize i = 0; i < size; ++i) changed += (pa[i] > pb[i] ? pa[i] - pb[i] : pb[i] - pa[i]) > 24;
  return static_cast<double>(changed) / static_cast<double>(size);
}

// The picture inside `rect` changes within `deadline`: grabs only, no walk of the tree.
bool pictureMoves(const AtspiRect& rect, std::chrono::milliseconds deadline) {
  // Every later grab is compared with this first one, not with its predecessor, so slow changes
  // add up. If this grab fails, the result is false once the deadline passes.
  auto first = grabScreen(rect);
  return pollUntil(
      [&] {
        auto now = grabScreen(rect);
        // Half a percent of the bytes must change: at 320x240 with three bytes a pixel, more than
        // 1152 of 230400.
        return first && now && difference(first.get(), now.get()) > 0.005;
      },
      deadline);
}

// Depth-first, two spaces of indent per level. A child that is not showing is left out together
// with everything below it.
std::string dumpTree(const Accessible& node, int depth = 0) {
  std::string out = std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.describe() + "\n";
  for (auto& child : node.children())
    if (child.showing()) out += dumpTree(child, depth + 1);
  return out;
}

// A control on a scrollable page but out of view (a longer text in another language pushes it
// down) is scrolled to, as a person scrolls to find it.
void revealScrolled(const Accessible& application, const std::string& role, const std::string& name) {
  // Scrolls the first pane that holds the target and stops there. Nothing is returned: await()
  // looks for the control again on its next poll.
  for (auto& pane : application.showingDescendants()) {
    if (pane.role() != "scroll pane") continue;
    if (auto target = pane.findVisible(role, name)) {
      pane.scrollTo(*target);
      return;
    }
  }
}

}  // namespace

// ---- LocalStack ----

LocalStack::LocalStack(const std::string& seedFile) : broker_(builtCaDir().string()) {
  // The broker and the relay are members declared before the sandbox, so they already exist here
  // to supply its connection options, and they outlive it on destruction.
  auto args = commandLine({broker_.clientOptions(),
                           {"--stun", relay_.stunUrl(), "--turn", relay_.turnUrl(), "--turn-user", relay_.user(),
                            "--turn-password", relay_.password()}});
  if (!seedFile.empty()) args.insert(args.end(), {"--seed", seedFile});
  // The port and the certificate folder are taken from the program's build settings, so the
  // backend listens where the program will look for it.
  sandbox_ = std::make_unique<SandboxBackend>(args, SandboxListener{builtBackendPort(), builtCaDir().string()});
}

std::unique_ptr<ChildProcess> LocalStack::startChild(const std::vector<std::string>& options) const {
  auto argv = commandLine({{QUILO_CHILD_UNIT_SIM},
                           broker_.childOptions(),
                           {"--turn", relay_.turnUrl(), "--turn-user", relay_.user(), "--turn-password",
                            relay_.password(), "--width", "320", "--height", "240", "--fps", "10"}});
  argv.insert(argv.end(), options.begin(), options.end());
  return std::make_unique<ChildProcess>(argv);
}

// Reads the tokens from the sandbox's current state, so it must run while the stack exists. A
// missing token reads as "" and is dropped, like any token under eight characters.
std::vector<std::string> LocalStack::secrets() const {
  std::vector<std::string> out = {MosquittoBroker::kPassword, relay_.password()};
  const auto state = sandboxState(*sandbox_);
  if (state.is_object())
    for (const auto& session : state.value("sessions", nlohmann::json::array()))
      for (const char* key : {"accessToken", "refreshToken"})
        if (session.value(key, "").size() >= 8) out.push_back(session.value(key, ""));
  return out;
}

std::string LocalStack::groupOf(const std::string& email) const {
  const auto state = sandboxState(*sandbox_);
  if (state.is_object())
    for (const auto& user : state.value("users", nlohmann::json::array()))
      if (user.value("email", "") == email) return user.value("groupUUID", "");
  return {};
}

// Both the group and the name must match; the first such device wins. An unreadable state and an
// unknown device both give an empty string.
std::string LocalStack::deviceId(const std::string& group, const std::string& name) const {
  const auto state = sandboxState(*sandbox_);
  if (state.is_object())
    for (const auto& device : state.value("devices", nlohmann::json::array()))
      if (device.value("groupUUID", "") == group && device.value("name", "") == name) return device.value("uuid", "");
  return {};
}

// ---- Program ----

Program::Program(std::filesystem::path profile, std::string language)
    : profile_(std::move(profile)), log_(profile_ / "program.log"), language_(std::move(language)) {}

Program::~Program() { stop(); }

void Program::start() {
  // A second call while running does nothing. After stop() the pid is 0 again, so the same profile
  // can be started anew.
  if (pid_) return;
  GStrvPtr env(g_get_environ());
  // g_environ_setenv may reallocate the array and returns the one to use from then on, so the
  // smart pointer must let go during the edits and takes the final array back below.
  char** envp = env.release();
  const auto set = [&](const char* key, const std::string& value) {
    envp = g_environ_setenv(envp, key, value.c_str(), TRUE);
  };
  set("XDG_DATA_HOME", (profile_ / "data").string());
  set("XDG_CONFIG_HOME", (profile_ / "config").string());
  set("XDG_CACHE_HOME", (profile_ / "cache").string());
  set("LANGUAGE", language_);
  set("GSETTINGS_BACKEND", "memory");
  // The session has no sound server or camera: the station's own fallback, a tone and a
  // pattern, is what talking back sends.
  set("QUILO_WEBRTC_TEST_SOURCES", "1");
  // GTK leaves out its accessibility bridge when this variable is set; inherited from the caller,
  // it would keep the program off the bus.
  envp = g_environ_unsetenv(envp, "NO_AT_BRIDGE");
  env.reset(envp);

  // Another build's program may stand in while this one builds.
  const char* other = g_getenv("QUILO_JOURNEY_PROGRAM");
  std::string exe = other && *other ? other : QUILO_BUNDLE_DIR "/quilo_lite";
  char* argv[] = {exe.data(), nullptr};
  // Appending keeps the output of an earlier start when a journey restarts the program.
  // Close-on-exec keeps this descriptor itself out of the child, which gets it only as stdout and
  // stderr.
  const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  GError* error = nullptr;
  // Without DO_NOT_REAP_CHILD GLib would detach the child, and the waitpid calls in stop() could
  // not collect it.
  const bool spawned = g_spawn_async_with_fds(nullptr, argv, env.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                              &pid_, -1, out, out, &error);
  // The child holds its own copies, so this one is closed whether or not the start worked.
  close(out);
  GErrorPtr failure(error);
  if (!spawned) throw std::runtime_error("cannot start the program: " + std::string(failure->message));
}

void Program::stop() {
  if (!pid_) return;
  kill(pid_, SIGTERM);
  // A pidfd becomes readable when the process exits, so the poll below ends at once on a quick
  // exit and after five seconds at the latest. The child is not reaped yet, so its pid cannot have
  // been reused.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 5000);
    close(fd);
  }
  int status = 0;
  // Zero means the child is still running after SIGTERM: it is killed and then waited for, so no
  // zombie remains.
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  g_spawn_close_pid(pid_);
  pid_ = 0;
}

std::string Program::log() const { return readFile(log_); }

// ---- Journey ----

void Journey::begin(const std::string& name, const std::string& language, const std::string& seed) {
  // The same language goes to the program below, so the texts a test looks up are those the
  // program shows.
  texts_ = &lookupAppLocalizations(language);
  name_ = name;
  seed_ = seed;
  shots_ = std::filesystem::path(QUILO_SCREENSHOT_DIR) / ("journey_" + name);
  std::error_code ec;
  std::filesystem::remove_all(shots_, ec);
  std::filesystem::create_directories(shots_);
  profile_ = quilo::test::makeTempDir("quilo-journey-profile").string();
  std::string seedFile;
  if (!seed.empty()) {
    seedFile = (profile_ / "seed.json").string();
    // The unnamed stream closes at the end of this statement, so the seed is fully written before
    // the stack reads it.
    std::ofstream(seedFile) << seed;
  }
  stack_ = std::make_unique<LocalStack>(seedFile);
  program_ = std::make_unique<Program>(profile_, language);
  program_->start();
}

void Journey::TearDown() {
  // EXPECT failures do not pass through fail(), so the log is saved here for them as well.
  if (HasFailure() && program_) {
    std::filesystem::copy_file(program_->logPath(), shots_ / "program.log",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // The program must have exited before its files are copied, or the audit could get them half
  // written.
  program_.reset();
  if (stack_ && !profile_.empty()) leaveForAudit();
  stack_.reset();
  std::error_code ec;
  if (!profile_.empty()) std::filesystem::remove_all(profile_, ec);
}

void Journey::leaveForAudit() {
  namespace fs = std::filesystem;
  const fs::path audit = fs::path(QUILO_AUDIT_DIR) / ("journey_" + name_);
  std::error_code ec;
  fs::remove_all(audit, ec);
  fs::create_directories(audit, ec);
  for (const char* part : {"config/quilo_lite", "data/quilo_lite", "program.log"}) {
    // A journey that ended early may not have created every part.
    if (!fs::exists(profile_ / part)) continue;
    fs::create_directories((audit / part).parent_path(), ec);
    fs::copy(profile_ / part, audit / part,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::create_symlinks,
             ec);
  }
  // The list joins the stack's secrets, the typed passwords and the seeded ones. Duplicates stay:
  // a seeded password that was also typed is written twice.
  auto secrets = stack_->secrets();
  secrets.insert(secrets.end(), typedPasswords_.begin(), typedPasswords_.end());
  const auto seed = nlohmann::json::parse(seed_.empty() ? "{}" : seed_, nullptr, false);
  if (seed.is_object())
    for (const auto& user : seed.value("users", nlohmann::json::array()))
      if (user.value("password", "").size() >= 8) secrets.push_back(user.value("password", ""));
  std::ofstream list(audit / "secrets.txt");
  for (const auto& secret : secrets) list << secret << "\n";
}

void Journey::signIn(const std::string& email, const std::string& password) {
  tap("push button", text(texts().sign_in()));
  type("text", text(texts().validating_view_email_placeholder()), email);
  type("password text", text(texts().validating_view_password_placeholder()), password);
  shot("sign_in");
  expectControlsNamed("sign in");
  tap("push button", text(texts().login_button_title()));
  // The parent unit button stands for home; reaching it includes the backend's answer, hence the
  // longer deadline.
  await("push button", text(texts().parent_unit()), 30s);
}

Accessible Journey::app() {
  std::optional<Accessible> found;
  if (!pollUntil([&] { return (found = Accessible::application(kApplication)).has_value(); }, 30s))
    fail("start", "the program is not on the accessibility bus");
  return *found;
}

Accessible Journey::await(const std::string& role, const std::string& name, std::chrono::seconds deadline) {
  std::optional<Accessible> found;
  const bool shown = pollUntil(
      [&] {
        const auto application = Accessible::application(kApplication);
        if (!application) return false;
        if ((found = application->find(role, name))) return true;
        // After scrolling, this poll still reports false; the next walk finds the control at its
        // new position.
        revealScrolled(*application, role, name);
        return false;
      },
      deadline);
  if (!shown) fail("await", "no showing " + role + " '" + name + "'");
  return *found;
}

Accessible Journey::awaitContaining(const std::string& role, const std::string& text, std::chrono::seconds deadline) {
  std::optional<Accessible> found;
  const bool shown = pollUntil(
      [&] {
        const auto application = Accessible::application(kApplication);
        return application && (found = application->findContaining(role, text)).has_value();
      },
      deadline);
  if (!shown) fail("await", "no showing " + role + " with '" + text + "'");
  return *found;
}

void Journey::awaitGone(const std::string& role, const std::string& name, std::chrono::seconds deadline) {
  const bool gone = pollUntil(
      [&] {
        const auto application = Accessible::application(kApplication);
        // A program absent from the bus does not count as gone, so a crash runs into the deadline
        // instead of passing the step.
        return application && !application->find(role, name);
      },
      deadline);
  if (!gone) fail("await-gone", role + " '" + name + "' is still shown");
}

void Journey::awaitThat(const std::string& what, const std::function<bool()>& done, std::chrono::seconds deadline) {
  // Uses runUntil directly, without the 150 ms spacing of the other waits.
  if (!runUntil(done, deadline)) fail("await", what);
}

void Journey::tap(const std::string& role, const std::string& name) {
  const auto control = await(role, name);
  if (!control.sensitive()) {
    // Gives a disabled control up to ten seconds to become usable. The result is ignored because
    // activate() decides whether the step fails.
    pollUntil([&] { return control.sensitive(); }, 10s);
  }
  if (!control.activate()) fail("tap", "cannot activate " + control.describe());
}

void Journey::type(const std::string& role, const std::string& name, const std::string& text) {
  // Noted before the field is even looked up, so the audit list has the password even if typing
  // fails.
  if (role == "password text") typedPasswords_.push_back(text);
  const auto field = await(role, name);
  if (!field.setText(text)) fail("type", "cannot type into " + field.describe());
}

void Journey::shot(const std::string& step) {
  char number[8];
  // The counter rises before use: a first step "home" is saved as 01_home.png.
  std::snprintf(number, sizeof number, "%02d_", ++step_);
  auto screen = grabScreen({});
  if (screen) gdk_pixbuf_save(screen.get(), (shots_ / (number + step + ".png")).c_str(), "png", nullptr, nullptr);
}

void Journey::expectControlsNamed(const std::string& screen) {
  for (auto& node : app().showingDescendants())
    if (isControlRole(node.role()) && node.name().empty())
      ADD_FAILURE() << screen << ": a " << node.role() << " without an accessible name";
}

void Journey::awaitMovingPicture(const Accessible& area, std::chrono::seconds deadline) {
  // The position is read once, so the object must stay in place while its picture is watched.
  const AtspiRect rect = area.extents();
  if (rect.width < 16 || rect.height < 16) fail("video", area.describe() + " has no size on screen");
  if (!pictureMoves(rect, deadline)) fail("video", "the picture in " + area.describe() + " does not move");
}

std::optional<AtspiRect> Journey::largestVideoArea(const std::function<bool(const AtspiRect&)>& where) {
  std::optional<AtspiRect> largest;
  for (auto& node : app().showingDescendants()) {
    if (node.role() != "drawing area") continue;
    const auto r = node.extents();
    if (r.width < 16 || r.height < 16 || (where && !where(r))) continue;
    // Compares areas in pixels: 320x240 (76800) replaces 160x120 (19200), while an equal area
    // keeps the one found first.
    if (!largest || r.width * r.height > largest->width * largest->height) largest = r;
  }
  return largest;
}

void Journey::awaitLiveVideo(const std::string& what, const std::function<bool(const AtspiRect&)>& where,
                             std::chrono::seconds deadline) {
  // A walk of the tree takes seconds while video plays, so each walk is followed by quick grabs
  // of the area it found; the area is looked up again when those show nothing moving.
  const auto until = std::chrono::steady_clock::now() + deadline;
  const auto left = [&] {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // Never negative, so an expired deadline reaches the polls as zero.
    return std::max(rest, std::chrono::milliseconds(0));
  };
  std::optional<AtspiRect> area;
  while (pollUntil([&] { return (area = largestVideoArea(where)).has_value(); }, left())) {
    // Watches one area for three seconds at most, or for what is left of the deadline: with one
    // second left, one second.
    if (pictureMoves(*area, std::min(left(), std::chrono::milliseconds(3000)))) return;
  }
  fail("video", "no moving picture: " + what);
}

void Journey::fail(const std::string& step, const std::string& why) {
  auto screen = grabScreen({});
  if (screen) gdk_pixbuf_save(screen.get(), (shots_ / ("FAILED_" + step + ".png")).c_str(), "png", nullptr, nullptr);
  if (program_) {
    std::filesystem::copy_file(program_->logPath(), shots_ / "program.log",
                               std::filesystem::copy_options::overwrite_existing);
  }
  // If the program has left the bus there is no tree to write, and the step still fails below.
  if (const auto application = Accessible::application(kApplication))
    std::ofstream(shots_ / "accessible_tree.txt") << dumpTree(*application);
  // The exception leaves the test body at once; GoogleTest by default reports it as a failure and
  // still runs TearDown.
  throw std::runtime_error(step + ": " + why + " (screenshot, log and tree in " + shots_.string() + ")");
}

}  // namespace quilo::test
