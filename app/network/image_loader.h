// Pictures from the backend (baby photos, snapshots): fetched with the caller's request headers
// (the bearer token) over TLS verified as the API client verifies it, and kept in the ImageCache
// for the run. Its own client: the API client's interceptors would log image bytes and retry
// sign-in refreshes for a picture that may simply be missing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/task.h"
#include "network/http_client.h"

namespace quilo {

class ImageLoader : public std::enable_shared_from_this<ImageLoader> {
 public:
  // `extraCaFile`: trusted besides the system store, as for the API client.
  explicit ImageLoader(std::string extraCaFile);

  // The bytes at `url`: from the cache, or fetched with `headers`. None when the fetch fails
  // (logged without the headers, which carry the access token).
  Task<std::optional<std::string>> load(std::string url, Headers headers);

 private:
  std::shared_ptr<HttpClient> client_;
};

// The "Authorization" header of picture requests: the bearer form of the stored access token.
Headers imageRequestHeaders(const std::optional<std::string>& accessToken);

}  // namespace quilo
