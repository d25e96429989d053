// The real key-value store: a private JSON file, with the sign-in secrets in the desktop's
// Secret Service when there is one.
//
// File format: one JSON object whose members are the keys in store order (first written
// first), each a JSON string (text) or boolean (flag). A member whose value is null is a secret
// key ("accessToken", "refreshToken", "user", and "serverSettings" for the broker and relay
// passwords it holds) whose value lives in the Secret Service: the
// file keeps only its place in the order. Without a Secret Service the secrets are ordinary
// string members of the same file, which is why it is 0600 in a 0700 directory.
//
// The file decides which keys exist: a Secret Service item whose key the file does not list
// is removed at open (a sign-out that happened while the service was unreachable must not
// come back), and a null member whose item is gone is dropped.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/key_value_store.h"

namespace quilo {

enum class SecretServiceMode {
  automatic,  // use the Secret Service when it answers at open, else the file for this run
  off,        // always the file
};

struct PreferencesStoreOptions {
  std::string path;  // empty: PreferencesStore::defaultPath()
  SecretServiceMode secretService = SecretServiceMode::automatic;
};

class PreferencesStore : public KeyValueStore, public std::enable_shared_from_this<PreferencesStore> {
 public:
  using Options = PreferencesStoreOptions;

  // <user config dir>/quilo_lite/preferences.json
  static std::string defaultPath();

  // Loads the file (missing, empty or invalid: an empty store, with a warning for the latter
  // two), removes temporaries left by interrupted writes, and connects the Secret Service.
  // Never fails. Name the options before awaiting: `auto opening = open(options);`.
  static Task<std::shared_ptr<PreferencesStore>> open(Options options);

  std::vector<std::pair<std::string, nlohmann::json>> entries() const override;
  std::optional<std::string> getString(const std::string& key) const override;
  std::optional<bool> getBool(const std::string& key) const override;
  bool containsKey(const std::string& key) const override;

  Task<bool> setString(const std::string& key, const std::string& value) override;
  Task<bool> setBool(const std::string& key, bool value) override;
  Task<bool> setStrings(std::vector<std::pair<std::string, std::string>> values) override;
  Task<bool> remove(const std::string& key) override;
  Task<bool> clear() override;

  const std::string& path() const { return path_; }
  // A file's content read as open() reads it and written back as every write writes it.
  static std::string reread(const std::string& content);
  // True when the secret keys are kept in the Secret Service in this run.
  bool usesSecretService() const { return secretService_; }

  struct Passkey {
    explicit Passkey() = default;
  };
  PreferencesStore(Passkey, std::string path);

 private:
  struct Entry {
    std::string key;
    // nullopt: a secret held in a Secret Service that this run could not reach. It keeps its
    // place in the file but is not part of the store's view.
    std::optional<nlohmann::json> value;
  };

  Entry* find(const std::string& key);
  const Entry* find(const std::string& key) const;
  bool heldInService(const Entry& entry) const;
  void load(const std::string& content);
  std::string serialize() const;

  Task<bool> put(std::vector<std::pair<std::string, nlohmann::json>> values);
  // Updates memory and starts the Secret Service call the change needs; sets `fileChanges`
  // when the file's content changes with it.
  Task<bool> assign(const std::string& key, nlohmann::json value, bool& fileChanges);
  Task<bool> connectSecretService();

  // File writes: one at a time off the main loop, in call order; a write still queued is
  // replaced by the newer snapshot (its callers learn the newer write's outcome).
  Task<bool> persist();
  Task<void> writeLoop();

  // Secret Service calls, one at a time in call order so that the last write wins.
  enum class SecretCall { store, clear, clearAll };
  Task<bool> secretOp(SecretCall call, std::string key, std::string value);

  std::string path_;
  std::vector<Entry> entries_;
  bool secretService_ = false;

  std::optional<std::string> pendingContent_;
  std::vector<Completer<bool>> pendingWaiters_;
  bool writing_ = false;

  Completer<bool> secretTail_;
};

}  // namespace quilo
