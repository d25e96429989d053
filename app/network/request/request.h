// How a repository describes one backend call.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quilo {

enum class RequestMethod { get, post, put, delete_, patch, head };

namespace request_method {
// "GET", "POST", ...
std::string wireName(RequestMethod method);
// Finds a method by its lower-case name; an unknown text is an error (std::invalid_argument).
RequestMethod fromName(const std::string& name);
}  // namespace request_method

// An endpoint: method and path template relative to the base address, e.g.
// "quilo2-controller/v1/devices/{deviceId}".
struct Request {
  RequestMethod method;
  std::string basePath;
  bool operator==(const Request&) const = default;
};

// One part of a multipart form (image upload).
struct MultipartFile {
  std::string field;
  std::string fileName;
  std::string contentType;
  std::string bytes;
  bool operator==(const MultipartFile&) const = default;
};
struct MultipartForm {
  std::vector<std::pair<std::string, std::string>> fields;
  std::vector<MultipartFile> files;
  bool operator==(const MultipartForm&) const = default;
};

// A JSON text (from a record's toJson) or a multipart form.
using RequestBody = std::variant<std::string, MultipartForm>;

// Per-call options: method text, extra headers and extra entries ("basePath").
struct Options {
  std::string method;
  std::map<std::string, std::string> headers;
  std::map<std::string, std::string> extra;
  bool operator==(const Options&) const = default;
};

struct DioRequest {
  Request request;
  std::optional<RequestBody> body;
  std::optional<std::map<std::string, std::string>> pathParameters;
  std::optional<std::map<std::string, nlohmann::json>> queryParameters;
  std::optional<Options> options;
  bool operator==(const DioRequest&) const = default;
};

// Replaces every "{name}" of each path parameter with its value, escaped as one path segment.
std::string expandPath(const std::string& basePath, const std::map<std::string, std::string>& parameters);

}  // namespace quilo

template <>
struct std::hash<quilo::Request> {
  std::size_t operator()(const quilo::Request& r) const {
    return std::hash<int>{}(static_cast<int>(r.method)) ^ (std::hash<std::string>{}(r.basePath) << 1);
  }
};
