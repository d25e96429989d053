// The few backend calls a child unit makes to pair: register itself, and produce or consume a
// pairing code. JSON over HTTPS with libsoup on the main loop.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

typedef struct _SoupSession SoupSession;

namespace sim {

class BackendClient {
 public:
  // `baseUrl` ends with "/"; `caFile` signs the backend's certificate (empty: system trust).
  BackendClient(std::string baseUrl, std::string apiKey, const std::string& caFile);
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  // The answer: the HTTP status (0 when the request did not complete) and the body, parsed when
  // it is JSON (null otherwise).
  using Reply = std::function<void(unsigned status, const nlohmann::json& body)>;

  // POST "quilo2-controller/v1/<path>" with the API key.
  void post(const std::string& path, const nlohmann::json& body, Reply reply);

 private:
  std::string baseUrl_;
  std::string apiKey_;
  SoupSession* session_ = nullptr;
};

}  // namespace sim
