/*
 * Checks the service registry with its properties, the list helpers and the tuple types. The
 * registry is one shared instance, so its tests use a fixture that empties it around each test;
 * the list and tuple tests work on local values.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "base/list_ops.h"
#include "base/pair.h"
#include "base/service_registry.h"

using namespace quilo;

namespace {
struct Service {
  int id;
};
// Not registered by any test here, so looking it up must miss.
struct Other {};

class Registry : public ::testing::Test {
 protected:
  // Clearing first removes what earlier code may have registered; clearing again afterwards keeps
  // these services from leaking into later tests.
  void SetUp() override { ServiceRegistry::instance().resetForTesting(); }
  void TearDown() override { ServiceRegistry::instance().resetForTesting(); }
};
}  // namespace

TEST_F(Registry, SecondRegistrationLeavesTheFirstInPlace) {
  registerSingletonSafe(std::make_shared<Service>(Service{1}));
  registerSingletonSafe(std::make_shared<Service>(Service{2}));
  // The second registration is dropped quietly: it neither replaces the first nor throws.
  EXPECT_EQ(get<Service>()->id, 1);
}

TEST_F(Registry, InstanceNamesKeepSeparateEntries) {
  registerSingletonSafe(std::make_shared<Service>(Service{1}), "a");
  registerSingletonSafe(std::make_shared<Service>(Service{2}), "b");
  EXPECT_EQ(get<Service>("a")->id, 1);
  EXPECT_EQ(get<Service>("b")->id, 2);
  // An unnamed lookup does not fall back to a named entry.
  EXPECT_EQ(getIfRegistered<Service>(), nullptr);
}

TEST_F(Registry, MissingTypeGivesNothingOrFailsPlainLookup) {
  EXPECT_EQ(getIfRegistered<Other>(), nullptr);
  // A service that may be absent has to be looked up with getIfRegistered, because get throws.
  EXPECT_THROW(get<Other>(), std::logic_error);
}

TEST_F(Registry, PropertiesAreUnsetUntilWrittenAndThenReplaced) {
  EXPECT_EQ(getProperty(property::kUserId), std::nullopt);
  setProperty("u1", property::kUserId);
  setProperty("u2", property::kUserId);
  EXPECT_EQ(getProperty(property::kUserId), "u2");
  EXPECT_EQ(getProperty(property::kDeviceId), std::nullopt);
}

TEST(ListOps, TakeLast) {
  const std::vector<int> list{1, 2, 3};
  struct Case {
    // Signed, because a negative count is accepted and gives an empty list, as 0 does. A count
    // past the end, such as 10 of 3, gives the whole list.
    long n;
    std::vector<int> expected;
  } cases[] = {{-1, {}}, {0, {}}, {1, {3}}, {2, {2, 3}}, {3, {1, 2, 3}}, {10, {1, 2, 3}}};
  for (const auto& c : cases) EXPECT_EQ(takeLast(list, c.n), c.expected) << "n=" << c.n;
}

TEST(ListOps, NoneAndChangeDuringWalk) {
  std::vector<int> list{1, 2, 3};
  EXPECT_TRUE(none(list, [](int v) { return v > 3; }));
  EXPECT_FALSE(none(list, [](int v) { return v == 2; }));
  // With no elements the predicate is not asked, so even one that accepts everything leaves the
  // answer true.
  EXPECT_TRUE(none(std::vector<int>{}, [](int) { return true; }));
  EXPECT_THROW(none(list,
                    [&](int v) {
                      // Growing the vector can invalidate the iterators of the walk in progress,
                      // so none() must notice the change and throw. Returning false for 1 lets the
                      // walk go on to where that matters.
                      if (v == 1) list.push_back(9);
                      return false;
                    }),
               std::logic_error);
}

TEST(ListOps, AddAndRemoveItemEmitACopy) {
  Observable<std::vector<int>> list(std::vector<int>{1, 2, 1});
  const std::vector<int> before = *list.value();
  const auto* beforeData = list.value()->data();
  std::vector<std::vector<int>> seen;
  auto s = list.listen([&](const std::vector<int>& v) { seen.push_back(v); });
  addItem(list, 3);
  removeItem(list, 1);
  removeItem(list, 7);
  // The first entry is the replay on listen. Removing 1 takes out the first match only, turning
  // {1, 2, 1, 3} into {2, 1, 3}. Removing 7 matches nothing but still emits, hence the repeated
  // last entry.
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{1, 2, 1}, {1, 2, 1, 3}, {2, 1, 3}, {2, 1, 3}}));
  EXPECT_EQ(before, (std::vector<int>{1, 2, 1}));
  EXPECT_NE(list.value()->data(), beforeData);

  Observable<std::vector<int>> empty;
  // With no value set yet, addItem starts from an empty list.
  addItem(empty, 5);
  EXPECT_EQ(*empty.value(), std::vector<int>{5});
}

TEST(Tuples, EqualityHashAndText) {
  Pair<int, std::string> p{1, "a"};
  EXPECT_EQ(p, (Pair<int, std::string>{1, "a"}));
  EXPECT_NE(p, (Pair<int, std::string>{2, "a"}));
  EXPECT_EQ(p.hash(), std::hash<int>{}(1) ^ std::hash<std::string>{}("a"));
  EXPECT_EQ(p.toString(), "Pair[1, a]");

  Quadruple<bool, int, bool, bool> q{true, 5, false, true};
  EXPECT_EQ(q.toString(), "Quadruple[true, 5, false, true]");
  EXPECT_EQ(q, (Quadruple<bool, int, bool, bool>{true, 5, false, true}));
  // Needs both equality and a std::hash for Quadruple; the two equal elements collapse into one.
  std::unordered_set<Quadruple<bool, int, bool, bool>> set{q, q};
  EXPECT_EQ(set.size(), 1u);
}
