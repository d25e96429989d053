// Clock texts for elapsed times.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quilo {

// "HH:MM:SS": whole hours (past 24 too), then the remaining minutes and seconds, each at
// least two digits. A negative time shows as zero.
std::string formatDuration(std::int64_t seconds);
inline std::string formatDuration(std::chrono::seconds duration) { return formatDuration(duration.count()); }

// "HH:MM", the same without the seconds.
std::string formatDurationHoursMinutes(std::int64_t seconds);
inline std::string formatDurationHoursMinutes(std::chrono::seconds duration) {
  return formatDurationHoursMinutes(duration.count());
}

}  // namespace quilo
