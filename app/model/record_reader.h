// Reading of nested records and lists on top of json_read::Reader. A failure inside a nested
// record or list item is raised again with the path that leads to it, e.g.
// "DevicesResponse.devices[1]: DeviceResponse.platformResponseDTO: PlatformResponseDto.apiKey is missing".
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/exceptions.h"
#include "base/json_parse.h"
#include "base/json_read.h"

namespace quilo::json_read {

// Runs `read` and prefixes the message of a FormatException it raises with `path`.
template <typename F>
auto atPath(const std::string& path, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const FormatException& e) {
    throw FormatException(path + ": " + e.message());
  }
}

// Reads a JSON array of records with T::fromMap, naming the failing item's index.
template <typename T>
std::vector<T> readRecordList(const nlohmann::json& list, const std::string& path) {
  if (!list.is_array()) throw FormatException(path + " is not a list");
  std::vector<T> items;
  items.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto itemPath = path + "[" + std::to_string(i) + "]";
    items.push_back(atPath(itemPath, [&] { return T::fromMap(list[i]); }));
  }
  return items;
}

// Keeps the first occurrence of each item, in order: the wire form of a set.
inline std::vector<std::string> withoutRepeats(const std::vector<std::string>& items) {
  std::vector<std::string> unique;
  unique.reserve(items.size());
  for (const auto& item : items) {
    if (std::find(unique.begin(), unique.end(), item) == unique.end()) unique.push_back(item);
  }
  return unique;
}

class RecordReader : public Reader {
 public:
  RecordReader(const nlohmann::json& map, const std::string& record) : Reader(map, record), record_(record) {}

  template <typename T>
  T requiredRecord(const std::string& key) const {
    const auto& value = required(key);
    return atPath(path(key), [&] { return T::fromMap(value); });
  }
  template <typename T>
  std::optional<T> optionalRecord(const std::string& key) const {
    const auto* value = find(key);
    if (!value) return std::nullopt;
    return atPath(path(key), [&] { return T::fromMap(*value); });
  }

  template <typename T>
  std::vector<T> requiredRecordList(const std::string& key) const {
    return readRecordList<T>(required(key), path(key));
  }
  template <typename T>
  std::optional<std::vector<T>> optionalRecordList(const std::string& key) const {
    const auto* value = find(key);
    if (!value) return std::nullopt;
    return readRecordList<T>(*value, path(key));
  }

  std::vector<std::string> requiredStringList(const std::string& key) const {
    const auto& list = required(key);
    if (!list.is_array()) fail(key, "is not a list");
    std::vector<std::string> items;
    items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (!list[i].is_string()) fail(key + "[" + std::to_string(i) + "]", "is not a string");
      items.push_back(list[i].get<std::string>());
    }
    return items;
  }
  std::vector<std::string> requiredStringSet(const std::string& key) const {
    return withoutRepeats(requiredStringList(key));
  }

 private:
  std::string path(const std::string& key) const { return record_ + "." + key; }

  std::string record_;
};

// Writes records as a JSON array with their toJson.
template <typename T>
nlohmann::ordered_json recordList(const std::vector<T>& items) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& item : items) list.push_back(item.toJson());
  return list;
}

// Decodes a stored JSON text; a text that is not JSON raises FormatException.
inline nlohmann::json parseJsonText(const std::string& text, const std::string& record) {
  try {
    return parseJson(text);
  } catch (const FormatException& e) {
    throw FormatException(record + " is " + e.message());
  }
}

}  // namespace quilo::json_read
