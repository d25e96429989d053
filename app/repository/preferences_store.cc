/*
 * Keeps preferences in memory, saves them as one JSON file and moves the secret ones to the Secret
 * Service when it can be used. Opening reads the file on a worker thread, then tries the service
 * within a time limit; if that fails, secrets stay in the file for this run. Reads come from
 * memory. Changes alter memory first, then queue a file write, a service call or both, and their
 * tasks finish when those are done. File writes go through one loop and service calls through a
 * chain, so neither overlaps with its own kind.
 */
#include "repository/preferences_store.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string_view>
#include <utility>

#include "base/glib_source.h"
#include "base/gobject_ptr.h"
#include "base/json_parse.h"
#include "service/logger/logger.h"

namespace quilo {

namespace {

// The sign-in tokens, and the stored server settings with the broker's and relay servers'
// passwords (the log report still shows those settings, with their credentials masked).
constexpr const char* kSecretKeys[] = {"accessToken", "refreshToken", "user", "serverSettings"};

bool isSecretServiceKey(const std::string& key) {
  return std::find(std::begin(kSecretKeys), std::end(kSecretKeys), key) != std::end(kSecretKeys);
}
// How long open() waits for the Secret Service (a hung service or an unlock prompt nobody
// answers) before falling back to the file.
constexpr guint kSecretServiceTimeoutSeconds = 5;

void warn(std::string message) { Logger::warning(LogType::error, std::move(message)); }

// Items carry the store's file path as well as the key, so that two stores (another profile,
// a test) never share secrets.
const SecretSchema* secretSchema() {
  // Static, so the pointer stays valid for the asynchronous calls that use it. Items are found by
  // this name and these attributes; changing either would hide the secrets already stored.
  static const SecretSchema schema = {
      "com.quilo.quilo_lite.Secret",
      SECRET_SCHEMA_NONE,
      {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
  };
  return &schema;
}

// Takes ownership of the error and frees it; null gives "unknown error".
std::string takeMessage(GError* error) {
  GErrorPtr owned(error);
  return owned ? owned->message : "unknown error";
}

std::string directoryOf(const std::string& path) { return takeString(g_path_get_dirname(path.c_str())); }

// Temporaries are ".<file name>.XXXXXX" beside the file.
std::string temporaryPrefix(const std::string& path) {
  return "." + takeString(g_path_get_basename(path.c_str())) + ".";
}

// libsecret's own free function also wipes the memory, which a plain g_free would not do.
struct SecretPasswordFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};

// Frees the list cells only; the objects in it stay with their owner.
struct GListFree {
  void operator()(GList* list) const { g_list_free(list); }
};

// A list that holds a reference on each of its objects.
struct GObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

// Runs `work` on a GLib worker thread; the awaiting coroutine resumes on the main loop (the
// Completer hands the result over through an idle source).
template <typename T>
Task<T> runInThread(std::function<T()> work) {
  struct Job {
    std::function<T()> work;
    Completer<T> done;
  };
  // The job belongs to the task and is deleted with it, perhaps before the coroutine resumes. The
  // completer is therefore copied out first; the copies share one result.
  auto* job = new Job{std::move(work), Completer<T>()};
  Completer<T> done = job->done;
  GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, nullptr, nullptr));
  g_task_set_task_data(task.get(), job, [](gpointer p) { delete static_cast<Job*>(p); });
  // GLib keeps its own reference on the task while the thread runs. The work must not throw, since
  // the exception would have to pass through GLib's C code; failures travel in the returned value
  // instead.
  g_task_run_in_thread(task.get(), [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* j = static_cast<Job*>(data);
    j->done.complete(j->work());
    g_task_return_boolean(t, TRUE);
  });
  auto waiting = done.task();
  co_return co_await waiting;
}

// An already known result as a task, so that callers can choose between it and a real operation in
// one expression.
Task<bool> ready(bool value) { co_return value; }

// A missing file is no failure: exists stays false and error stays empty. Only a file that could
// not be read sets error.
struct ReadOutcome {
  bool exists = false;
  std::string content;
  std::string error;
  int removedTemporaries = 0;
};

// Worker thread: removes temporaries of interrupted writes, then reads the file.
ReadOutcome readAndTidy(const std::string& path) {
  ReadOutcome out;
  const std::string dir = directoryOf(path);
  const std::string prefix = temporaryPrefix(path);
  // Names are collected first and deleted after the directory is closed, so it does not change
  // while it is being read.
  std::vector<std::string> stale;
  if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(d)) {
      std::string_view n(name);
      // For "preferences.json" the prefix is ".preferences.json." with 18 characters, so only
      // names of 24 characters match: ".preferences.json.a1B2c3" is removed,
      // ".preferences.json.backup1" has 25 and stays.
      if (n.size() == prefix.size() + 6 && n.starts_with(prefix)) stale.emplace_back(name);
    }
    g_dir_close(d);
  }
  for (const auto& name : stale) {
    if (g_unlink((dir + "/" + name).c_str()) == 0) ++out.removedTemporaries;
  }
  gchar* data = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  const bool read = g_file_get_contents(path.c_str(), &data, &length, &error);
  GMallocPtr<gchar> content(data);
  GErrorPtr failure(error);
  if (read) {
    out.exists = true;
    out.content.assign(content.get(), length);
  } else if (!g_error_matches(failure.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) {
    // Hands the error over, because takeMessage() frees it.
    out.error = takeMessage(failure.release());
  }
  return out;
}

struct WriteOutcome {
  bool ok = false;
  std::string error;
};

WriteOutcome writeFailure(int code, const std::string& what) { return {false, what + ": " + g_strerror(code)}; }

// Worker thread: replaces the file so that a crash at any point leaves the old or the new
// content. The temporary is created 0600, so the secrets are never readable by others, not
// even for a moment.
WriteOutcome writeAtomically(const std::string& path, const std::string& content) {
  const std::string dir = directoryOf(path);
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    // Saved at once, because building the message may change errno.
    const int code = errno;
    return writeFailure(code, "cannot create " + dir);
  }
  // Placed in the same directory, since rename() can replace a file in one step only within a file
  // system. The next call overwrites the X characters with the name it really used.
  std::string temporary = dir + "/" + temporaryPrefix(path) + "XXXXXX";
  int fd = g_mkstemp_full(temporary.data(), O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int code = errno;
    return writeFailure(code, "cannot create a temporary file in " + dir);
  }
  // Reads errno before closing and deleting, which may change it. The temporary is removed, and a
  // failure up to and including the rename leaves the old file untouched.
  auto fail = [&](const char* what, const std::string& name) {
    const int code = errno;
    WriteOutcome outcome = writeFailure(code, what + name);
    if (fd >= 0) close(fd);
    g_unlink(temporary.c_str());
    return outcome;
  };
  if (fchmod(fd, 0600) != 0) return fail("cannot set the mode of ", temporary);  // despite an odd umask
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    // A write may take only a part: if 4096 of 10000 bytes were written, the loop goes on with the
    // remaining 5904. An interrupted call is repeated.
    ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write ", temporary);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The content must be on the disk before the rename. Otherwise a crash could leave the new name
  // pointing to an empty or partial file.
  if (fsync(fd) != 0) return fail("cannot flush ", temporary);
  int closing = close(fd);
  // Marks the descriptor as gone even if closing failed, so that fail() does not close it a second
  // time.
  fd = -1;
  if (closing != 0) return fail("cannot close ", temporary);
  if (rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot replace ", path);
  // The rename itself is durable only once the directory is flushed.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  return {true, {}};
}

// For a lookup, ok without a value means that the service answered but has no such item.
struct SecretOutcome {
  bool ok = false;
  std::optional<std::string> value;  // lookups
  std::string error;
};

SecretOutcome secretFailure(GError* error) { return {false, std::nullopt, takeMessage(error)}; }

Task<SecretOutcome> storeSecret(std::string store, std::string key, std::string value, GCancellable* cancellable) {
  const std::string label = "Quilo Lite " + key;
  // Capturing by reference works because the parameters and the label live in this coroutine's
  // frame, which lasts until the call has finished.
  GioAwaiter::Start start = [&](GAsyncReadyCallback callback, gpointer data) {
    secret_password_store(secretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancellable,
                          callback, data, "key", key.c_str(), "store", store.c_str(), nullptr);
  };
  auto call = gioAsync(std::move(start));
  auto result = co_await call;
  GError* error = nullptr;
  if (!secret_password_store_finish(result.get(), &error)) co_return secretFailure(error);
  co_return SecretOutcome{true, std::nullopt, {}};
}

Task<SecretOutcome> lookupSecret(std::string store, std::string key, GCancellable* cancellable) {
  GioAwaiter::Start start = [&](GAsyncReadyCallback callback, gpointer data) {
    secret_password_lookup(secretSchema(), cancellable, callback, data, "key", key.c_str(), "store", store.c_str(),
                           nullptr);
  };
  auto call = gioAsync(std::move(start));
  auto result = co_await call;
  GError* error = nullptr;
  std::unique_ptr<gchar, SecretPasswordFree> secret(secret_password_lookup_finish(result.get(), &error));
  if (error) co_return secretFailure(error);
  SecretOutcome outcome{true, std::nullopt, {}};
  // A null result without an error means that no item was found, and the value stays empty.
  if (secret) outcome.value = std::string(secret.get());
  co_return outcome;
}

// An empty key clears every item of the store.
Task<SecretOutcome> clearSecret(std::string store, std::string key, GCancellable* cancellable) {
  GioAwaiter::Start start = [&](GAsyncReadyCallback callback, gpointer data) {
    if (key.empty()) {
      // Matching on the store alone covers all its keys, including items that are not in memory;
      // other stores' items have a different path and are not matched.
      secret_password_clear(secretSchema(), cancellable, callback, data, "store", store.c_str(), nullptr);
    } else {
      secret_password_clear(secretSchema(), cancellable, callback, data, "key", key.c_str(), "store", store.c_str(),
                            nullptr);
    }
  };
  auto call = gioAsync(std::move(start));
  auto result = co_await call;
  GError* error = nullptr;
  secret_password_clear_finish(result.get(), &error);  // false without an error: nothing to clear
  if (error) co_return secretFailure(error);
  co_return SecretOutcome{true, std::nullopt, {}};
}

// Looking for a session bus ourselves keeps GDBus from autolaunching one through X11.
bool sessionBusConfigured() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  const std::string socket = std::string(runtime) + "/bus";
  return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS);
}

// Cancels a GCancellable after a delay, unless destroyed first.
class CancelAfter {
 public:
  explicit CancelAfter(guint seconds)
      : cancellable_(g_cancellable_new()), timer_(g_timeout_add_seconds(seconds, &CancelAfter::fire, this)) {}
  // Not copyable, because the timer holds the address of this object.
  CancelAfter(const CancelAfter&) = delete;
  CancelAfter& operator=(const CancelAfter&) = delete;
  GCancellable* get() const { return cancellable_.get(); }

 private:
  static gboolean fire(gpointer self) {
    auto* me = static_cast<CancelAfter*>(self);
    // Returning G_SOURCE_REMOVE already destroys the source. The ID is given up first, so the
    // destructor does not try to remove it again.
    me->timer_.release();
    g_cancellable_cancel(me->cancellable_.get());
    return G_SOURCE_REMOVE;
  }
  GObjectPtr<GCancellable> cancellable_;
  SourceId timer_;  // removed before the cancellable goes
};

// Empty when the service answers and its default collection is there and unlocked; else why not.
Task<std::string> probeSecretService(GCancellable* cancellable) {
  GError* error = nullptr;
  GioAwaiter::Start getService = [cancellable](GAsyncReadyCallback callback, gpointer data) {
    secret_service_get(SECRET_SERVICE_NONE, cancellable, callback, data);
  };
  auto gettingService = gioAsync(std::move(getService));
  auto serviceResult = co_await gettingService;
  SecretService* service = secret_service_get_finish(serviceResult.get(), &error);
  if (!service) co_return "no Secret Service: " + takeMessage(error);
  GObjectPtr<SecretService> serviceRef(service);

  GioAwaiter::Start getCollection = [service, cancellable](GAsyncReadyCallback callback, gpointer data) {
    secret_collection_for_alias(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, callback,
                                data);
  };
  auto gettingCollection = gioAsync(std::move(getCollection));
  auto collectionResult = co_await gettingCollection;
  SecretCollection* collection = secret_collection_for_alias_finish(collectionResult.get(), &error);
  if (error) co_return "Secret Service does not answer: " + takeMessage(error);
  if (!collection) co_return "the Secret Service has no default collection";
  GObjectPtr<SecretCollection> collectionRef(collection);

  if (secret_collection_get_locked(collection)) {
    // The list borrows the collection. It has to last until the unlock call has finished, which is
    // why it is reset only after the wait.
    std::unique_ptr<GList, GListFree> objects(g_list_append(nullptr, collection));
    GioAwaiter::Start unlock = [service, list = objects.get(), cancellable](GAsyncReadyCallback callback,
                                                                            gpointer data) {
      secret_service_unlock(service, list, cancellable, callback, data);
    };
    auto unlocking = gioAsync(std::move(unlock));
    auto unlockResult = co_await unlocking;
    objects.reset();
    GList* unlocked = nullptr;
    const gint count = secret_service_unlock_finish(service, unlockResult.get(), &unlocked, &error);
    std::unique_ptr<GList, GObjectListFree> unlockedHolder(unlocked);
    if (error) co_return "the default collection is locked and unlocking failed: " + takeMessage(error);
    // A dismissed prompt is not an error; it shows only in the count of unlocked objects.
    if (count == 0) co_return "the default collection is locked and was not unlocked";
  }
  co_return std::string();
}

}  // namespace

// Usually ~/.config/quilo_lite/preferences.json; XDG_CONFIG_HOME moves it.
std::string PreferencesStore::defaultPath() {
  return takeString(g_build_filename(g_get_user_config_dir(), "quilo_lite", "preferences.json", nullptr));
}

// The chain of service calls starts with a completed link; without it the first call would wait
// forever.
PreferencesStore::PreferencesStore(Passkey, std::string path) : path_(std::move(path)) { secretTail_.complete(true); }

// Always gives a store: an unreadable file leaves it empty and an unusable service leaves it
// file-only. The file is loaded before the service is contacted, because its null members say
// which secrets to look up there.
Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(Options options) {
  const std::string path = options.path.empty() ? defaultPath() : options.path;
  auto store = std::make_shared<PreferencesStore>(Passkey{}, path);
  std::function<ReadOutcome()> read = [path] { return readAndTidy(path); };
  auto reading = runInThread(std::move(read));
  ReadOutcome outcome = co_await reading;
  if (outcome.removedTemporaries > 0) {
    Logger::debug(LogType::flow, "Removed " + std::to_string(outcome.removedTemporaries) +
                                     " temporary preferences file(s) left by an interrupted write");
  }
  if (!outcome.error.empty()) {
    warn("Cannot read the preferences file (" + outcome.error + "); starting with an empty store");
  } else if (outcome.exists) {
    store->load(outcome.content);
  }
  if (options.secretService == SecretServiceMode::automatic) {
    auto connecting = store->connectSecretService();
    co_await connecting;
  }
  co_return store;
}

// Accepts text and flags, the only kinds the getters and serialize() handle. Bad content leads to
// a warning instead of an exception.
void PreferencesStore::load(const std::string& content) {
  if (content.find_first_not_of(" \t\r\n") == std::string::npos) {
    warn("The preferences file is empty; starting with an empty store");
    return;
  }
  // Never log the content: it may hold tokens.
  auto parsed = tryParseOrderedJson(content);
  if (!parsed || !parsed->is_object()) {
    warn("The preferences file is not a JSON object; starting with an empty store");
    return;
  }
  int skipped = 0;
  for (const auto& [key, value] : parsed->items()) {
    if (value.is_string()) {
      entries_.push_back({key, nlohmann::json(value.get<std::string>())});
    } else if (value.is_boolean()) {
      entries_.push_back({key, nlohmann::json(value.get<bool>())});
    } else if (value.is_null() && isSecretServiceKey(key)) {
      // A null under a secret key marks a value held by the service. The entry stays without a
      // value until it is looked up, and a file-only run writes it back as null, so the place is
      // not lost.
      entries_.push_back({key, std::nullopt});
    } else {
      ++skipped;
    }
  }
  if (skipped > 0) warn("Skipped " + std::to_string(skipped) + " preferences value(s) that are neither text nor flag");
}

// Shows what a file's content becomes after loading and saving. The temporary store is not owned
// by a shared_ptr, so only the synchronous methods may be used on it.
std::string PreferencesStore::reread(const std::string& content) {
  PreferencesStore store(Passkey{}, {});
  store.load(content);
  return store.serialize();
}

std::string PreferencesStore::serialize() const {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  for (const auto& entry : entries_) {
    // With the service in use, an access token "abc" is written as null; in a file-only run it is
    // written as "abc". Entries without a value are written as null in both cases.
    if (!entry.value || heldInService(entry)) {
      document[entry.key] = nullptr;
    } else if (entry.value->is_boolean()) {
      document[entry.key] = entry.value->get<bool>();
    } else {
      document[entry.key] = entry.value->get<std::string>();
    }
  }
  return document.dump(2) + "\n";
}

// Use the pointer at once: adding or removing an entry may invalidate it.
PreferencesStore::Entry* PreferencesStore::find(const std::string& key) {
  for (auto& entry : entries_) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

const PreferencesStore::Entry* PreferencesStore::find(const std::string& key) const {
  return const_cast<PreferencesStore*>(this)->find(key);
}

// Only text goes to the service. A flag under a secret key stays in the file.
bool PreferencesStore::heldInService(const Entry& entry) const {
  return secretService_ && isSecretServiceKey(entry.key) && entry.value && entry.value->is_string();
}

std::vector<std::pair<std::string, nlohmann::json>> PreferencesStore::entries() const {
  std::vector<std::pair<std::string, nlohmann::json>> result;
  for (const auto& entry : entries_) {
    if (entry.value) result.emplace_back(entry.key, *entry.value);
  }
  return result;
}

std::optional<std::string> PreferencesStore::getString(const std::string& key) const {
  const Entry* entry = find(key);
  // A value of the other type counts as missing; nothing is converted.
  if (!entry || !entry->value || !entry->value->is_string()) return std::nullopt;
  return entry->value->get<std::string>();
}

std::optional<bool> PreferencesStore::getBool(const std::string& key) const {
  const Entry* entry = find(key);
  if (!entry || !entry->value || !entry->value->is_boolean()) return std::nullopt;
  return entry->value->get<bool>();
}

bool PreferencesStore::containsKey(const std::string& key) const {
  const Entry* entry = find(key);
  // An entry whose secret could not be fetched from the service counts as absent.
  return entry && entry->value;
}

Task<bool> PreferencesStore::setString(const std::string& key, const std::string& value) {
  // The key and value are copied into the list before put() starts, so the caller's references
  // need not outlive this call.
  return put({{key, nlohmann::json(value)}});
}

Task<bool> PreferencesStore::setBool(const std::string& key, bool value) { return put({{key, nlohmann::json(value)}}); }

Task<bool> PreferencesStore::setStrings(std::vector<std::pair<std::string, std::string>> values) {
  std::vector<std::pair<std::string, nlohmann::json>> texts;
  for (auto& [key, value] : values) texts.emplace_back(std::move(key), nlohmann::json(std::move(value)));
  return put(std::move(texts));
}

// Changes memory at once, so a getter sees the new value before it is saved, and returns the
// service call still to be awaited. A new secret is stored and the file gets its null; a secret
// replaced by a flag is cleared from the service and the flag goes to the file; other values
// concern the file alone. fileChanges is only ever raised, so it adds up over several values.
Task<bool> PreferencesStore::assign(const std::string& key, nlohmann::json value, bool& fileChanges) {
  Entry* entry = find(key);
  const bool wasHeld = entry && heldInService(*entry);
  if (entry) {
    entry->value = value;
  } else {
    entries_.push_back({key, value});
    entry = &entries_.back();
  }
  const bool isHeld = heldInService(*entry);
  // A secret that only changes its value leaves the file as it is.
  fileChanges = fileChanges || !(wasHeld && isHeld);
  return isHeld    ? secretOp(SecretCall::store, key, value.get<std::string>())
         : wasHeld ? secretOp(SecretCall::clear, key, {})
                   : ready(true);
}

Task<bool> PreferencesStore::put(std::vector<std::pair<std::string, nlohmann::json>> values) {
  auto self = shared_from_this();
  // Every call starts now, so that calls reach the file and the service in call order; the
  // file takes all the values in one write.
  bool fileChanges = false;
  std::vector<Task<bool>> secrets;
  for (auto& [key, value] : values) secrets.push_back(assign(key, std::move(value), fileChanges));
  // Decided after all the values are in memory, so that the one write contains every one of them.
  Task<bool> file = fileChanges ? persist() : ready(true);
  bool done = true;
  for (auto& secret : secrets) {
    // Each result is awaited even after a failure, so the caller's task does not end while calls
    // are still running.
    const bool secretDone = co_await secret;
    done = done && secretDone;
  }
  const bool fileDone = co_await file;
  co_return done&& fileDone;
}

Task<bool> PreferencesStore::remove(const std::string& key) {
  auto self = shared_from_this();
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  // Removing a missing key succeeds without touching the file or the service.
  if (it == entries_.end()) co_return true;
  // Asked before the entry is erased, since the answer depends on its value.
  const bool wasHeld = heldInService(*it);
  entries_.erase(it);
  Task<bool> secret = wasHeld ? secretOp(SecretCall::clear, key, {}) : ready(true);
  Task<bool> file = persist();
  const bool secretDone = co_await secret;
  const bool fileDone = co_await file;
  co_return secretDone&& fileDone;
}

Task<bool> PreferencesStore::clear() {
  auto self = shared_from_this();
  entries_.clear();
  Task<bool> secret = secretService_ ? secretOp(SecretCall::clearAll, {}, {}) : ready(true);
  Task<bool> file = persist();
  const bool secretDone = co_await secret;
  const bool fileDone = co_await file;
  co_return secretDone&& fileDone;
}

// Only the newest content is kept while a write is running. If B and C are saved during the write
// of A, C replaces B, and both callers finish after the single write of C, which includes B's
// change.
Task<bool> PreferencesStore::persist() {
  auto self = shared_from_this();
  Completer<bool> done;
  pendingContent_ = serialize();
  pendingWaiters_.push_back(done);
  if (!writing_) {
    writing_ = true;
    spawn(writeLoop());
  }
  auto waiting = done.task();
  co_return co_await waiting;
}

Task<void> PreferencesStore::writeLoop() {
  // Keeps the store alive until the last pending content has been written, even when its owner has
  // let go.
  auto self = shared_from_this();
  while (pendingContent_) {
    std::function<WriteOutcome()> work = [path = path_, content = std::move(*pendingContent_)] {
      return writeAtomically(path, content);
    };
    // Needed although the text was moved out: the optional would still count as filled and the
    // loop would not end.
    pendingContent_.reset();
    // Taken together with the content and before the wait. Callers that arrive during this write
    // belong to the next one and must not be told about this result.
    auto waiters = std::exchange(pendingWaiters_, {});
    auto writing = runInThread(std::move(work));
    WriteOutcome outcome = co_await writing;
    if (!outcome.ok) warn("Cannot save the preferences: " + outcome.error);
    for (const auto& waiter : waiters) waiter.complete(outcome.ok);
  }
  // Nothing suspends between the last check of pendingContent_ and this line, so a new save either
  // is seen by the loop or starts a new one.
  writing_ = false;
}

Task<bool> PreferencesStore::secretOp(SecretCall call, std::string key, std::string value) {
  auto self = shared_from_this();
  Completer<bool> mine;
  // Each call waits for the one before it and becomes the link the next one waits for. Of three
  // calls, the third starts only when the second has completed. The earlier result is ignored, so
  // one failure does not block the others.
  Completer<bool> previous = std::exchange(secretTail_, mine);
  auto turn = previous.task();
  co_await turn;
  SecretOutcome outcome;
  try {
    if (call == SecretCall::store) {
      auto storing = storeSecret(path_, key, value, nullptr);
      outcome = co_await storing;
    } else {
      auto clearing = clearSecret(path_, call == SecretCall::clearAll ? std::string() : key, nullptr);
      outcome = co_await clearing;
    }
  } catch (const std::exception& e) {
    // An exception becomes a failed outcome, because the link below must be completed on this path
    // too; otherwise all later calls would hang.
    outcome = {false, std::nullopt, e.what()};
  }
  if (!outcome.ok) warn("Secret Service call failed for the key " + (key.empty() ? "*" : key) + ": " + outcome.error);
  mine.complete(outcome.ok);
  co_return outcome.ok;
}

// Brings the loaded entries and the service into agreement, then switches the store over to it. An
// empty reason means that everything has worked so far; the first failure fills it and ends the
// loop.
Task<bool> PreferencesStore::connectSecretService() {
  auto self = shared_from_this();
  std::string reason;
  if (!sessionBusConfigured()) {
    reason = "no D-Bus session bus";
  } else {
    // One deadline covers the probe and all the calls for the keys together, so opening waits
    // about 5 seconds at most here, not 5 per call.
    CancelAfter deadline(kSecretServiceTimeoutSeconds);
    auto probing = probeSecretService(deadline.get());
    reason = co_await probing;

    // Nothing changes in memory until every call succeeded: a failure half-way leaves the
    // file-only view of this run as it was loaded.
    std::vector<std::pair<std::string, std::string>> found;  // values of null members
    std::vector<std::string> gone;                           // null members without an item
    bool moved = false;                                      // secrets of a file-only run
    for (const char* key : kSecretKeys) {
      if (!reason.empty()) break;
      const Entry* entry = find(key);
      SecretOutcome outcome;
      if (!entry) {
        // The file has no such key, so an item still in the service is left over, for example from
        // a removal in a file-only run.
        auto clearing = clearSecret(path_, key, deadline.get());
        outcome = co_await clearing;
      } else if (!entry->value) {
        auto looking = lookupSecret(path_, key, deadline.get());
        outcome = co_await looking;
        if (outcome.ok && outcome.value) found.emplace_back(key, *outcome.value);
        if (outcome.ok && !outcome.value) gone.emplace_back(key);
      } else if (entry->value->is_string()) {
        // The file has the value itself, so it was saved without the service. It overwrites any
        // older item there.
        auto storing = storeSecret(path_, key, entry->value->get<std::string>(), deadline.get());
        outcome = co_await storing;
        moved = moved || outcome.ok;
      } else {
        continue;
      }
      if (!outcome.ok) reason = "Secret Service call failed: " + outcome.error;
    }
    if (reason.empty()) {
      // The entry is still there: the store has not been handed out yet, so nobody else has
      // changed the entries during the waits.
      for (auto& [key, value] : found) find(key)->value = nlohmann::json(std::move(value));
      for (const auto& key : gone) {
        std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
      }
      // Set before saving, because serialize() writes secrets as null only when the service is in
      // use.
      secretService_ = true;
      // Otherwise the file already holds nulls in the right places and need not be written again.
      if (moved || !gone.empty()) {
        // The secrets are in the service now; the file keeps only their places.
        auto writing = persist();
        co_await writing;
      }
      co_return true;
    }
  }
  warn("Secret Service unavailable (" + reason +
       "); sign-in tokens are kept in the private preferences file in this run");
  co_return false;
}

}  // namespace quilo
