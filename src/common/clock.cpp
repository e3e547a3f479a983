/*
 * Keeps one process-wide clock as an offset from the system clock plus an optional frozen instant,
 * both under one mutex. A frozen instant wins over the offset until set_now or reset clears it.
 */
#include "common/clock.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "common/local_time.hpp"

namespace tarvelo::clock {
namespace {

std::mutex g_mutex;
std::chrono::system_clock::duration g_offset{0};
std::optional<time_point> g_frozen;

}  // namespace

time_point now() {
  std::lock_guard lock(g_mutex);
  if (g_frozen) return *g_frozen;
  return std::chrono::system_clock::now() + g_offset;
}

void set_now(time_point instant) {
  std::lock_guard lock(g_mutex);
  g_frozen.reset();
  // Storing the difference, not the instant, lets now() keep advancing at the real pace from the
  // new reading.
  g_offset = instant - std::chrono::system_clock::now();
}

void freeze(time_point instant) {
  std::lock_guard lock(g_mutex);
  g_frozen = instant;
}

void reset() {
  std::lock_guard lock(g_mutex);
  g_frozen.reset();
  g_offset = {};
}

void init_from_environment() {
  const char* value = std::getenv("TARVELO_CLOCK_START");
  if (value == nullptr || *value == '\0') return;
  auto instant = parse_local_iso(value);
  if (!instant) {
    // A bare date is tried second; it means local midnight of that day.
    std::string text = value;
    if (auto d = Date::parse(text)) instant = to_time_point(*d);
  }
  if (!instant) {
    throw std::runtime_error(std::string("TARVELO_CLOCK_START is not a local time: ") + value);
  }
  set_now(*instant);
}

}  // namespace tarvelo::clock
