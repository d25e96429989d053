// Pipelines are stopped on threads of their own (stopping joins their media threads, never on the
// main loop). The process must not end under them: OpenSSL and GLib are torn down at exit while a
// stopping webrtcbin may still be making its DTLS elements.
#pragma once

#include <gst/gst.h>

#include <chrono>
#include <functional>

#include "app/base/gobject_ptr.h"

namespace quilo_webrtc {

// Sets the pipeline to NULL and releases it on a new thread; `after` runs on that thread last.
void stopPipelineInBackground(quilo::GObjectPtr<GstElement> pipeline, std::function<void()> after = {});

// Waits until every pipeline being stopped is stopped, or the time is up. Also runs at exit.
bool waitForPipelineTeardowns(std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace quilo_webrtc
