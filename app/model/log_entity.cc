/*
 * Turns a log entry into a readable text line and converts it to and from JSON. The entry keeps
 * its level and type as plain integers, so a number outside the enumerations survives reading and
 * writing. Only print() interprets them, through lookups that fall back to a fixed text.
 */
#include "model/log_entity.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "base/json_read.h"

namespace quilo {

namespace {
constexpr std::array<std::string_view, 5> kLevelLabels = {
    "\U0001F49C",    // 💜
    "\U0001F499",    // 💙
    "\u2139\uFE0F",  // ℹ️
    "\u26A0\uFE0F",  // ⚠️
    "\U0001F6D1",    // 🛑
};
constexpr std::array<std::string_view, 12> kTypeNames = {
    "error",    "flow",    "http",      "mqtt",   "firebase", "webrtc",
    "reserved", "restart", "discovery", "memory", "subject",  "pairing",
};
}  // namespace

std::string_view logLevelLabel(LogLevel level) {
  // A negative stored level becomes a huge index in this unsigned cast, so the single comparison
  // below catches both ends of the range.
  auto i = static_cast<std::size_t>(level);
  return i < kLevelLabels.size() ? kLevelLabels[i] : std::string_view("?");
}

std::string_view logTypeName(LogType type) {
  auto i = static_cast<std::size_t>(type);
  return i < kTypeNames.size() ? kTypeNames[i] : std::string_view("unknown");
}

std::string formatLogTime(std::int64_t timestampMs) {
  std::int64_t secs = timestampMs / 1000;
  std::int64_t ms = timestampMs % 1000;
  // Division truncates toward zero, so a time before 1970 borrows a second: -1 gives secs 0 and ms
  // -1, which become -1 and 999.
  if (ms < 0) {
    ms += 1000;
    secs -= 1;
  }
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // tm_mon counts from 0 and tm_year from 1900, so the year 2024 is held as 124 and printed as 24.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d %02d:%02d:%02d.%03d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

std::string LogEntity::print() const {
  std::string typeName(logTypeName(getType()));
  // toupper() is undefined for negative char values, hence the cast to unsigned char.
  for (auto& c : typeName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string line;
  line.reserve(48 + message.size());
  line.append(logLevelLabel(getLevel()));
  line.push_back(' ');
  line.append(formatLogTime(timestamp));
  line.push_back(' ');
  line.append(typeName);
  line.append(": ");
  line.append(message);
  return line;
}

nlohmann::ordered_json LogEntity::serializeToMap() const {
  nlohmann::ordered_json j;
  if (id) j["id"] = *id;
  j["level"] = level;
  j["timestamp"] = timestamp;
  j["type"] = type;
  j["message"] = message;
  return j;
}

std::string LogEntity::toJson() const { return serializeToMap().dump(); }

LogEntity LogEntity::fromMap(const nlohmann::json& map) {
  json_read::Reader r(map, "LogEntity");
  LogEntity e;
  e.id = r.optionalInt("id");
  e.level = r.requiredInt("level");
  e.timestamp = r.requiredInt("timestamp");
  e.type = r.requiredInt("type");
  e.message = r.requiredString("message");
  return e;
}

}  // namespace quilo
