// Persistent backend state: one JSON file, rewritten atomically after each change,
// plus a folder beside it for uploaded bytes (baby photos, feedback attachments).
#pragma once

#include "json_util.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sandbox {

struct User {
  std::string uuid;
  std::string email;
  std::string salt;
  std::string passwordHash;  // empty for accounts without a password
  std::string groupUuid;
  std::string signupChannel;  // "EMAIL", "GOOGLE" or "ANONYMOUS"
  std::string googleSub;
  bool newsletterAllowed = false;
  bool verifiedEmail = false;
  bool anonymous = false;
  int64_t createdAt = 0;
};

struct Group {
  std::string uuid;
  std::string ownerUuid;
  int64_t createdAt = 0;
};

// One sign-in: an access token with the refresh token that renews it.
struct Session {
  std::string accessToken;
  std::string refreshToken;
  std::string userUuid;
  std::string deviceUuid;
  int64_t accessExpiresAt = 0;
  int64_t refreshExpiresAt = 0;
  int64_t rotatedAt = 0;  // set when the refresh token was exchanged
};

struct Device {
  std::string uuid;
  std::string deviceType;
  std::string name;
  std::string platform;
  std::string apiKey;
  std::optional<std::string> capabilities;
  std::string groupUuid;  // empty while the device belongs to no group
  std::string fcmToken;
  int64_t createdAt = 0;
};

struct Subject {
  std::string uuid;
  std::string groupUuid;
  std::string name;
  std::string avatarType;
  std::string imageFile;  // relative to the files folder; empty without photo
  std::string imageContentType;
  int64_t createdAt = 0;
};

struct Video {
  std::string objectUuid;
  std::string subjectUuid;
  std::string contentType;
  std::string objectName;
  std::string file;  // absolute path of the bytes served for it; may be empty
  int64_t createdAt = 0;
  int64_t uploadCompletedAt = 0;
};

struct PairingCode {
  std::string code;
  std::string groupUuid;
  std::string userUuid;
  std::string deviceUuid;
  int64_t createdAt = 0;
  int64_t expiresAt = 0;
};

struct Subscription {
  std::string userUuid;
  std::string deviceUuid;
  std::string subjectUuid;
  std::string fcmToken;
  int64_t createdAt = 0;
};

struct Feedback {
  std::string id;
  std::string userUuid;
  std::string deviceUuid;
  std::string message;
  std::string category;
  std::string email;
  std::string logFile;    // decoded log text, relative to the files folder
  std::string imageFile;  // decoded image bytes, relative to the files folder
  int64_t createdAt = 0;
};

// Mails the backend would send: verification and password-reset links.
struct Mail {
  std::string id;
  std::string kind;  // "verification" or "passwordReset"
  std::string userUuid;
  std::string email;
  std::string token;
  std::string link;
  std::optional<bool> newsletterAllowed;
  bool used = false;
  int64_t createdAt = 0;
};

struct State {
  std::vector<User> users;
  std::vector<Group> groups;
  std::vector<Session> sessions;
  std::vector<Device> devices;
  std::vector<Subject> subjects;
  std::vector<Video> videos;
  std::vector<PairingCode> pairingCodes;
  std::vector<Subscription> subscriptions;
  std::vector<Feedback> feedback;
  std::vector<Mail> outbox;
  OrderedJson serverSettings = OrderedJson::object();
};

class StateStore {
 public:
  explicit StateStore(std::filesystem::path path);

  // Reads the file when it exists; a file that cannot be read is an error.
  void load();
  // Writes a temporary file beside the state file, syncs it and renames it over.
  void save();

  State& state() { return state_; }
  const std::filesystem::path& path() const { return path_; }
  // Folder for uploaded bytes, created on demand.
  std::filesystem::path filesDir() const;

  // Writes bytes atomically below the files folder; returns the relative name.
  std::string writeFile(const std::string& relativeName, std::string_view bytes);
  std::optional<std::string> readFile(const std::string& relativeName) const;
  void removeFile(const std::string& relativeName);

 private:
  std::filesystem::path path_;
  State state_;
};

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sandbox
