#include "repository/server_settings_repository.h"

#include "database/key_value_store.h"
#include "network/api_client.h"

namespace quilo {

Task<Result<ServerSettingsResponse>> ServerSettingsRepositoryImpl::getSettings() {
  auto self = shared_from_this();
  auto work = [self]() -> Task<ServerSettingsResponse> {
    if (self->cached_) co_return *self->cached_;
    std::exception_ptr failure;
    try {
      DioRequest call{Request{RequestMethod::get, "quilo2-controller/v1/settings"}, std::nullopt, std::nullopt,
                      std::nullopt, withXApiKey()};
      auto sending = performRequest<ServerSettingsResponse>(self->client_, call, &ServerSettingsResponse::fromMap);
      auto settings = co_await sending;
      self->cached_ = settings;
      spawn([](std::shared_ptr<KeyValueStore> store, std::string text) -> Task<void> {
        auto writing = store->setString("serverSettings", text);
        co_await writing;
      }(self->store_, settings.toJson().dump()));
      co_return settings;
    } catch (const Exception&) {
      failure = std::current_exception();
    }
    // Offline: the last stored answer, not cached, so the next call asks the backend again.
    auto stored = self->store_->getString("serverSettings");
    if (!stored || stored->empty()) std::rethrow_exception(failure);
    co_return ServerSettingsResponse::fromJson(*stored);
  };
  auto task = executeSafeAsync(work);
  co_return co_await task;
}

}  // namespace quilo
