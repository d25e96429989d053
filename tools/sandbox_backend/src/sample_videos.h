// Short sample recordings (H.264 video and AAC sound in MP4), made with GStreamer when a seed
// asks for them, so that players have real files to fetch.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace sandbox {

// Makes `count` files of about two seconds each in `dir` (kept when already there) and returns
// their paths. Throws when the encoders are missing.
std::vector<std::string> makeSampleVideos(const std::filesystem::path& dir, int count);

}  // namespace sandbox
