// A GObject signal handler that disconnects itself when its holder goes, so that a handler given
// a raw `this` never outlives it. Holds a reference on the instance while connected.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quilo {

class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong handler)
      : instance_(instance ? g_object_ref(instance) : nullptr), handler_(handler) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), handler_(std::exchange(other.handler_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      handler_ = std::exchange(other.handler_, 0);
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!instance_) return;
    if (handler_ && g_signal_handler_is_connected(instance_, handler_))
      g_signal_handler_disconnect(instance_, handler_);
    g_object_unref(std::exchange(instance_, nullptr));
    handler_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong handler_ = 0;
};

}  // namespace quilo
