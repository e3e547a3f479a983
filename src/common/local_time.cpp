/*
 * Converts between calendar dates, day counts from 1970-01-01 and instants, and formats and parses
 * local date-time text. Turning an instant into text floors it to whole seconds.
 * platform::wall_from_instant then turns the UTC second count into a local wall-clock count, which
 * is split into days and seconds of the day. Parsing runs the other way through
 * platform::instant_from_wall. Date::to_days and Date::from_days are inverses, with day 0 at
 * 1970-01-01.
 */
#include "common/local_time.hpp"

#include <cstdio>

#include "common/clock.hpp"
#include "common/local_clock.hpp"
#include "common/readable_years.hpp"
#include "platform/zone.hpp"

namespace tarvelo {
namespace {

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool read_digits(std::string_view text, size_t pos, size_t count, int& out) {
  // Fails on text that is too short or holds any non-digit, leaving out untouched.
  if (pos + count > text.size()) return false;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  out = value;
  return true;
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // month must lie in 1..12, because it indexes the table directly.
  return kDays[month - 1];
}

std::optional<Date> Date::parse(std::string_view text) {
  Date d;
  // Only the exact ten-character shape "YYYY-MM-DD" is accepted; a missing leading zero or any
  // trailing text is refused.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!read_digits(text, 0, 4, d.year) || !read_digits(text, 5, 2, d.month) ||
      !read_digits(text, 8, 2, d.day)) {
    return std::nullopt;
  }
  // The year must be in the readable range, and the day is checked against its month, so 29
  // February passes only in a leap year.
  if (d.year < kFirstReadableYear || d.year > kLastReadableYear || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days_in_month(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

// Howard Hinnant's days-from-civil algorithm.
long Date::to_days() const {
  // Traced for 1970-01-01: January counts with the year before, so y = 1969, era 4, yoe 369, mp
  // 10, doy 306 and doe 135080. Then 4 × 146097 + 135080 − 719468 = 0.
  const int y = month <= 2 ? year - 1 : year;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>(month > 2 ? month - 3 : month + 9);
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

Date Date::from_days(long z) {
  // Moves day 0 to 0000-03-01, so each 400-year era starts just after a leap day. The era division
  // rounds toward minus infinity for earlier days.
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // The algorithm counts months from March, so its January and February belong to the next
  // calendar year.
  return Date{static_cast<int>(m <= 2 ? y + 1 : y), static_cast<int>(m), static_cast<int>(d)};
}

std::string Date::iso() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::string Date::tally() const {
  // Day without a leading zero, English month abbreviation, full year: day 0 gives "1-Jan-1970".
  return std::to_string(day) + "-" + kMonthNames[month - 1] + "-" + std::to_string(year);
}

namespace {

constexpr long long kSecondsPerDay = 86400;

// Rounds toward minus infinity, unlike C++ division. floor_div(-1, 86400) is -1, not 0, so one
// second before 1970-01-01 lands on the previous day at 86399 seconds.
long long floor_div(long long a, long long b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

long long whole_seconds(std::chrono::system_clock::time_point instant) {
  return std::chrono::floor<std::chrono::seconds>(instant.time_since_epoch()).count();
}

std::chrono::system_clock::time_point instant_of_wall(const Date& date, int hh, int mm, int ss) {
  // The wall-clock reading in seconds, counted as if it were UTC; platform::instant_from_wall maps
  // it to the true instant for the system's zone.
  const long long wall = date.to_days() * kSecondsPerDay + hh * 3600LL + mm * 60LL + ss;
  return std::chrono::system_clock::time_point(std::chrono::seconds(platform::instant_from_wall(wall)));
}

}  // namespace

LocalClock local_clock(std::chrono::system_clock::time_point instant) {
  const long long utc = whole_seconds(instant);
  const long long wall = platform::wall_from_instant(utc);
  // wall is local time counted in seconds as if it were UTC, so splitting it into whole days gives
  // the local date and time of day directly.
  const long long days = floor_div(wall, kSecondsPerDay);
  const long long in_day = wall - days * kSecondsPerDay;
  LocalClock out;
  out.date = Date::from_days(static_cast<long>(days));
  out.hour = static_cast<int>(in_day / 3600);
  out.minute = static_cast<int>(in_day / 60 % 60);
  out.second = static_cast<int>(in_day % 60);
  // Adding 7 before the last modulo keeps days before 1970 in range: days -1 gives 3, a Wednesday.
  out.weekday = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  // Positive east of UTC, for example 3600 where local time is one hour ahead.
  out.offset_seconds = static_cast<long>(wall - utc);
  return out;
}

Date today() { return local_clock(clock::now()).date; }

std::chrono::system_clock::time_point to_time_point(const Date& date) { return instant_of_wall(date, 0, 0, 0); }

std::string local_iso(std::chrono::system_clock::time_point instant) {
  // Flooring first keeps the fraction non-negative for instants before 1970, so micros lies in
  // 0..999999.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  const long micros = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(instant - seconds).count());
  const LocalClock local = local_clock(seconds);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.date.year, local.date.month,
                        local.date.day, local.hour, local.minute, local.second);
  // The fraction is written only when it is non-zero, and then always with six digits.
  if (micros != 0) std::snprintf(buf + n, sizeof buf - n, ".%06ld", micros);
  return buf;
}

std::string local_iso_now() { return local_iso(clock::now()); }

std::optional<std::chrono::system_clock::time_point> parse_local_iso(std::string_view text) {
  // substr of shorter text is just shorter, and Date::parse then refuses it, so short input fails
  // before any index past 10 is read.
  auto date = Date::parse(text.substr(0, 10));
  if (!date || text.size() < 19 || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  int hh, mm, ss;
  if (!read_digits(text, 11, 2, hh) || !read_digits(text, 14, 2, mm) || !read_digits(text, 17, 2, ss) ||
      hh > 23 || mm > 59 || ss > 60) {
    return std::nullopt;
  }
  long micros = 0;
  if (text.size() > 19) {
    // Allows one to six fraction digits after the dot; a bare dot, or a seventh digit, is refused.
    if (text[19] != '.' || text.size() == 20 || text.size() > 26) return std::nullopt;
    int digits = 0;
    for (size_t i = 20; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      micros = micros * 10 + (text[i] - '0');
      ++digits;
    }
    // Padded on the right to microseconds: ".5" becomes 500000 and ".25" becomes 250000.
    for (; digits < 6; ++digits) micros *= 10;
  }
  return instant_of_wall(*date, hh, mm, ss) + std::chrono::microseconds(micros);
}

namespace {

std::string timestamp_of_wall(long long wall) {
  const long long days = floor_div(wall, kSecondsPerDay);
  const long long in_day = wall - days * kSecondsPerDay;
  const Date date = Date::from_days(static_cast<long>(days));
  char buf[32];
  // Same split as local_clock, without the weekday or offset.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", date.year, date.month, date.day,
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  return buf;
}

}  // namespace

std::string local_timestamp(std::chrono::system_clock::time_point instant) {
  return timestamp_of_wall(platform::wall_from_instant(whole_seconds(instant)));
}

std::string utc_timestamp(std::chrono::system_clock::time_point instant) {
  // Uses the UTC second count itself as the wall reading, so the text shows UTC with no zone
  // conversion.
  return timestamp_of_wall(whole_seconds(instant));
}

}  // namespace tarvelo
