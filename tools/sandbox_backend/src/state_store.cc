/*
 * Keeps the backend's state in memory and on disk as one JSON document, with uploaded bytes as
 * separate files in a folder beside it. For each record type a toJson overload and a reader form a
 * pair that must agree on member names; listToJson and listFrom apply them to whole lists. load()
 * fills the state from the document and save() writes all of it back, so changes made through
 * state() last only once save() has run. Both the document and the uploaded files go through
 * writeFileAtomically, which replaces a file in one step.
 */
#include "state_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sandbox {
namespace fs = std::filesystem;
namespace {

// Each record type is written as an object with its members in a fixed order and
// read back leniently (absent members take their defaults).

OrderedJson toJson(const User& u) {
  return {{"appUserUUID", u.uuid},
          {"email", u.email},
          {"salt", u.salt},
          {"passwordHash", u.passwordHash},
          {"groupUUID", u.groupUuid},
          {"signupChannel", u.signupChannel},
          {"googleSub", u.googleSub},
          {"newsletterAllowed", u.newsletterAllowed},
          {"verifiedEmail", u.verifiedEmail},
          {"anonymous", u.anonymous},
          {"createdAt", u.createdAt}};
}
// Values are matched to the struct by position, so their order here must follow the declaration of
// User. Two swapped strings would still compile. The other readers that return a braced list
// depend on their structs in the same way.
User userFrom(const Json& j) {
  return {stringOr(j, "appUserUUID"),  stringOr(j, "email"),           stringOr(j, "salt"),
          stringOr(j, "passwordHash"), stringOr(j, "groupUUID"),       stringOr(j, "signupChannel", "EMAIL"),
          stringOr(j, "googleSub"),    boolOr(j, "newsletterAllowed"), boolOr(j, "verifiedEmail"),
          boolOr(j, "anonymous"),      intOr(j, "createdAt")};
}

OrderedJson toJson(const Group& g) {
  return {{"uuid", g.uuid}, {"ownerUUID", g.ownerUuid}, {"createdAt", g.createdAt}};
}
Group groupFrom(const Json& j) { return {stringOr(j, "uuid"), stringOr(j, "ownerUUID"), intOr(j, "createdAt")}; }

OrderedJson toJson(const Session& s) {
  return {
      {"accessToken", s.accessToken}, {"refreshToken", s.refreshToken},       {"appUserUUID", s.userUuid},
      {"deviceUUID", s.deviceUuid},   {"accessExpiresAt", s.accessExpiresAt}, {"refreshExpiresAt", s.refreshExpiresAt},
      {"rotatedAt", s.rotatedAt}};
}
// A session without "rotatedAt" reads as 0, the value of one whose refresh token has not been
// exchanged.
Session sessionFrom(const Json& j) {
  return {stringOr(j, "accessToken"), stringOr(j, "refreshToken"), stringOr(j, "appUserUUID"),
          stringOr(j, "deviceUUID"),  intOr(j, "accessExpiresAt"), intOr(j, "refreshExpiresAt"),
          intOr(j, "rotatedAt")};
}

OrderedJson toJson(const Device& d) {
  OrderedJson j = {{"uuid", d.uuid},         {"deviceType", d.deviceType}, {"name", d.name},
                   {"platform", d.platform}, {"apiKey", d.apiKey},         {"groupUUID", d.groupUuid},
                   {"fcmToken", d.fcmToken}, {"createdAt", d.createdAt}};
  // Written only when set, so that a device without capabilities comes back without them. An empty
  // string counts as set and survives the round trip.
  if (d.capabilities) j["capabilities"] = *d.capabilities;
  return j;
}
// Fills the members by name because the optional capabilities need a test of their own; a value
// that is not a string is treated as absent.
Device deviceFrom(const Json& j) {
  Device d;
  d.uuid = stringOr(j, "uuid");
  d.deviceType = stringOr(j, "deviceType");
  d.name = stringOr(j, "name");
  d.platform = stringOr(j, "platform", "unknown");
  d.apiKey = stringOr(j, "apiKey");
  if (j.contains("capabilities") && j["capabilities"].is_string()) {
    d.capabilities = j["capabilities"].get<std::string>();
  }
  d.groupUuid = stringOr(j, "groupUUID");
  d.fcmToken = stringOr(j, "fcmToken");
  d.createdAt = intOr(j, "createdAt");
  return d;
}

OrderedJson toJson(const Subject& s) {
  return {{"uuid", s.uuid},           {"groupUUID", s.groupUuid},
          {"name", s.name},           {"avatarType", s.avatarType},
          {"imageFile", s.imageFile}, {"imageContentType", s.imageContentType},
          {"createdAt", s.createdAt}};
}
// imageFile is relative to filesDir(), so the state file and its folder can be moved together
// without touching the records.
Subject subjectFrom(const Json& j) {
  return {stringOr(j, "uuid"),      stringOr(j, "groupUUID"),
          stringOr(j, "name"),      stringOr(j, "avatarType", "DEFAULT_1"),
          stringOr(j, "imageFile"), stringOr(j, "imageContentType"),
          intOr(j, "createdAt")};
}

OrderedJson toJson(const Video& v) {
  return {{"objectUuid", v.objectUuid},
          {"subjectUuid", v.subjectUuid},
          {"contentType", v.contentType},
          {"objectName", v.objectName},
          {"file", v.file},
          {"createdAt", v.createdAt},
          {"uploadCompletedAt", v.uploadCompletedAt}};
}
// Here "file" is taken as stored and not resolved against the files folder, unlike the image and
// log names of other records.
Video videoFrom(const Json& j) {
  return {stringOr(j, "objectUuid"),    stringOr(j, "subjectUuid"), stringOr(j, "contentType", "video/mp4"),
          stringOr(j, "objectName"),    stringOr(j, "file"),        intOr(j, "createdAt"),
          intOr(j, "uploadCompletedAt")};
}

OrderedJson toJson(const PairingCode& p) {
  return {
      {"code", p.code},           {"groupUUID", p.groupUuid}, {"appUserUUID", p.userUuid}, {"deviceUUID", p.deviceUuid},
      {"createdAt", p.createdAt}, {"expiresAt", p.expiresAt}};
}
PairingCode pairingCodeFrom(const Json& j) {
  return {stringOr(j, "code"),       stringOr(j, "groupUUID"), stringOr(j, "appUserUUID"),
          stringOr(j, "deviceUUID"), intOr(j, "createdAt"),    intOr(j, "expiresAt")};
}

OrderedJson toJson(const Subscription& s) {
  return {{"appUserUUID", s.userUuid},
          {"deviceUUID", s.deviceUuid},
          {"subjectUUID", s.subjectUuid},
          {"fcmToken", s.fcmToken},
          {"createdAt", s.createdAt}};
}
Subscription subscriptionFrom(const Json& j) {
  return {stringOr(j, "appUserUUID"), stringOr(j, "deviceUUID"), stringOr(j, "subjectUUID"), stringOr(j, "fcmToken"),
          intOr(j, "createdAt")};
}

OrderedJson toJson(const Feedback& f) {
  return {{"id", f.id},           {"appUserUUID", f.userUuid}, {"deviceUUID", f.deviceUuid},
          {"message", f.message}, {"category", f.category},    {"email", f.email},
          {"logFile", f.logFile}, {"imageFile", f.imageFile},  {"createdAt", f.createdAt}};
}
Feedback feedbackFrom(const Json& j) {
  return {stringOr(j, "id"),      stringOr(j, "appUserUUID"), stringOr(j, "deviceUUID"),
          stringOr(j, "message"), stringOr(j, "category"),    stringOr(j, "email"),
          stringOr(j, "logFile"), stringOr(j, "imageFile"),   intOr(j, "createdAt")};
}

OrderedJson toJson(const Mail& m) {
  OrderedJson j = {{"id", m.id},       {"kind", m.kind},   {"appUserUUID", m.userUuid},
                   {"email", m.email}, {"token", m.token}, {"link", m.link}};
  // Three states are kept apart: true, false and not stated. The last is expressed by leaving the
  // member out.
  if (m.newsletterAllowed) j["newsletterAllowed"] = *m.newsletterAllowed;
  j["used"] = m.used;
  j["createdAt"] = m.createdAt;
  return j;
}
Mail mailFrom(const Json& j) {
  Mail m;
  m.id = stringOr(j, "id");
  m.kind = stringOr(j, "kind");
  m.userUuid = stringOr(j, "appUserUUID");
  m.email = stringOr(j, "email");
  m.token = stringOr(j, "token");
  m.link = stringOr(j, "link");
  // Anything but a boolean leaves the optional empty, which differs from a stored false.
  if (j.contains("newsletterAllowed") && j["newsletterAllowed"].is_boolean()) {
    m.newsletterAllowed = j["newsletterAllowed"].get<bool>();
  }
  m.used = boolOr(j, "used");
  m.createdAt = intOr(j, "createdAt");
  return m;
}

// The element type picks the toJson overload, so a new record type needs one declared above.
// Starting from array() makes an empty list come out as [] and not as null.
template <typename T>
OrderedJson listToJson(const std::vector<T>& items) {
  OrderedJson list = OrderedJson::array();
  for (const T& item : items) list.push_back(toJson(item));
  return list;
}

// Tolerates gaps: a missing key or a value that is no array gives an empty list, and items that
// are not objects are dropped, so [{}, 5, {}] yields two records. What is dropped here is gone
// from the file after the next save().
template <typename T, typename Reader>
std::vector<T> listFrom(const Json& root, const char* key, Reader read) {
  std::vector<T> result;
  auto it = root.find(key);
  if (it == root.end() || !it->is_array()) return result;
  for (const Json& item : *it) {
    if (item.is_object()) result.push_back(read(item));
  }
  return result;
}

// Best effort: neither a failed open nor a failed sync is reported to the caller.
void fsyncPath(const fs::path& path, int flags) {
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

// Writes to a temporary file, syncs it, then renames it over the target. Whoever opens the path
// sees the old content or the new, not a mixture, and a failed write or rename leaves the old file
// in place. The directory must exist already.
void writeFileAtomically(const fs::path& path, std::string_view bytes) {
  // A bare name such as "state.json" has an empty parent, which could not be opened for the sync
  // at the end.
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  // Has to lie in the target's own directory, since a rename does not work across file systems.
  // mkstemp replaces the six X characters in this very string, so afterwards it holds the real
  // name.
  std::string tempName = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tempName.data());
  if (fd < 0) {
    throw std::runtime_error("cannot create temporary file beside " + path.string() + ": " + std::strerror(errno));
  }
  std::size_t written = 0;
  // write() may take fewer bytes than offered, so the loop goes on from where it stopped. Empty
  // input skips it and produces an empty file.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      // Interrupted by a signal before anything was written; the same range is tried again.
      if (errno == EINTR) continue;
      // Saved first, because close and unlink may overwrite errno before the message is built.
      int error = errno;
      ::close(fd);
      ::unlink(tempName.c_str());
      throw std::runtime_error("cannot write " + tempName + ": " + std::strerror(error));
    }
    written += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0600);
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tempName.c_str());
    throw std::runtime_error("cannot sync " + tempName);
  }
  if (::rename(tempName.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(tempName.c_str());
    throw std::runtime_error("cannot rename over " + path.string() + ": " + std::strerror(error));
  }
  // The new name is an entry in the directory, so that is synced too for the rename to outlast a
  // power loss.
  fsyncPath(dir, O_RDONLY | O_DIRECTORY);
}

// Only remembers the path; load() has to be called to read what is stored there.
StateStore::StateStore(fs::path path) : path_(std::move(path)) {}

// Swaps the extension of the state file: "data/state.json" gives "data/state.files". The folder is
// not created here but by writeFile.
fs::path StateStore::filesDir() const {
  fs::path dir = path_;
  dir.replace_extension(".files");
  return dir;
}

// An empty file is treated like a fresh state and leaves state_ as it was. Text that is not a JSON
// object throws before state_ is touched.
void StateStore::load() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return;  // a fresh state
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (buffer.str().empty()) return;
  Json root = Json::parse(buffer.str(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    throw std::runtime_error("state file " + path_.string() + " is not a JSON object");
  }
  // Starts from a blank state, so settings from before do not linger when the file has none.
  state_ = State{};
  state_.users = listFrom<User>(root, "users", userFrom);
  state_.groups = listFrom<Group>(root, "groups", groupFrom);
  state_.sessions = listFrom<Session>(root, "sessions", sessionFrom);
  state_.devices = listFrom<Device>(root, "devices", deviceFrom);
  state_.subjects = listFrom<Subject>(root, "subjects", subjectFrom);
  state_.videos = listFrom<Video>(root, "videos", videoFrom);
  state_.pairingCodes = listFrom<PairingCode>(root, "pairingCodes", pairingCodeFrom);
  state_.subscriptions = listFrom<Subscription>(root, "subscriptions", subscriptionFrom);
  state_.feedback = listFrom<Feedback>(root, "feedback", feedbackFrom);
  state_.outbox = listFrom<Mail>(root, "outbox", mailFrom);
  if (root.contains("serverSettings") && root["serverSettings"].is_object()) {
    // Parsed again in order: these members go out on the wire as stored.
    state_.serverSettings = OrderedJson::parse(buffer.str())["serverSettings"];
  }
  if (in.bad()) throw std::runtime_error("cannot read " + path_.string());
}

// Serializes the complete state on each call, so the cost grows with all records and not with the
// change. The text is finished before the file is written; if building it throws, the old file
// remains.
void StateStore::save() {
  OrderedJson root;
  // Written for the file's sake; load() does not look at it.
  root["version"] = 1;
  root["users"] = listToJson(state_.users);
  root["groups"] = listToJson(state_.groups);
  root["sessions"] = listToJson(state_.sessions);
  root["devices"] = listToJson(state_.devices);
  root["subjects"] = listToJson(state_.subjects);
  root["videos"] = listToJson(state_.videos);
  root["pairingCodes"] = listToJson(state_.pairingCodes);
  root["subscriptions"] = listToJson(state_.subscriptions);
  root["feedback"] = listToJson(state_.feedback);
  root["outbox"] = listToJson(state_.outbox);
  root["serverSettings"] = state_.serverSettings;
  writeFileAtomically(path_, root.dump(2) + "\n");
}

// The name may contain folders, as in "images/" plus a uuid, and they are created as needed. An
// existing file of that name is replaced. The name comes back unchanged for the caller to keep in
// a record.
std::string StateStore::writeFile(const std::string& relativeName, std::string_view bytes) {
  fs::path target = filesDir() / relativeName;
  fs::create_directories(target.parent_path());
  writeFileAtomically(target, bytes);
  return relativeName;
}

// Tells a file that can't be opened (nullopt) from one that is empty (an empty string).
std::optional<std::string> StateStore::readFile(const std::string& relativeName) const {
  std::ifstream in(filesDir() / relativeName, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Removing a file that does not exist is no error, and other failures are ignored as well. Records
// that still hold the name are not changed.
void StateStore::removeFile(const std::string& relativeName) {
  std::error_code ignored;
  fs::remove(filesDir() / relativeName, ignored);
}

}  // namespace sandbox
