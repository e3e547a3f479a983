#include <windows.h>

#include "platform/zone.hpp"

namespace tarvelo::platform {

namespace {

// FILETIME counts 100 ns since 1601-01-01; 11644473600 seconds lie between
// that and 1970-01-01.
constexpr std::int64_t kSecondsFrom1601 = 11644473600LL;
constexpr std::int64_t kTicksPerSecond = 10000000LL;

SYSTEMTIME system_time_of(std::int64_t seconds) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds + kSecondsFrom1601) * kTicksPerSecond;
  FILETIME ft{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME st{};
  FileTimeToSystemTime(&ft, &st);
  return st;
}

std::int64_t seconds_of(const SYSTEMTIME& st) {
  FILETIME ft{};
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) - kSecondsFrom1601;
}

}  // namespace

// Windows' own zone (the one set in Windows, with its changes of offset). The C
// runtime's local time is not used: it knows no instant before 1970 and reads
// TZ instead of the system's setting.
std::int64_t wall_from_instant(std::int64_t instant) {
  const SYSTEMTIME utc = system_time_of(instant);
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return instant;
  return seconds_of(local);
}

std::int64_t instant_from_wall(std::int64_t wall) {
  const SYSTEMTIME local = system_time_of(wall);
  SYSTEMTIME utc{};
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return wall;
  return seconds_of(utc);
}

}  // namespace tarvelo::platform
