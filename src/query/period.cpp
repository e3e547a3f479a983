#include "query/period.hpp"

#include <fmt/format.h>

namespace tarvelo::query {
namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool has(const TokenSet& tokens, const char* token) { return tokens.count(token) > 0; }

// 0 for Monday .. 6 for Sunday (1970-01-01 was a Thursday).
int weekday(const Date& date) { return static_cast<int>(((date.to_days() % 7) + 7 + 3) % 7); }

Date last_day_of(int year, int month) { return Date{year, month, days_in_month(year, month)}; }

int quarter_start_month(int month) { return ((month - 1) / 3) * 3 + 1; }

}  // namespace

std::optional<Period> resolve_period(const TokenSet& tokens, std::optional<Date> today_date) {
  const Date today = today_date ? *today_date : tarvelo::today();
  if (has(tokens, "TODAY")) return Period{today, today, "today", "aaj"};
  if (has(tokens, "YESTERDAY")) {
    const Date yesterday = today.add_days(-1);
    return Period{yesterday, yesterday, "yesterday", "kal"};
  }
  const Date monday = today.add_days(-weekday(today));
  if (has(tokens, "THIS") && has(tokens, "WEEK")) return Period{monday, today, "this week", "is hafte"};
  if (has(tokens, "LAST") && has(tokens, "WEEK")) {
    const Date start = monday.add_days(-7);
    return Period{start, start.add_days(6), "last week", "pichle hafte"};
  }
  if (has(tokens, "THIS") && has(tokens, "MONTH")) {
    return Period{Date{today.year, today.month, 1}, today, "this month (MTD)", "is mahine"};
  }
  if (has(tokens, "LAST") && has(tokens, "MONTH")) {
    const int year = today.month == 1 ? today.year - 1 : today.year;
    const int month = today.month == 1 ? 12 : today.month - 1;
    const std::string name = fmt::format("{} {}", kMonthNames[month - 1], year);
    return Period{Date{year, month, 1}, last_day_of(year, month), "last month (" + name + ")",
                  "pichle mahine (" + name + ")"};
  }
  const int quarter_month = quarter_start_month(today.month);
  if (has(tokens, "THIS") && has(tokens, "QUARTER")) {
    return Period{Date{today.year, quarter_month, 1}, today, "this quarter (QTD)", "is timahi"};
  }
  if (has(tokens, "LAST") && has(tokens, "QUARTER")) {
    const int year = quarter_month == 1 ? today.year - 1 : today.year;
    const int month = quarter_month == 1 ? 10 : quarter_month - 3;
    return Period{Date{year, month, 1}, last_day_of(year, month + 2), "last quarter", "pichli timahi"};
  }
  if (has(tokens, "LAST") && has(tokens, "YEAR")) {
    const int start = today.financial_year_start() - 1;
    return Period{Date{start, 4, 1}, Date{start + 1, 3, 31}, fmt::format("last FY ({}-{:02d})", start, (start + 1) % 100),
                  "pichle FY"};
  }
  return std::nullopt;
}

}  // namespace tarvelo::query
