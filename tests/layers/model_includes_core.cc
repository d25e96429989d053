// Must not compile: model/ sits below core/, so core's headers are out of its sight.
#include "core/mqtt/messenger.h"
#include "model/mqtt/message.h"
