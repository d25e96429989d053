// The two kinds of media a track, a sender or a media line carries.
#pragma once

#include <optional>
#include <string_view>

namespace quilo_webrtc {

enum class MediaKind { audio, video };

// The kind's name in descriptions and in the engine interface: "audio" or "video".
inline const char* kindName(MediaKind kind) { return kind == MediaKind::video ? "video" : "audio"; }

inline std::optional<MediaKind> parseKind(std::string_view name) {
  if (name == "audio") return MediaKind::audio;
  if (name == "video") return MediaKind::video;
  return std::nullopt;
}

}  // namespace quilo_webrtc
