// Seed documents: accounts, devices, babies, videos and server settings that tests
// put into the state at start without going through the API.
#include "backend.h"
#include "crypto_util.h"
#include "sample_videos.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sandbox {
namespace {

// An absent member and an empty one fail alike; `where` begins the message so that the faulty kind
// of entry can be found.
std::string required(const Json& object, const char* key, const std::string& where) {
  std::string value = stringOr(object, key);
  if (value.empty()) throw std::runtime_error(where + ": \"" + key + "\" is required");
  return value;
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("seed: cannot read " + path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Needs nothing but a uuid. The group comes from the caller, and an API key left empty here is
// filled in by addDevice.
Device seedDevice(const Json& j, const std::string& groupUuid) {
  Device d;
  d.uuid = required(j, "uuid", "seed device");
  d.name = stringOr(j, "name", "Device");
  d.deviceType = stringOr(j, "deviceType", "unknown");
  d.platform = stringOr(j, "platform", "android");
  d.apiKey = stringOr(j, "apiKey");
  if (j.contains("capabilities")) {
    const Json& caps = j["capabilities"];
    // Capabilities are stored as text: a string is taken as it is, anything else is serialized, so
    // the object {"a": 1} becomes the string {"a":1}.
    d.capabilities = caps.is_string() ? caps.get<std::string>() : caps.dump();
  }
  d.groupUuid = groupUuid;
  d.createdAt = nowMs();
  return d;
}

}  // namespace

// Adds records to the state in memory and does not call save() itself. Users and devices that are
// already known are left as they are, so a seed can be applied again to a state it has already
// filled.
void Backend::applySeed(const std::string& text) {
  Json seed = Json::parse(text, nullptr, false);
  // With exceptions turned off, malformed text parses to a discarded value, which is no object
  // either, so both cases end in this error.
  if (!seed.is_object()) throw std::runtime_error("seed: the document must be a JSON object");
  State& state = store_.state();
  const int64_t now = nowMs();

  auto addDevice = [&](const Json& j, const std::string& groupUuid) {
    Device d = seedDevice(j, groupUuid);
    // The first configured key of the device's platform wins, since the key is no longer empty
    // after that. A key given in the seed is kept, and without a match it stays empty.
    for (const std::string& key : config_.apiKeys) {
      if (d.apiKey.empty() && platformOfKey(key) == d.platform) d.apiKey = key;
    }
    if (!findDevice(d.uuid)) state.devices.push_back(d);
  };

  for (const Json& u : seed.value("users", Json::array())) {
    std::string email = required(u, "email", "seed user");
    std::string uuid = stringOr(u, "appUserUUID", stableUuid("user/" + lowerAscii(email)));
    // Skips the whole entry, including its nested devices, sessions and subjects.
    if (findUser(uuid) || findUserByEmail(email)) continue;

    User user;
    user.uuid = uuid;
    user.email = email;
    user.groupUuid = stringOr(u, "groupUUID", stableUuid("group/" + uuid));
    user.anonymous = boolOr(u, "anonymous");
    user.signupChannel = stringOr(u, "signupChannel", user.anonymous ? "ANONYMOUS" : "EMAIL");
    user.googleSub = stringOr(u, "googleSub");
    user.newsletterAllowed = boolOr(u, "newsletterAllowed");
    user.verifiedEmail = boolOr(u, "verifiedEmail");
    user.createdAt = now;
    // Without a password both salt and hash stay empty, which marks an account that has none.
    if (std::string password = stringOr(u, "password"); !password.empty()) {
      user.salt = newSalt();
      user.passwordHash = hashPassword(user.salt, password);
    }
    state.users.push_back(user);
    // Users may name the same group; the one that causes it to be created becomes its owner.
    if (!findGroup(user.groupUuid)) state.groups.push_back({user.groupUuid, uuid, now});

    // Nested devices join the user's group; a "groupUUID" of their own is not read here.
    for (const Json& d : u.value("devices", Json::array())) addDevice(d, user.groupUuid);

    for (const Json& s : u.value("sessions", Json::array())) {
      Session session;
      session.accessToken = required(s, "accessToken", "seed session");
      session.refreshToken = stringOr(s, "refreshToken", randomToken());
      session.userUuid = uuid;
      session.deviceUuid = stringOr(s, "deviceUUID");
      // Lifetimes are configured in seconds and stored in milliseconds: 3600 becomes now +
      // 3600000. A seed can give a past time to get an expired session.
      session.accessExpiresAt = intOr(s, "accessExpiresAt", now + config_.tokenTtlSeconds * 1000);
      session.refreshExpiresAt = intOr(s, "refreshExpiresAt", now + config_.refreshTtlSeconds * 1000);
      state.sessions.push_back(session);
    }

    // Without a "subjects" member the account gets the unnamed baby a new group has.
    Json subjects = u.contains("subjects") ? u["subjects"] : Json::array({Json{{"name", ""}}});
    int index = 0;
    for (const Json& s : subjects) {
      Subject subject;
      // The index advances even when a uuid is given, because the default is computed either way;
      // the third subject of a group G without a uuid gets the one for "subject/G/2".
      subject.uuid = stringOr(s, "uuid", stableUuid("subject/" + user.groupUuid + "/" + std::to_string(index++)));
      subject.groupUuid = user.groupUuid;
      subject.name = stringOr(s, "name");
      subject.avatarType = stringOr(s, "avatarType", "DEFAULT_1");
      subject.createdAt = now;
      if (std::string image = stringOr(s, "image"); !image.empty()) {
        // The photo is copied below the files folder and the record keeps the relative name, so
        // the source file isn't needed later.
        subject.imageFile = store_.writeFile("images/" + subject.uuid, readBytes(image));
        subject.imageContentType = stringOr(s, "imageContentType");
      }
      state.subjects.push_back(subject);

      // "videos" is a list of video entries or {"count": N, "file": PATH}, or
      // {"count": N, "samples": K}: N entries served from K recordings made here.
      Json videos = s.value("videos", Json::array());
      // The object form is expanded into a plain list, so that one loop below handles both. With
      // count 5 and samples 2 the entries use recordings 0, 1, 0, 1, 0.
      if (videos.is_object()) {
        Json generated = Json::array();
        std::vector<std::string> samples;
        if (int64_t made = intOr(videos, "samples"); made > 0) {
          // At most 8 recordings are made, however many are asked for; further entries share them
          // in turn.
          samples = makeSampleVideos(store_.filesDir() / "samples", static_cast<int>(std::min<int64_t>(made, 8)));
        }
        for (int64_t i = 0; i < intOr(videos, "count"); ++i) {
          generated.push_back({{"file", samples.empty() ? stringOr(videos, "file")
                                                        : samples[static_cast<std::size_t>(i) % samples.size()]}});
        }
        videos = generated;
      }
      int64_t position = 0;
      for (const Json& v : videos) {
        Video video;
        video.objectUuid =
            stringOr(v, "objectUuid", stableUuid("video/" + subject.uuid + "/" + std::to_string(position)));
        video.subjectUuid = subject.uuid;
        video.contentType = stringOr(v, "contentType", "video/mp4");
        video.objectName = stringOr(v, "objectName", "videos/" + subject.uuid + "/" + video.objectUuid + ".mp4");
        video.file = stringOr(v, "file");
        // One minute apart, the first entry newest.
        video.uploadCompletedAt = intOr(v, "uploadCompletedAt", now - position * 60 * 1000);
        // Recording is taken to start 15 seconds before the upload ends: the third entry defaults
        // to an upload at now - 120000 and a creation at now - 135000.
        video.createdAt = intOr(v, "createdAt", video.uploadCompletedAt - 15 * 1000);
        state.videos.push_back(video);
        ++position;
      }
    }
  }

  // Devices outside a user name their group themselves; without "groupUUID" they belong to none.
  for (const Json& d : seed.value("devices", Json::array())) {
    addDevice(d, stringOr(d, "groupUUID"));
  }

  // Replaces the stored settings as a whole; a seed without an object here leaves them alone.
  if (seed.contains("serverSettings") && seed["serverSettings"].is_object()) {
    // Parsed again in order so that the members keep the order they have in the file.
    state.serverSettings = OrderedJson::parse(text)["serverSettings"];
  }
}

}  // namespace sandbox
