/*
 * Serves a picture from the shared cache or fetches it once through a client without interceptors,
 * then stores the bytes. Failures end as a log line and an empty result instead of an exception.
 */
#include "network/image_loader.h"

#include "network/api_client.h"
#include "network/image_cache.h"
#include "service/logger/logger.h"

namespace quilo {

ImageLoader::ImageLoader(std::string extraCaFile) {
  BaseOptions options;
  options.extraCaFile = std::move(extraCaFile);
  options.contentType.clear();
  client_ = std::make_shared<HttpClient>(std::move(options));
}

Task<std::optional<std::string>> ImageLoader::load(std::string url, Headers headers) {
  auto self = shared_from_this();
  // The address alone is the key; `headers` play no part when the picture is already held.
  if (auto cached = ImageCache::instance().get(url)) co_return cached;
  // This client has no base address, so `url` must be absolute.
  auto request = client_->newRequest("GET", url);
  request.headers = std::move(headers);
  request.bodyLimit = kLargeBodyLimit;
  try {
    auto fetching = client_->fetch(std::move(request));
    auto response = co_await fetching;
    // Stores a copy first; the move in the next statement empties the response's body.
    ImageCache::instance().put(url, response.body);
    co_return std::move(response.body);
  } catch (const HttpClientError& error) {
    Logger::warning(LogType::http, "Unable to load image " + url + ": " + error.toString());
  } catch (const std::exception& error) {
    Logger::warning(LogType::http, "Unable to load image " + url + ": " + error.what());
  }
  co_return std::nullopt;
}

Headers imageRequestHeaders(const std::optional<std::string>& accessToken) {
  return Headers{{"Authorization", createBearerAccessToken(accessToken.value_or(""))}};
}

}  // namespace quilo
