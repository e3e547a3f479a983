/*
 * Turns stored ISO dates and times into page text. Date::parse checks the date part, and when a
 * time follows, only its hours and minutes are read; any text it cannot read is returned exactly
 * as given.
 */
#include "common/readable_time.hpp"

#include <cstdio>

#include "common/local_time.hpp"

namespace tarvelo {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool two_digits(std::string_view text, size_t pos, int& out) {
  if (pos + 2 > text.size() || text[pos] < '0' || text[pos] > '9' || text[pos + 1] < '0' || text[pos + 1] > '9') {
    return false;
  }
  out = (text[pos] - '0') * 10 + (text[pos + 1] - '0');
  return true;
}

}  // namespace

std::string readable_time(std::string_view text) {
  if (text.size() < 10) return std::string(text);
  const auto date = Date::parse(text.substr(0, 10));
  if (!date) return std::string(text);
  std::string day = std::to_string(date->day) + " " + kMonths[date->month - 1] + " " + std::to_string(date->year);
  if (text.size() == 10) return day;
  int hour = 0, minute = 0;
  // The order of these tests matters: two_digits checks its own bounds for the hour, and the size
  // check runs before text[13] is read. Seconds and any fraction after the minutes are ignored.
  if ((text[10] != 'T' && text[10] != ' ') || !two_digits(text, 11, hour) || text.size() < 16 || text[13] != ':' ||
      !two_digits(text, 14, minute) || hour > 23 || minute > 59) {
    return std::string(text);
  }
  // Examples: 15:16 gives 3:16 pm, 00:05 gives 12:05 am, and 12:30 gives 12:30 pm.
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  char clock[16];
  std::snprintf(clock, sizeof clock, "%d:%02d %s", hour12, minute, hour < 12 ? "am" : "pm");
  return day + ", " + clock;
}

}  // namespace tarvelo
