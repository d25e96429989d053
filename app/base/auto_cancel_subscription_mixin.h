// An owned list of subscriptions, cancelled together when the owner closes.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "base/observable.h"

namespace quilo {

class AutoCancelSubscriptionMixin {
 public:
  // Subscribes `handler` to `source` (an Observable or EventChannel); an absent source
  // (a null pointer) is ignored.
  template <typename Source, typename Handler>
  void listen(const Source* source, Handler handler) {
    if (source) subscriptions_.push_back(source->listen(std::move(handler)));
  }
  template <typename Source, typename Handler>
  void listen(const Source& source, Handler handler) {
    subscriptions_.push_back(source.listen(std::move(handler)));
  }

  // Cancels every subscription in list order, then empties the list.
  void cancelAllSubscriptions() {
    for (auto& s : subscriptions_) s.cancel();
    subscriptions_.clear();
  }

  std::size_t subscriptionCount() const { return subscriptions_.size(); }

  ~AutoCancelSubscriptionMixin() { cancelAllSubscriptions(); }

 private:
  std::vector<Subscription> subscriptions_;
};

// The same list on a screen; the screen's dispose cancels it.
using AutoCancelSubscriptionStateMixin = AutoCancelSubscriptionMixin;

}  // namespace quilo
