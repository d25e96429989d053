// Test hooks: one event per line on stdout (flushed at once), logs on stderr.
#pragma once

#include <string>

namespace sim {

void emitEvent(const std::string& line);
void logInfo(const std::string& text);
void logError(const std::string& text);

}  // namespace sim
