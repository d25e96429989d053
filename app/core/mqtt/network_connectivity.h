// The operating system's network connectivity as a list of active connection kinds. The broker
// connection reacts to its changes; tests drive their own implementation.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "base/observable.h"
#include "base/signal_connection.h"

namespace quilo {

enum class NetworkKind { wifi, ethernet, mobile, vpn, other };

class NetworkConnectivity {
 public:
  virtual ~NetworkConnectivity() = default;
  // Called with the list of active kinds at each change (not with the state at subscription).
  [[nodiscard]] virtual Subscription listen(std::function<void(const std::vector<NetworkKind>&)> onChange) = 0;
};

// Whether a list carries a link the broker connection can use.
bool hasUsableNetwork(const std::vector<NetworkKind>& kinds);

// GNetworkMonitor: it tells only whether a route to the network exists, so an available
// network is reported as one generic wired link and no network as the empty list.
class GioNetworkConnectivity : public NetworkConnectivity {
 public:
  GioNetworkConnectivity();
  ~GioNetworkConnectivity() override;
  Subscription listen(std::function<void(const std::vector<NetworkKind>&)> onChange) override;

 private:
  static void onNetworkChanged(void* monitor, int available, void* self);
  EventChannel<std::vector<NetworkKind>> changes_;
  SignalConnection changed_;  // holds the monitor while connected
  bool lastAvailable_ = false;
};

// A connectivity whose changes the caller announces (tests, and builds without a monitor).
class ManualNetworkConnectivity : public NetworkConnectivity {
 public:
  Subscription listen(std::function<void(const std::vector<NetworkKind>&)> onChange) override {
    return changes_.listen(std::move(onChange));
  }
  void announce(const std::vector<NetworkKind>& kinds) { changes_.emit(kinds); }

 private:
  EventChannel<std::vector<NetworkKind>> changes_;
};

}  // namespace quilo
