// The native plugins' channels, as the embedder handed them to the module.
#pragma once

#include <memory>
#include <string_view>

#include "plugin_api/channels.h"

namespace quilo {

// nullptr when the module runs without an embedder (tests).
const plugin_api::Channels* channels();
// Set once by the module's entry point.
void setChannels(const plugin_api::Channels* channels);

template <typename T>
std::shared_ptr<T> channel(std::string_view name) {
  const auto* all = channels();
  return all ? all->get<T>(name) : nullptr;
}

}  // namespace quilo
