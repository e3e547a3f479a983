#include <ctime>

#include "platform/zone.hpp"

namespace tarvelo::platform {

// The C library's zone (TZ, else /etc/localtime) covers every year of a 64-bit
// time_t and reports the offset in effect at each instant.
std::int64_t wall_from_instant(std::int64_t instant) {
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm tm{};
  localtime_r(&t, &tm);
  return instant + tm.tm_gmtoff;
}

std::int64_t instant_from_wall(std::int64_t wall) {
  std::time_t t = static_cast<std::time_t>(wall);
  std::tm tm{};
  gmtime_r(&t, &tm);  // the wall time's fields, read back as local time
  tm.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&tm));
}

}  // namespace tarvelo::platform
