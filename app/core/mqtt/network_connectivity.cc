/*
 * Turns the change signal of GLib's network monitor into lists of connection kinds for
 * subscribers. The constructor takes the starting availability and connects the signal; the
 * callback compares each report with the last one and emits only on a difference.
 */
#include "core/mqtt/network_connectivity.h"

#include <gio/gio.h>

#include <algorithm>

#include "base/c_callback_guard.h"

namespace quilo {

// A VPN or an unknown kind does not count alone: {vpn} and the empty list give false, {vpn, wifi}
// gives true.
bool hasUsableNetwork(const std::vector<NetworkKind>& kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [](NetworkKind k) {
    return k == NetworkKind::wifi || k == NetworkKind::ethernet || k == NetworkKind::mobile;
  });
}

GioNetworkConnectivity::GioNetworkConnectivity() {
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  // Read before connecting, so that the first signal is compared with the real state and not with
  // the default false.
  lastAvailable_ = g_network_monitor_get_network_available(monitor);
  changed_ = SignalConnection(monitor, g_signal_connect(monitor, "network-changed",
                                                        G_CALLBACK(&GioNetworkConnectivity::onNetworkChanged), this));
}

GioNetworkConnectivity::~GioNetworkConnectivity() = default;

Subscription GioNetworkConnectivity::listen(std::function<void(const std::vector<NetworkKind>&)> onChange) {
  return changes_.listen(std::move(onChange));
}

void GioNetworkConnectivity::onNetworkChanged(void*, int available, void* self) {
  guardCallback("the network monitor", [&] {
    auto* me = static_cast<GioNetworkConnectivity*>(self);
    // The monitor repeats itself on every route change; only a change of availability counts.
    if (static_cast<bool>(available) == me->lastAvailable_) return;
    me->lastAvailable_ = available;
    me->changes_.emit(available ? std::vector<NetworkKind>{NetworkKind::ethernet} : std::vector<NetworkKind>{});
  });
}

}  // namespace quilo
