// Log levels, categories and the log entry record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quilo {

// Severity; the ordinal is stored.
enum class LogLevel : std::int64_t { verbose = 0, debug = 1, info = 2, warning = 3, error = 4 };

// Category; the ordinals are part of the log table's format and are never renumbered.
enum class LogType : std::int64_t {
  error = 0,
  flow = 1,
  http = 2,
  mqtt = 3,
  firebase = 4,
  webrtc = 5,
  reserved = 6,  // taken, unused
  restart = 7,
  discovery = 8,
  memory = 9,
  subject = 10,
  pairing = 11,
};

// The one-symbol label of a level in the text line.
std::string_view logLevelLabel(LogLevel level);
// The value name of a category ("mqtt").
std::string_view logTypeName(LogType type);

struct LogEntity {
  std::optional<std::int64_t> id;
  std::int64_t level = 0;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::int64_t type = 0;
  std::string message;

  bool operator==(const LogEntity&) const = default;

  LogLevel getLevel() const { return static_cast<LogLevel>(level); }
  LogType getType() const { return static_cast<LogType>(type); }

  // "<label> dd.MM.yy HH:mm:ss.SSS <TYPE>: <message>", time in local time.
  std::string print() const;

  nlohmann::ordered_json serializeToMap() const;
  std::string toJson() const;
  static LogEntity fromMap(const nlohmann::json& map);
};

// Formats milliseconds since the epoch as local "dd.MM.yy HH:mm:ss.SSS".
std::string formatLogTime(std::int64_t timestampMs);

}  // namespace quilo
