/*
 * Checks the Task coroutine type together with Completer, the sleep and yield helpers and the GIO
 * bridge. A task runs inside the call that creates it until its first real suspension; after that
 * the main loop resumes it, so tests that wait for something drive the loop with runTask or
 * runUntil.
 */
#include "base/task.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <thread>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/main_loop.h"

using namespace quilo;
using namespace std::chrono_literals;

namespace {

// Has nothing to wait for, so the task is finished when the call returns.
Task<int> immediate(int v) { co_return v; }

// `trace` is a reference used after the sleep, so the vector must outlive the task. `name` is
// taken by value, which puts a copy in the coroutine frame.
Task<int> afterSleep(std::vector<std::string>& trace, std::string name, std::chrono::milliseconds d, int v) {
  trace.push_back(name + ":start");
  co_await sleepFor(d);
  trace.push_back(name + ":resumed");
  co_return v;
}

Task<int> throwsAfterYield() {
  co_await yieldToLoop();
  throw std::runtime_error("boom");
}

}  // namespace

TEST(Task, StartsEagerlyAndResumesInTimerOrder) {
  std::vector<std::string> trace;
  // Far apart, so that a busy machine never finds both timers due in one loop iteration.
  auto slow = afterSleep(trace, "slow", 300ms, 1);
  auto fast = afterSleep(trace, "fast", 1ms, 2);
  // Both ran up to their first suspension before anyone awaited them.
  EXPECT_EQ(trace, (std::vector<std::string>{"slow:start", "fast:start"}));
  // The tasks become parameters, so the coroutine frame keeps them while it waits. Both timers
  // already run, so the order of awaiting does not affect the trace, and a result that is ready
  // early is kept until it is awaited.
  auto sum = [](Task<int> a, Task<int> b) -> Task<int> { co_return co_await a + co_await b; }(std::move(slow),
                                                                                              std::move(fast));
  EXPECT_EQ(test::runTask(std::move(sum)), 3);
  EXPECT_EQ(trace, (std::vector<std::string>{"slow:start", "fast:start", "fast:resumed", "slow:resumed"}));
}

TEST(Task, AwaitingAFinishedTaskContinuesAtOnce) {
  bool after = false;
  // The captures live in the closure, which ends with this statement, so the body must finish
  // within it. It does, because immediate(7) is done before it is awaited.
  auto outer = [&]() -> Task<int> {
    int v = co_await immediate(7);
    after = true;
    co_return v;
  }();
  EXPECT_TRUE(after);  // no loop iteration needed
  EXPECT_EQ(outer.result(), 7);
}

TEST(Task, ExceptionsCrossCoAwait) {
  auto outer = []() -> Task<std::string> {
    try {
      // The inner task keeps the exception, and co_await throws it again here, where an ordinary
      // catch can take it.
      co_await throwsAfterYield();
    } catch (const std::runtime_error& e) {
      co_return std::string("caught ") + e.what();
    }
    co_return "not thrown";
  }();
  EXPECT_EQ(test::runTask(std::move(outer)), "caught boom");
}

TEST(Task, DroppedTaskStillRunsToItsEnd) {
  bool finished = false;
  {
    // The flag is a parameter: a capture would live in the closure, gone once the statement ends.
    auto t = [](bool& done) -> Task<void> {
      // The handle `t` is destroyed while the coroutine sleeps here, yet the timer must still find
      // it alive and resume it.
      co_await sleepFor(1ms);
      done = true;
    }(finished);
  }
  EXPECT_TRUE(test::runUntil([&] { return finished; }));
}

TEST(Task, CompleterResumesAwaiterOnLoopAndKeepsFirstValue) {
  Completer<int> completer;
  auto t = completer.task();
  EXPECT_FALSE(t.done());
  // Copies of a completer share one state, so completing the thread's copy finishes the task taken
  // from the original.
  std::thread producer([completer] { completer.complete(5); });
  // Joining first settles the order: 5 is in place before 6 is tried, and the later value is
  // dropped without an error.
  producer.join();
  completer.complete(6);
  EXPECT_EQ(test::runTask(std::move(t)), 5);
}

TEST(Task, GioAsyncDeliversTheResult) {
  auto t = []() -> Task<bool> {
    // The file is a local of the coroutine, so it stays alive across the wait for the callback.
    g_autoptr(GFile) file = g_file_new_for_path("/proc/self/status");
    // The callback and its data must go to GIO unchanged, as they lead back to this coroutine.
    auto r = co_await gioAsync([&](GAsyncReadyCallback cb, gpointer data) {
      g_file_query_info_async(file, G_FILE_ATTRIBUTE_STANDARD_TYPE, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, nullptr,
                              cb, data);
    });
    // The finish call takes the same file that started the query. No error is collected, so a
    // failure shows only as a null info.
    g_autoptr(GFileInfo) info = g_file_query_info_finish(file, r.get(), nullptr);
    co_return info != nullptr;
  }();
  EXPECT_TRUE(test::runTask(std::move(t)));
}
