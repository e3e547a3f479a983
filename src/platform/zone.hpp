#pragma once
// The local time zone as the system keeps it. Times are whole seconds since
// 1970-01-01; a "wall" time is the local clock's reading counted as if it were
// UTC, so a calendar date and time of day follow from it by plain arithmetic.
// Both work for any instant of the years 1601 to 30827, before 1970 too.
#include <cstdint>

namespace tarvelo::platform {

// The local clock's reading at an instant.
std::int64_t wall_from_instant(std::int64_t instant);

// The instant at which the local clock reads `wall`; for a reading the clock
// skips or shows twice at a change of offset, the one the system picks.
std::int64_t instant_from_wall(std::int64_t wall);

}  // namespace tarvelo::platform
