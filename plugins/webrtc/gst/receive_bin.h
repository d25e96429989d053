// A receive bin: what webrtcbin's source pad of one remote track feeds. Depayloader and decoder,
// then an appsink that hands the frames to a remote track, or the audio output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "plugins/webrtc/gst/gst_media.h"
#include "plugins/webrtc/gst/gst_ptr.h"

namespace quilo_webrtc {

// What arrived on the receive bins of one connection (written on media threads).
struct ReceiveCounters {
  std::atomic<std::uint64_t> videoFrames{0};
  std::atomic<std::uint64_t> audioSamples{0};  // at 48 kHz
  std::atomic<int> frameWidth{0}, frameHeight{0};

  api::ReceiveStats snapshot() const {
    return {videoFrames.load(), audioSamples.load(), frameWidth.load(), frameHeight.load()};
  }
};

struct ReceiveBin {
  GObjectPtr<GstElement> bin;
  std::shared_ptr<GstTrack> track;  // the remote track its frames go to
};

// A bin for what `pad` (a source pad of webrtcbin) carries; none when it cannot be built.
// Remote audio is played unless `muteAudio`.
std::optional<ReceiveBin> makeReceiveBin(GstPad* pad, const std::shared_ptr<ReceiveCounters>& counters, bool muteAudio);

// Puts the bin into the pipeline of the webrtcbin that made `pad` and links it; false when that
// webrtcbin has left its pipeline (the connection replaced it).
bool linkReceiveBin(GstElement* webrtc, GstPad* pad, const ReceiveBin& receiver);

}  // namespace quilo_webrtc
