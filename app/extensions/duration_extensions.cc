/*
 * Splits a count of seconds into zero-padded clock fields by integer division, after raising
 * negative input to zero.
 */
#include "extensions/duration_extensions.h"

#include <algorithm>
#include <cstdio>

namespace quilo {

namespace {
std::string twoDigits(std::int64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
  return buffer;
}
}  // namespace

std::string formatDuration(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  // 3725 gives 1, 62 % 60 = 2 and 5, so "01:02:05"; hours take no remainder, so 90000 gives
  // "25:00:00".
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

std::string formatDurationHoursMinutes(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60);
}

}  // namespace quilo
