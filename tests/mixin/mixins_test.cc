/*
 * Checks subscriptions owned by a mixin: they end together on cancelAllSubscriptions, and a
 * disposed view model keeps its last loading value. ViewModel and Screen are thin subclasses that
 * let the tests set off errors and loading changes.
 */
#include <gtest/gtest.h>

#include "base/auto_cancel_subscription_mixin.h"
#include "base/exceptions.h"
#include "mixin/listen_errors_mixin.h"

using namespace quilo;

namespace {
struct ViewModel : BaseViewModel {
  void fail() { pushError(std::make_exception_ptr(Exception("x"))); }
  void busy(bool b) { setLoading(b); }
};
struct Screen : AutoCancelSubscriptionStateMixin, ListenErrorsMixin {
  void start(const ViewModel& vm, bool& shown) {
    listenErrors(*this, vm, [&shown] { return shown; });
  }
};
}  // namespace

TEST(Mixins, OwnedSubscriptionsAreCancelledTogetherAndAbsentSourcesIgnored) {
  ViewModel vm;
  AutoCancelSubscriptionMixin owner;
  std::vector<bool> seen;
  owner.listen(vm.loading(), [&](const bool& b) { seen.push_back(b); });
  const EventChannel<int>* absent = nullptr;
  owner.listen(absent, [](const int&) {});
  EXPECT_EQ(owner.subscriptionCount(), 1u);
  vm.busy(true);
  owner.cancelAllSubscriptions();
  vm.busy(false);
  // The leading false is the current value, delivered on listening; busy(false) comes after the
  // cancellation and is not seen.
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  EXPECT_EQ(owner.subscriptionCount(), 0u);
}

TEST(Mixins, ViewModelDisposeClosesItsChannelsAndScreensListenToErrors) {
  ViewModel vm;
  Screen screen;
  bool shown = false;  // a screen no longer shown hands nothing to the error dialog
  screen.start(vm, shown);
  EXPECT_EQ(screen.subscriptionCount(), 1u);
  vm.fail();
  vm.dispose();
  vm.busy(true);
  // busy(true) came after dispose(), so the channel still holds false.
  EXPECT_EQ(vm.loading().value(), std::optional<bool>(false));
}
