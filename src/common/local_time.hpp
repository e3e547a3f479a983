#pragma once
// Calendar dates and local wall-clock times as the books and the store use them.
// Readers take only the years 1900 to 2199 (readable_years.hpp): any instant of
// them, 400 days either side too, fits the clock's count of nanoseconds.
// Voucher dates are "YYYY-MM-DD"; times the system writes are local ISO text
// "YYYY-MM-DDTHH:MM:SS.ffffff" (no fraction when zero). FY: 1 April-31 March.
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// A calendar date without a time zone. Plain value; ordering is calendar order.
struct Date {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31

  // Reads exactly "YYYY-MM-DD" of a real date of 1900..2199; else nothing.
  static std::optional<Date> parse(std::string_view text);
  // Days since 1970-01-01 and back.
  static Date from_days(long days);
  long to_days() const;

  Date add_days(long n) const { return from_days(to_days() + n); }
  // "YYYY-MM-DD".
  std::string iso() const;
  // Tally's request form, e.g. "1-Apr-2025".
  std::string tally() const;
  // The year in which the financial year containing this date begins.
  int financial_year_start() const { return month >= 4 ? year : year - 1; }

  auto operator<=>(const Date&) const = default;
};

bool is_leap_year(int year);
int days_in_month(int year, int month);

// Today's date on the system clock, in local time.
Date today();

// Midnight local time at the start of `date` (a date of 1900..2199).
std::chrono::system_clock::time_point to_time_point(const Date& date);

// Local ISO text of an instant: "YYYY-MM-DDTHH:MM:SS.ffffff", or without the
// fraction when the microseconds are zero.
std::string local_iso(std::chrono::system_clock::time_point instant);
std::string local_iso_now();

// Reads local ISO text ("YYYY-MM-DDTHH:MM:SS", optional fraction, "T" or blank
// between) of 1900..2199; nothing otherwise, before any conversion is made.
std::optional<std::chrono::system_clock::time_point> parse_local_iso(std::string_view text);

// "YYYY-MM-DD HH:MM:SS" in local time: the form of log records.
std::string local_timestamp(std::chrono::system_clock::time_point instant);

// "YYYY-MM-DD HH:MM:SS" in UTC: the form of SQLite's CURRENT_TIMESTAMP.
std::string utc_timestamp(std::chrono::system_clock::time_point instant);

}  // namespace tarvelo
