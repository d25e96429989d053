/*
 * Stops pipelines on detached threads, so that the caller does not wait for the state change. A
 * count under a mutex tracks the running ones, and a handler registered on first use waits at
 * process exit for it to reach zero, within a time limit.
 */
#include "plugins/webrtc/gst/pipeline_teardown.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace quilo_webrtc {

namespace {

struct Teardowns {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};

// Never destroyed: threads may still reach it while static objects go at exit.
Teardowns& teardowns() {
  static auto* state = new Teardowns;
  return *state;
}

void waitAtExit() { waitForPipelineTeardowns(); }

}  // namespace

void stopPipelineInBackground(quilo::GObjectPtr<GstElement> pipeline, std::function<void()> after) {
  static const bool registered = [] { return std::atexit(waitAtExit) == 0; }();
  (void)registered;
  {
    std::lock_guard lock(teardowns().mutex);
    // Raised before the thread exists, so a wait that begins right after this call already sees
    // the teardown.
    ++teardowns().running;
  }
  std::thread([owned = std::move(pipeline), after = std::move(after)]() mutable {
    gst_element_set_state(owned.get(), GST_STATE_NULL);
    // Our reference goes before the follow-up runs, and the count falls only after both.
    owned.reset();
    if (after) after();
    std::lock_guard lock(teardowns().mutex);
    --teardowns().running;
    teardowns().done.notify_all();
  }).detach();
}

bool waitForPipelineTeardowns(std::chrono::milliseconds limit) {
  std::unique_lock lock(teardowns().mutex);
  // False means that the limit passed with teardowns still running.
  return teardowns().done.wait_for(lock, limit, [] { return teardowns().running == 0; });
}

}  // namespace quilo_webrtc
