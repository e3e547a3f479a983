#pragma once
// The one source of "now" for the whole system.
//
// Default periods, the financial-year probe, ageing, sessions and caches all
// depend on the date, so nothing reads the system clock directly: everything
// asks clock::now(). Tests (and the TARVELO_CLOCK_START setting) move the
// clock to any date; it keeps running from there at the real pace.
#include <chrono>
#include <optional>
#include <string>

namespace tarvelo::clock {

using time_point = std::chrono::system_clock::time_point;

// The current instant as the system sees it. Safe across threads.
time_point now();

// Moves the clock so that now() reads `instant` at this moment and runs on
// from there. Safe across threads.
void set_now(time_point instant);

// Pins the clock: now() keeps returning `instant` until set again. For tests.
void freeze(time_point instant);

// Returns the clock to the real time.
void reset();

// Reads TARVELO_CLOCK_START (local "YYYY-MM-DDTHH:MM:SS" or "YYYY-MM-DD", of
// 1900..2199) and, when set, moves the clock there. Throws std::runtime_error
// naming the variable and the value when it cannot be read or is out of range.
void init_from_environment();

}  // namespace tarvelo::clock
