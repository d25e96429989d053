// Readying the media engine before the first link: plugins loaded and the process's DTLS
// certificate made, off the main loop.
#pragma once

namespace quilo_webrtc {

// Starts the warm-up once per process (GStreamer must be initialised); later calls do nothing.
// The process waits for it at exit, so that it never runs into GStreamer being torn down.
void warmUpInBackground();

}  // namespace quilo_webrtc
