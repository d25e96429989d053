/*
 * Checks that PreferencesStore keeps its text and boolean entries, and their order, through
 * reopening, failed writes, a killed process and a change between a JSON file and the Secret
 * Service. The fixture gives each test a temporary directory, and open() and done() run the
 * store's tasks to their end, so most tests read as plain sequences. A path is opened again only
 * once the earlier store is dropped, so what comes back was really persisted. The crash test
 * starts this same binary as a writer, which a namespace-scope initialiser takes over before main.
 * The keyring tests ask libsecret directly and compare its items with the store and the file.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "repository/preferences_store.h"
#include "support/main_loop.h"
#include "support/temp_dir.h"

using namespace quilo;
namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, nlohmann::json>>;

namespace {

// ---- The writer child of the crash test: the test binary started again with this variable
// set opens a store at the given path and writes to it as fast as it can, printing the number of
// each write once it is persisted, until it is killed.
constexpr const char* kWriterChildEnv = "QUILO_PREFERENCES_WRITER_CHILD";
// Large enough that a write takes a noticeable time. writeInProgress also relies on it: a whole
// state holds this payload plus its number and the other members, so a file below 131072 bytes
// can't be complete.
constexpr size_t kPayloadSize = 128 * 1024;

// The number names the write and the letter fills the rest, so payload(27) is "27:" followed by
// 131072 times 'b'. Content mixed from two neighbouring writes would show two letters.
std::string payload(int i) { return std::to_string(i) + ":" + std::string(kPayloadSize, char('a' + i % 26)); }

// The path is taken by value: the coroutine goes on after the call expression has ended, when a
// referenced temporary string would be gone.
Task<void> writeForever(std::string path) {
  PreferencesStore::Options options{path, SecretServiceMode::off};
  auto opening = PreferencesStore::open(options);
  auto store = co_await opening;
  // These two and then "payload" fix the key order that the crash test expects in the file.
  auto first = store->setString("first", "1");
  co_await first;
  auto flag = store->setBool("flag", true);
  co_await flag;
  for (int i = 0;; ++i) {
    // One write at a time: the next starts after this one has ended, so a printed number means
    // that this write and the persisted ones before it are through.
    auto writing = store->setString("payload", payload(i));
    if (co_await writing) {
      std::printf("%d\n", i);
      // Stdout is a pipe here and so fully buffered. Without the flush the parent would wait for
      // its lines, and those still in the buffer would be lost with the kill.
      std::fflush(stdout);
    }
  }
}

[[noreturn]] void runWriterChild(const char* path) {
  // Held in a local, so that the coroutine stays alive while the loop below drives it.
  auto task = writeForever(path);
  // TRUE makes each iteration sleep until there is something to dispatch, instead of spinning.
  for (;;) g_main_context_iteration(nullptr, TRUE);
}

// Runs during static initialisation, before any test. In the child runWriterChild never returns,
// so no test runs there; in a normal run the variable is not set and this is just false.
[[maybe_unused]] const bool kIsWriterChild = [] {
  if (const char* path = std::getenv(kWriterChildEnv)) runWriterChild(path);
  return false;
}();

// ---- Helpers.

std::string readFile(const fs::path& path) {
  // A missing file reads as an empty string rather than an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeFile(const fs::path& path, const std::string& content) {
  // Writes in place and does not report a failure, so the folder has to exist before the call.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::vector<std::string> fileKeys(const fs::path& path) {
  // ordered_json keeps the members as they stand in the file; plain json would sort them by key
  // and hide a wrong order.
  auto document = nlohmann::ordered_json::parse(readFile(path));
  std::vector<std::string> keys;
  for (const auto& [key, value] : document.items()) keys.push_back(key);
  return keys;
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
  return st.st_mode & 07777;
}

std::vector<std::string> temporariesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = item.path().filename().string();
    // Tests the prefix alone, which is wider than what the store tidies up: a name with a longer
    // suffix is listed too.
    if (name.starts_with(".preferences.json.")) names.push_back(name);
  }
  return names;
}

bool done(Task<bool> task) { return test::runTask(std::move(task), std::chrono::seconds(15)); }

// Waits for every task; true when all of them persisted.
bool allDone(std::vector<Task<bool>>& tasks) {
  // The tasks are waited for together, so calls that overlap in the store stay overlapping.
  bool ok = test::runUntil(
      [&] { return std::all_of(tasks.begin(), tasks.end(), [](const Task<bool>& t) { return t.done(); }); },
      std::chrono::seconds(15));
  // result() stands before ok, so it is read for each task even after one has failed.
  for (auto& task : tasks) ok = task.result() && ok;
  return ok;
}

// Sets a variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied, since setenv can invalidate the pointer that getenv gave. The name is
  // not copied and must outlive the object, as a literal does. A null value removes the variable
  // for the test.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again instead of being left behind empty.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class PreferencesStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = quilo::test::makeTempDir("quilo-prefs").string();
    // The "config" folder is not created here, so the first write of a test has to make it.
    path = dir / "config" / "preferences.json";
  }
  void TearDown() override {
    // With an error_code a failed removal is ignored instead of throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Uses the path as it is at the time of the call, so a test may point it elsewhere first.
  std::shared_ptr<PreferencesStore> open(SecretServiceMode mode = SecretServiceMode::off) {
    PreferencesStore::Options options{path.string(), mode};
    return test::runTask(PreferencesStore::open(options), std::chrono::seconds(20));
  }

  fs::path dir;
  fs::path path;
};

}  // namespace

TEST_F(PreferencesStoreTest, ValuesAndKeyOrderSurviveReopen) {
  auto store = open();
  EXPECT_TRUE(store->entries().empty());
  EXPECT_TRUE(done(store->setString("deviceId", "d1")));
  EXPECT_TRUE(done(store->setBool("hasFinishedOnboarding", true)));
  EXPECT_TRUE(done(store->setString("accessToken", "a1")));
  EXPECT_TRUE(done(store->setString("serverSettings", "")));
  EXPECT_TRUE(done(store->setBool("notificationVideoRecorded-7", false)));
  EXPECT_TRUE(done(store->setString("deviceId", "d2")));  // keeps its place
  EXPECT_TRUE(done(store->remove("serverSettings")));
  EXPECT_TRUE(done(store->setString("serverSettings", "{}")));  // back at the end
  // Removing a key that is not there counts as success.
  EXPECT_TRUE(done(store->remove("never-set")));

  const Entries expected = {{"deviceId", "d2"},
                            {"hasFinishedOnboarding", true},
                            {"accessToken", "a1"},
                            {"notificationVideoRecorded-7", false},
                            {"serverSettings", "{}"}};
  // "serverSettings" was first set before the notification flag, but removing it gave up its
  // place, so setting it again put it last. Setting "deviceId" a second time changed the value
  // without moving it.
  EXPECT_EQ(store->entries(), expected);
  store.reset();

  auto reopened = open();
  EXPECT_EQ(reopened->entries(), expected);
  EXPECT_EQ(reopened->getBool("hasFinishedOnboarding"), true);
  EXPECT_EQ(reopened->getString("hasFinishedOnboarding"), std::nullopt);  // a flag is no text
  EXPECT_EQ(reopened->getBool("deviceId"), std::nullopt);
  EXPECT_EQ(reopened->getString("accessToken"), "a1");
  EXPECT_TRUE(reopened->containsKey("notificationVideoRecorded-7"));
  EXPECT_FALSE(reopened->containsKey("fcmToken"));
  EXPECT_EQ(fileKeys(path), (std::vector<std::string>{"deviceId", "hasFinishedOnboarding", "accessToken",
                                                      "notificationVideoRecorded-7", "serverSettings"}));

  EXPECT_TRUE(done(reopened->clear()));
  EXPECT_TRUE(reopened->entries().empty());
  reopened.reset();
  EXPECT_TRUE(open()->entries().empty());
  // Clearing leaves a file with an empty object; it does not delete the file.
  EXPECT_EQ(nlohmann::json::parse(readFile(path)), nlohmann::json::object());
}

TEST_F(PreferencesStoreTest, WritesInFlightEndWithTheLastOne) {
  auto store = open();
  std::vector<Task<bool>> writes;
  for (int i = 0; i < 40; ++i) {
    // Nothing is awaited inside the loop, so 84 calls are issued before the test waits: 40 texts,
    // 40 flags and 4 removes.
    writes.push_back(store->setString("counter", std::to_string(i)));
    if (i % 10 == 0) writes.push_back(store->remove("counter"));
    writes.push_back(store->setBool("even", i % 2 == 0));
  }
  EXPECT_TRUE(allDone(writes));
  // The last remove comes at i = 30, after "even" already has its place from the first round. At i
  // = 31 "counter" is added again at the end, and i = 39 leaves "39" and false.
  const Entries expected = {{"even", false}, {"counter", "39"}};  // the last remove moved "counter" behind
  EXPECT_EQ(store->entries(), expected);
  store.reset();
  EXPECT_EQ(open()->entries(), expected);
}

TEST_F(PreferencesStoreTest, FileIsPrivateAndEveryWriteReplacesIt) {
  // Three missing levels, to see that the outermost folder is made private like the innermost.
  path = dir / "made" / "by" / "store" / "preferences.json";
  auto store = open();
  EXPECT_TRUE(done(store->setString("accessToken", "t1")));
  EXPECT_EQ(modeOf(dir / "made"), 0700u);
  EXPECT_EQ(modeOf(path.parent_path()), 0700u);
  EXPECT_EQ(modeOf(path), 0600u);

  // A file left readable by others becomes private with the next write.
  chmod(path.c_str(), 0644);
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  // The global open, as the fixture has a method of that name. Holding the file also stops the
  // filesystem from giving its inode number to the new file, which would spoil the comparison
  // below.
  const int heldOpen = ::open(path.c_str(), O_RDONLY);  // a reader keeps the old inode alive
  EXPECT_TRUE(done(store->setString("accessToken", "t2")));
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "written in place instead of renamed over";
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  EXPECT_TRUE(temporariesIn(path.parent_path()).empty());

  // The reader still sees the complete old file.
  char buffer[256] = {};
  // One byte less than the buffer, which was zeroed, so the text stays terminated and can be
  // parsed as a C string.
  ASSERT_GT(read(heldOpen, buffer, sizeof buffer - 1), 0);
  close(heldOpen);
  EXPECT_EQ(nlohmann::json::parse(buffer)["accessToken"], "t1");
  EXPECT_EQ(nlohmann::json::parse(readFile(path))["accessToken"], "t2");
}

TEST_F(PreferencesStoreTest, AFailedWriteKeepsTheValueForThisRun) {
  // A regular file where the directory should be: even root cannot write there.
  writeFile(dir / "blocker", "x");
  path = dir / "blocker" / "preferences.json";
  auto store = open();
  EXPECT_TRUE(store->entries().empty());
  // The result tells whether the value was persisted; the value in memory is set either way, and
  // clear() below behaves the same.
  EXPECT_FALSE(done(store->setString("deviceId", "d1")));
  EXPECT_EQ(store->getString("deviceId"), "d1");
  EXPECT_FALSE(done(store->clear()));
  EXPECT_TRUE(store->entries().empty());
}

TEST_F(PreferencesStoreTest, EmptyOrInvalidFilesOpenEmptyAndAreReplacedByTheNextWrite) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, because the "binary" case starts with a zero byte and
    // needs its explicit length of 4.
    std::string content;
    Entries expected;
    // Differs from expected in that it names what stands in the file, including a secret whose
    // value is null and which entries() leaves out.
    std::vector<std::string> keysAfterWrite;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}, {"z"}},
      {"blank", " \n\t", {}, {"z"}},
      {"garbage", "garbage {", {}, {"z"}},
      {"truncated", "{\"deviceId\": \"abc", {}, {"z"}},
      {"array", "[1, 2]", {}, {"z"}},
      {"string", "\"text\"", {}, {"z"}},
      {"binary", std::string("\0\xff\xfe{", 4), {}, {"z"}},
      // Members of other types are dropped; a null secret keeps its place for the Secret Service.
      {"mixed members",
       R"({"a": 1, "b": "ok", "c": [true], "deviceId": null, "accessToken": null, "flag": false})",
       {{"b", "ok"}, {"flag", false}},
       {"b", "accessToken", "flag", "z"}},
  };
  // writeFile below does not create folders.
  fs::create_directories(path.parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.content);
    auto store = open();
    EXPECT_EQ(store->entries(), c.expected);
    EXPECT_FALSE(store->containsKey("accessToken"));
    EXPECT_TRUE(done(store->setString("z", "1")));
    // In "mixed members" the number, the array and the null "deviceId" are gone, while the null
    // "accessToken" still stands between "b" and "flag", and "z" comes last.
    EXPECT_EQ(fileKeys(path), c.keysAfterWrite);
  }
}

TEST_F(PreferencesStoreTest, MissingFileOrUnreadablePathOpensEmpty) {
  EXPECT_TRUE(open()->entries().empty());
  fs::create_directories(path);  // a directory where the file should be
  auto store = open();
  EXPECT_TRUE(store->entries().empty());
  // Opening copes with the directory, but a file can't be renamed over one, so the write reports
  // failure.
  EXPECT_FALSE(done(store->setString("deviceId", "d")));
}

TEST_F(PreferencesStoreTest, TemporariesOfInterruptedWritesAreRemovedAtOpen) {
  fs::create_directories(path.parent_path());
  writeFile(path, R"({"deviceId": "kept"})");
  const fs::path folder = path.parent_path();
  // Both leftovers have a six-character suffix after the file's own name; one is cut off and one
  // is empty.
  writeFile(folder / ".preferences.json.Ab12Cd", "{\"deviceId\": \"half wr");
  writeFile(folder / ".preferences.json.q9Zx0w", "");
  // Near misses that must survive: a suffix of eight characters, no leading dot, another base
  // name, and a name with nothing in common.
  const std::vector<std::string> unrelated = {".preferences.json.toolong1", "preferences.json.Ab12Cd",
                                              ".other.json.Ab12Cd", "notes.txt"};
  for (const auto& name : unrelated) writeFile(folder / name, "x");

  auto store = open();
  EXPECT_EQ(store->getString("deviceId"), "kept");
  EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{".preferences.json.toolong1"});
  for (const auto& name : unrelated) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

namespace {

// Reads the child's lines with a deadline.
class LineReader {
 public:
  // Takes over the descriptor and closes it in the destructor, so the caller must not close it.
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { close(fd_); }
  // nullopt at end of stream or when the deadline passed.
  std::optional<std::string> next(gint64 deadlineUs) {
    for (;;) {
      // Lines already read are handed out before the deadline is looked at, so a late call still
      // gets them. A rest without a newline is never returned, so a number cut short by the kill
      // can't be taken for a whole one.
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const gint64 left = deadlineUs - g_get_monotonic_time();
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      // The added millisecond keeps a remainder below 1 ms from becoming a timeout of 0, which
      // would spin. A timeout or an interrupted poll goes round again, and the check above decides
      // whether time is up.
      if (poll(&p, 1, static_cast<int>(left / 1000) + 1) <= 0) continue;
      char chunk[256];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      // Zero means that the writing end is closed, which happens once the child is dead.
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

}  // namespace

namespace {

// True while some write is half done: its temporary exists, or the file itself is shorter than a
// whole state (a write in place).
bool writeInProgress(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A size that can't be read is not taken as a sign of a write. The size test makes sense only
  // after the first payload has been persisted, which the caller waits for.
  return !temporariesIn(file.parent_path()).empty() || (!ec && size < kPayloadSize);
}

}  // namespace

// Each round starts a writer on the same file, waits until it has persisted several writes,
// kills it with SIGKILL while a write is half done, and checks the file. A kill that lands
// between two writes proves nothing: rounds go on until at least one kill left a half-written
// temporary behind.
TEST_F(PreferencesStoreTest, KillDuringWritesLeavesTheOldOrTheNewFile) {
  constexpr int kRounds = 3;
  constexpr int kMaxRounds = 12;
  constexpr int kConfirmedWrites = 10;
  // The link leads to the running binary whatever the working directory or the name it was started
  // with.
  std::unique_ptr<gchar, decltype(&g_free)> self(g_file_read_link("/proc/self/exe", nullptr), g_free);
  ASSERT_NE(self, nullptr);
  gchar* argv[] = {self.get(), nullptr};
  // g_environ_setenv takes over the list and may return a different one, so only its result is
  // owned and freed. The variable goes to the child and never into this process.
  std::unique_ptr<gchar*, decltype(&g_strfreev)> env(
      g_environ_setenv(g_get_environ(), kWriterChildEnv, path.c_str(), TRUE), g_strfreev);
  // Kept outside the loop, since the state left by the last round is compared again after the
  // final reopen.
  int written = -1;
  int midWriteKills = 0;
  // At least 3 rounds, then more while no kill has hit a write, but 12 at most. A failure in one
  // round ends the loop.
  for (int round = 0; (round < kRounds || midWriteKills == 0) && round < kMaxRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    GPid pid = 0;
    gint out = -1;
    GError* error = nullptr;
    // Without the do-not-reap flag GLib would not leave the child for waitpid, and its exit status
    // would be lost.
    const bool started = g_spawn_async_with_pipes(nullptr, argv, env.get(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                                  &pid, nullptr, &out, nullptr, &error);
    ASSERT_TRUE(started) << (error ? error->message : "");

    LineReader lines(out);
    // The child counts from 0, so confirmed + 1 is the number of persisted writes: the line "9"
    // makes it 10. Waiting for that many also ensures that the file holds a state of this round
    // and not of the one before.
    int confirmed = -1;
    const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (confirmed + 1 < kConfirmedWrites) {
      auto line = lines.next(deadline);
      if (!line) break;
      confirmed = std::stoi(*line);
    }
    // Polls without sleeping, because a write is half done for a short moment only. After 5
    // seconds the kill goes ahead anyway, and such a round may simply not count.
    const gint64 aim = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (confirmed + 1 >= kConfirmedWrites && g_get_monotonic_time() < aim && !writeInProgress(path)) {
    }
    kill(pid, SIGKILL);
    int status = 0;
    // Collected before the next assertion, which leaves the test on failure and would otherwise
    // leave a zombie behind.
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    ASSERT_GE(confirmed + 1, kConfirmedWrites) << "the writer did not persist enough writes in time";
    while (auto line = lines.next(g_get_monotonic_time() + 5 * G_USEC_PER_SEC)) confirmed = std::stoi(*line);
    // The loop above has drained the pipe, so confirmed is now the last number that came through.
    // The status check rules out a writer that ended by itself.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (!temporariesIn(path.parent_path()).empty()) ++midWriteKills;  // the next writer tidies it

    // The file is whole: the last confirmed write or a later one, never a mix.
    auto document = nlohmann::ordered_json::parse(readFile(path), nullptr, false);
    // A broken file parses to a discarded value, which is no object, so it ends here with a
    // message and not with an exception.
    ASSERT_TRUE(document.is_object()) << "the file is broken";
    EXPECT_EQ(fileKeys(path), (std::vector<std::string>{"first", "flag", "payload"}));
    const std::string value = document["payload"].get<std::string>();
    // The digits before the colon name the write: "27:bbb" gives 27.
    written = std::stoi(value.substr(0, value.find(':')));
    // It may be higher than confirmed, because the kill can land after the file was replaced and
    // before the number was printed.
    EXPECT_GE(written, confirmed);
    // Compares the full text, so the number and the filling must come from the same write.
    EXPECT_EQ(value, payload(written));
  }

  EXPECT_GE(midWriteKills, 1) << "no kill landed during a write";

  // The next start tidies what the kills left and sees the same state.
  auto store = open();
  EXPECT_TRUE(temporariesIn(path.parent_path()).empty());
  EXPECT_EQ(store->entries(), (Entries{{"first", "1"}, {"flag", true}, {"payload", payload(written)}}));
}

TEST_F(PreferencesStoreTest, WithoutASessionBusTokensStayInThePrivateFile) {
  // Both variables have to go: without an address, the bus is still looked for in the runtime
  // directory. The guards are named variables so that they last until the end of the test.
  ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv noRuntimeBus("XDG_RUNTIME_DIR", nullptr);
  auto store = open(SecretServiceMode::automatic);
  // Automatic mode treats a missing service as a reason to use the file, not as an error.
  EXPECT_FALSE(store->usesSecretService());
  EXPECT_TRUE(done(store->setString("deviceId", "d")));
  EXPECT_TRUE(done(store->setString("accessToken", "file-token")));
  EXPECT_TRUE(done(store->setString("user", R"({"appUserUUID":"u"})")));
  EXPECT_EQ(nlohmann::json::parse(readFile(path))["accessToken"], "file-token");
  EXPECT_EQ(modeOf(path), 0600u);
  store.reset();

  auto reopened = open(SecretServiceMode::automatic);
  EXPECT_EQ(reopened->entries(),
            (Entries{{"deviceId", "d"}, {"accessToken", "file-token"}, {"user", R"({"appUserUUID":"u"})"}}));
}

// ---- The Secret Service path: run by tests/integration/with_keyring.sh, which starts a private
// D-Bus session with an unlocked gnome-keyring and sets QUILO_TEST_KEYRING.

namespace {

// The item layout the program uses, written out here on its own.
const SecretSchema* itemSchema() {
  // Static, because the function returns its address. The "store" attribute carries the file's
  // path, so stores at different paths do not share items. If the program's schema changed on its
  // own, the lookups here would miss and the tests would fail.
  static const SecretSchema schema = {"com.quilo.quilo_lite.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &schema;
}

// Runs only inside tests/integration/with_keyring.sh, through the ctest entries whose filters pick
// the suites named "...Keyring": one named otherwise would run nowhere, so it fails.
class PreferencesStoreKeyring : public PreferencesStoreTest {
 protected:
  void SetUp() override {
    const std::string_view suite = ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    // Comes before the skip, so a badly named suite fails in an ordinary run too, where there is
    // no keyring.
    ASSERT_TRUE(suite.ends_with("Keyring")) << suite << ": a keyring test's suite name ends with \"Keyring\"";
    if (!std::getenv("QUILO_TEST_KEYRING")) GTEST_SKIP() << "needs tests/integration/with_keyring.sh";
    // Reached only with a keyring; a skipped test gets no temporary directory.
    PreferencesStoreTest::SetUp();
  }

  std::optional<std::string> item(const std::string& key) {
    GError* error = nullptr;
    gchar* value =
        secret_password_lookup_sync(itemSchema(), nullptr, &error, "key", key.c_str(), "store", path.c_str(), nullptr);
    // The message is evaluated only if the check fails, so a null error is not dereferenced. A
    // missing item is no error: it gives a null value and then nullopt.
    EXPECT_EQ(error, nullptr) << error->message;
    if (!value) return std::nullopt;
    std::string result = value;
    // Secrets have their own free function, which wipes the memory first; the copy above is made
    // before that.
    secret_password_free(value);
    return result;
  }
};

}  // namespace

TEST_F(PreferencesStoreKeyring, TokensLiveInTheServiceAndComeBackAfterReopen) {
  auto store = open(SecretServiceMode::automatic);
  // ASSERT, because with a fallback to the file the checks below would have nothing to test.
  ASSERT_TRUE(store->usesSecretService());
  EXPECT_TRUE(done(store->setString("deviceId", "d")));
  EXPECT_TRUE(done(store->setString("accessToken", "access-1")));
  EXPECT_TRUE(done(store->setBool("hasFinishedOnboarding", true)));
  EXPECT_TRUE(done(store->setString("refreshToken", "refresh-1")));
  EXPECT_TRUE(done(store->setString("user", R"({"accessToken":"access-1"})")));

  const std::string file = readFile(path);
  // Searches the raw text, so a token would be found in whichever member it stood, including
  // inside "user".
  EXPECT_EQ(file.find("access-1"), std::string::npos) << file;
  EXPECT_EQ(file.find("refresh-1"), std::string::npos) << file;
  EXPECT_EQ(nlohmann::json::parse(file)["accessToken"], nullptr);
  EXPECT_EQ(item("accessToken"), "access-1");
  EXPECT_EQ(item("user"), R"({"accessToken":"access-1"})");

  // Calls in flight reach the service in order: the last one wins, and the key moves to the end.
  std::vector<Task<bool>> writes;
  // Started without waiting in between: if the service handled them out of order, the item could
  // end up missing or as "access-2".
  writes.push_back(store->setString("accessToken", "access-2"));
  writes.push_back(store->remove("accessToken"));
  writes.push_back(store->setString("accessToken", "access-3"));
  EXPECT_TRUE(allDone(writes));
  EXPECT_EQ(item("accessToken"), "access-3");

  const Entries expected = {{"deviceId", "d"},
                            {"hasFinishedOnboarding", true},
                            {"refreshToken", "refresh-1"},
                            {"user", R"({"accessToken":"access-1"})"},
                            {"accessToken", "access-3"}};
  // "accessToken" was set second but now stands last, since the remove in between gave up its
  // place.
  EXPECT_EQ(store->entries(), expected);
  store.reset();

  auto reopened = open(SecretServiceMode::automatic);
  EXPECT_EQ(reopened->entries(), expected);
  EXPECT_TRUE(done(reopened->remove("refreshToken")));
  // Removing an entry deletes its item from the service too, and clear() below does the same for
  // the remaining secrets.
  EXPECT_EQ(item("refreshToken"), std::nullopt);
  EXPECT_TRUE(done(reopened->clear()));
  EXPECT_EQ(item("accessToken"), std::nullopt);
  EXPECT_EQ(item("user"), std::nullopt);
}

TEST_F(PreferencesStoreKeyring, ServerSettingsAndTheirPasswordsLiveInTheService) {
  const std::string settings =
      R"({"turnServers":[{"hostname":"127.0.0.1","port":3478,"user":"tu","password":"relay-secret-1"}],)"
      R"("mqttServer":{"hostname":"127.0.0.1","port":8883,"user":"mu","password":"broker-secret-1"}})";
  auto store = open(SecretServiceMode::automatic);
  ASSERT_TRUE(store->usesSecretService());
  EXPECT_TRUE(done(store->setString("serverSettings", settings)));
  EXPECT_TRUE(done(store->setString("deviceId", "d")));
  const std::string file = readFile(path);
  // The field name is searched for as well, so not even the shape of the settings may show up in
  // the file.
  for (const char* secret : {"relay-secret-1", "broker-secret-1", "password"})
    EXPECT_EQ(file.find(secret), std::string::npos) << secret << " in " << file;
  EXPECT_EQ(item("serverSettings"), settings);
  store.reset();
  EXPECT_EQ(open(SecretServiceMode::automatic)->getString("serverSettings"), settings);
}

TEST_F(PreferencesStoreKeyring, SecretsOfAFileOnlyRunMoveIntoTheService) {
  auto fileOnly = open(SecretServiceMode::off);
  EXPECT_TRUE(done(fileOnly->setString("accessToken", "moved-token")));
  EXPECT_TRUE(done(fileOnly->setString("deviceId", "d")));
  fileOnly.reset();
  // Makes sure that the token was in the file to begin with; otherwise its absence further down
  // would prove nothing.
  EXPECT_NE(readFile(path).find("moved-token"), std::string::npos);

  auto store = open(SecretServiceMode::automatic);
  ASSERT_TRUE(store->usesSecretService());
  // Nothing is written after this open, so the checks below show that opening alone moves the
  // token: the item exists, the text is gone from the file, and the key order is unchanged.
  EXPECT_EQ(store->entries(), (Entries{{"accessToken", "moved-token"}, {"deviceId", "d"}}));
  EXPECT_EQ(item("accessToken"), "moved-token");
  EXPECT_EQ(readFile(path).find("moved-token"), std::string::npos);
  EXPECT_EQ(fileKeys(path), (std::vector<std::string>{"accessToken", "deviceId"}));
}

TEST_F(PreferencesStoreKeyring, TheFileDecidesWhichSecretsExist) {
  auto store = open(SecretServiceMode::automatic);
  EXPECT_TRUE(done(store->setString("accessToken", "kept-token")));
  EXPECT_TRUE(done(store->setString("refreshToken", "stale-token")));
  store.reset();

  // A run without the service does not see the tokens but keeps their places.
  auto fileOnly = open(SecretServiceMode::off);
  EXPECT_FALSE(fileOnly->containsKey("accessToken"));
  EXPECT_TRUE(done(fileOnly->setString("deviceId", "d")));
  // Without the service this can only take the key out of the file; the item with "stale-token" is
  // still in the keyring at this point.
  EXPECT_TRUE(done(fileOnly->remove("refreshToken")));  // signed out there: must not come back
  fileOnly.reset();
  auto document = nlohmann::ordered_json::parse(readFile(path));
  // "accessToken" has kept its place as null through two writes of a store that could not see it.
  EXPECT_EQ(document, nlohmann::ordered_json::parse(R"({"accessToken": null, "deviceId": "d"})"));
  document["user"] = nullptr;  // listed, but the service has no item for it
  writeFile(path, document.dump());

  auto back = open(SecretServiceMode::automatic);
  // The file's list and the service are matched at open: a listed key with an item comes back, and
  // a listed key without one, here "user", is dropped from the entries and from the file.
  EXPECT_EQ(back->entries(), (Entries{{"accessToken", "kept-token"}, {"deviceId", "d"}}));
  // The reverse case: an item whose key is no longer in the file is deleted from the service
  // instead of being brought back.
  EXPECT_EQ(item("refreshToken"), std::nullopt);
  EXPECT_EQ(fileKeys(path), (std::vector<std::string>{"accessToken", "deviceId"}));
}

// Run in a D-Bus session of its own: it leaves the keyring locked.
class PreferencesStoreLockedKeyring : public PreferencesStoreKeyring {};

TEST_F(PreferencesStoreLockedKeyring, AKeyringThatStaysLockedFallsBackToTheFile) {
  auto store = open(SecretServiceMode::automatic);
  ASSERT_TRUE(store->usesSecretService());
  // Puts a token into the service while it is still unlocked, so that there is something out of
  // reach later.
  EXPECT_TRUE(done(store->setString("accessToken", "locked-away")));
  store.reset();

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr) << error->message;
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr);
  // The list only borrows the collection: g_list_free releases the list and not its content, so
  // the collection needs its own unref.
  GList* objects = g_list_append(nullptr, collection);
  // The call returns how many objects were locked, so 1 means that the default collection really
  // is locked now.
  EXPECT_EQ(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 1);
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  // Nobody can answer the unlock prompt here.
  auto fallback = open(SecretServiceMode::automatic);
  // A service that is present but can't be unlocked is treated like a missing one.
  EXPECT_FALSE(fallback->usesSecretService());
  EXPECT_FALSE(fallback->containsKey("accessToken"));
  EXPECT_TRUE(done(fallback->setString("refreshToken", "file-token")));
  // The locked token keeps its place as null, so its entry is not lost, while the new token is
  // written to the file in plain text.
  EXPECT_EQ(nlohmann::ordered_json::parse(readFile(path)),
            nlohmann::ordered_json::parse(R"({"accessToken": null, "refreshToken": "file-token"})"));
}
