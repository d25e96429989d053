// Costs of the most used primitives: an observable update fanned out to 10 listeners, and one
// task round trip through the main loop.
#include <benchmark/benchmark.h>
#include <glib.h>

#include "base/observable.h"
#include "base/task.h"

using namespace quilo;

static void BM_ObservableUpdate10Listeners(benchmark::State& state) {
  Observable<int> value(0);
  long sum = 0;
  std::vector<Subscription> subs;
  for (int i = 0; i < 10; ++i) subs.push_back(value.listen([&sum](const int& v) { sum += v; }));
  int i = 0;
  for (auto _ : state) value.set(++i);
  benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ObservableUpdate10Listeners);

static void BM_TaskRoundTripThroughMainLoop(benchmark::State& state) {
  for (auto _ : state) {
    bool done = false;
    auto t = [&]() -> Task<void> {
      co_await yieldToLoop();
      done = true;
    }();
    while (!done) g_main_context_iteration(nullptr, TRUE);
  }
}
BENCHMARK(BM_TaskRoundTripThroughMainLoop);
