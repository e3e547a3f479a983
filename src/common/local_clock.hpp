#pragma once
// The local clock's reading at an instant, split into its parts, for texts
// that show a date and time of day (log stamps, mail dates, workbook stamps).
#include <chrono>

#include "common/local_time.hpp"

namespace tarvelo {

struct LocalClock {
  Date date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;          // 0 = Sunday
  long offset_seconds = 0;  // local time less UTC
};

// The reading at an instant (whole seconds, rounded down), worked out from
// the system's zone offset by calendar arithmetic, so any instant of the
// readable years (before 1970 too) has one.
LocalClock local_clock(std::chrono::system_clock::time_point instant);

}  // namespace tarvelo
