// The broker and relay server settings, with the last answer kept for starts without network.
#pragma once

#include <memory>
#include <optional>

#include "base/result.h"
#include "model/server/server_settings_response.h"

namespace quilo {

class HttpClient;
class KeyValueStore;

class ServerSettingsRepository {
 public:
  virtual ~ServerSettingsRepository() = default;
  virtual Task<Result<ServerSettingsResponse>> getSettings() = 0;
};

class ServerSettingsRepositoryImpl : public ServerSettingsRepository,
                                     public std::enable_shared_from_this<ServerSettingsRepositoryImpl> {
 public:
  ServerSettingsRepositoryImpl(std::shared_ptr<HttpClient> client, std::shared_ptr<KeyValueStore> store)
      : client_(std::move(client)), store_(std::move(store)) {}
  Task<Result<ServerSettingsResponse>> getSettings() override;

 private:
  std::shared_ptr<HttpClient> client_;
  std::shared_ptr<KeyValueStore> store_;
  std::optional<ServerSettingsResponse> cached_;
};

}  // namespace quilo
