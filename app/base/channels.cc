/*
 * Holds one borrowed pointer for the whole process; nothing here frees it.
 */
#include "base/channels.h"

namespace quilo {

namespace {
const plugin_api::Channels* gChannels = nullptr;
}  // namespace

const plugin_api::Channels* channels() { return gChannels; }

void setChannels(const plugin_api::Channels* channels) { gChannels = channels; }

}  // namespace quilo
