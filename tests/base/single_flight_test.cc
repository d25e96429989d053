/*
 * Checks that callers who join SingleFlight during a run share it, and that a join after its end
 * starts a new one. Completers hold each run open until the test ends it, so both joins of a pair
 * fall within the same run.
 */
#include "base/single_flight.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/main_loop.h"

using namespace quilo;

TEST(SingleFlight, CallersWhileRunningShareOneRunAndItsOutcome) {
  SingleFlight<int> flight;
  int starts = 0;
  Completer<int> outcome;
  std::function<Task<int>()> start = [&] {
    // Counts the runs, not the joins.
    ++starts;
    return outcome.task();
  };
  auto first = flight.join(start);
  auto second = flight.join(start);
  EXPECT_TRUE(flight.running());
  outcome.complete(7);
  ASSERT_TRUE(test::runUntil([&] { return first.done() && second.done(); }));
  EXPECT_EQ(first.result(), 7);
  EXPECT_EQ(second.result(), 7);
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(flight.running());

  // A finished run is not reused; a failure reaches every waiter.
  Completer<int> failing;
  // The next run needs a new completer, because the first already holds 7.
  start = [&] {
    ++starts;
    return failing.task();
  };
  auto third = flight.join(start);
  auto fourth = flight.join(start);
  failing.completeError(std::make_exception_ptr(std::runtime_error("refused")));
  ASSERT_TRUE(test::runUntil([&] { return third.done() && fourth.done(); }));
  // Four joins have made two runs, one for each pair.
  EXPECT_EQ(starts, 2);
  EXPECT_THROW(third.result(), std::runtime_error);
  EXPECT_THROW(fourth.result(), std::runtime_error);
}
