/*
 * Checks how listeners are called by Observable, which keeps its latest value, by EventChannel,
 * which does not, and by the streams derived from them. Delivery is synchronous: the expectations
 * follow set or emit directly, with no main loop. A listener stays attached while its Subscription
 * lives and is not cancelled, so the tests hold the subscriptions in locals.
 */
#include "base/observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quilo;

TEST(Observable, ReplaysLatestToNewListenerButEventChannelDoesNot) {
  Observable<int> value;
  EventChannel<int> events;
  value.set(1);
  value.set(2);
  events.emit(1);

  std::vector<int> fromValue, fromEvents;
  auto a = value.listen([&](const int& v) { fromValue.push_back(v); });
  auto b = events.listen([&](const int& v) { fromEvents.push_back(v); });
  EXPECT_EQ(fromValue, std::vector<int>{2});
  EXPECT_TRUE(fromEvents.empty());

  value.set(3);
  events.emit(4);
  EXPECT_EQ(fromValue, (std::vector<int>{2, 3}));
  EXPECT_EQ(fromEvents, std::vector<int>{4});
}

TEST(Observable, StartsWithoutValueAndReplaysNothing) {
  // Unset is not the same as holding an empty string: there is nothing to replay until the first
  // set.
  Observable<std::string> value;
  int calls = 0;
  auto s = value.listen([&](const std::string&) { ++calls; });
  EXPECT_FALSE(value.hasValue());
  EXPECT_EQ(calls, 0);
}

TEST(Observable, CancellingAnotherListenerDuringDeliveryStopsIt) {
  EventChannel<int> events;
  std::vector<std::string> calls;
  Subscription second;
  auto first = events.listen([&](const int&) {
    calls.push_back("first");
    second.cancel();
  });
  second = events.listen([&](const int&) { calls.push_back("second"); });
  // The first listener runs first and its cancel counts within the same emit, so "second" is not
  // recorded even once. The second emit cancels an already cancelled subscription, which has to be
  // harmless.
  events.emit(1);
  events.emit(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
}

TEST(Observable, ListenerMayCancelItselfAndAddOthersDuringDelivery) {
  Observable<int> value(0);
  std::vector<std::string> calls;
  Subscription self, added;
  self = value.listen([&](const int& v) {
    calls.push_back("self " + std::to_string(v));
    // The replay of 0 runs inside listen, before `self` is assigned, so the cancel has to wait for
    // 1.
    if (v == 1) {
      self.cancel();
      // The new listener gets 1 once, from its own replay, and not again from the delivery still
      // in progress.
      added = value.listen([&](const int& w) { calls.push_back("added " + std::to_string(w)); });
    }
  });
  value.set(1);
  value.set(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"self 0", "self 1", "added 1", "added 2"}));
}

TEST(Observable, DestroyedSubscriptionAndClosedStreamDeliverNothing) {
  Observable<int> value;
  int calls = 0;
  {
    auto s = value.listen([&](const int&) { ++calls; });
    value.set(1);
  }
  value.set(2);
  EXPECT_EQ(calls, 1);

  auto s = value.listen([&](const int&) { ++calls; });  // replay of 2
  value.close();
  value.set(3);
  EXPECT_EQ(calls, 2);
  // A set after close is ignored altogether: the stored value stays 2 as well.
  EXPECT_EQ(*value.value(), 2);
}

TEST(Observable, SubscriptionOutlivingItsStreamIsHarmless) {
  Subscription s;
  {
    EventChannel<int> events;
    s = events.listen([](const int&) {});
  }
  // The end of the channel makes the subscription inactive, and the cancel below must not reach
  // for the destroyed channel.
  EXPECT_FALSE(s.active());
  s.cancel();
}

TEST(Observable, CombineLatestWaitsForAllThenEmitsEachChange) {
  Observable<int> a;
  Observable<std::string> b;
  auto both = combineLatest(a, b);
  std::vector<std::tuple<int, std::string>> seen;
  auto s = both.listen([&](const std::tuple<int, std::string>& t) { seen.push_back(t); });
  // `b` has no value yet, so no tuple can be built. Setting it gives {1, "x"}, and the next change
  // of `a` reuses the stored "x".
  a.set(1);
  EXPECT_TRUE(seen.empty());
  b.set("x");
  a.set(2);
  EXPECT_EQ(seen, (std::vector<std::tuple<int, std::string>>{{1, "x"}, {2, "x"}}));
}

TEST(Observable, DistinctDropsRepeats) {
  Observable<int> source;
  auto unique = distinct(source);
  std::vector<int> seen;
  auto s = unique.listen([&](const int& v) { seen.push_back(v); });
  // Each value is compared with the one just before it, not with all seen so far, so the last 1
  // passes after the 2.
  for (int v : {1, 1, 2, 2, 1}) source.set(v);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 1}));
}
