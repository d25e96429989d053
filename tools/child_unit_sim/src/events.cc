#include "events.h"

#include <cstdio>
#include <mutex>

namespace sim {

namespace {
std::mutex& outputLock() {
  static std::mutex m;
  return m;
}
}  // namespace

void emitEvent(const std::string& line) {
  std::lock_guard lock(outputLock());
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void logInfo(const std::string& text) {
  std::lock_guard lock(outputLock());
  std::fprintf(stderr, "child_unit_sim: %s\n", text.c_str());
}

void logError(const std::string& text) {
  std::lock_guard lock(outputLock());
  std::fprintf(stderr, "child_unit_sim: ERROR %s\n", text.c_str());
}

}  // namespace sim
