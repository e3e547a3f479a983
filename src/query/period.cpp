/*
 * Turns the period tokens of a question into an inclusive date range with English and Hindi
 * labels, or nothing when no rule applies. resolve_period tries its rules in a fixed order and
 * returns at the first match, so earlier rules shadow later ones: TODAY beats a quarter, a quarter
 * beats named months, and named months beat THIS/LAST WEEK. The financial-year helpers map months
 * to calendar years with April as the first month. When no year is named, a start that falls after
 * today moves back one financial year. period_unread calls resolve_period to tell when period
 * words were present but could not be read.
 */
#include "query/period.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "reports/periods.hpp"

namespace tarvelo::query {
namespace {

// Indexed by month minus one, so 1 maps to January; labels take the month from a Date built for
// months 1..12, which keeps the index within 0..11.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool has(const TokenSet& tokens, const char* token) { return tokens.count(token) > 0; }

// 0 for Monday .. 6 for Sunday (1970-01-01 was a Thursday).
int weekday(const Date& date) { return static_cast<int>(((date.to_days() % 7) + 7 + 3) % 7); }

// Last day of a month through days_in_month; callers pass months 1..12, e.g. (2026, 6) gives
// 2026-06-30.
Date last_day_of(int year, int month) { return Date{year, month, days_in_month(year, month)}; }

// Start of the three-month block holding a month: 11 gives (10 / 3) * 3 + 1 = 10, October; 2 gives
// 1.
int quarter_start_month(int month) { return ((month - 1) / 3) * 3 + 1; }

// Label of the financial year that starts in April of `start`: 2025 gives "FY 2025-26"; the end
// year keeps two digits, so 2099 gives "FY 2099-00".
std::string fy_name(int start) { return fmt::format("FY {}-{:02d}", start, (start + 1) % 100); }

// The calendar year of a month of the financial year starting in `fy`.
int year_of_month(int fy, int month) { return month >= 4 ? fy : fy + 1; }

// Position of a month in the financial year: April 0 .. March 11.
int fy_position(int month) { return (month + 8) % 12; }

// Appends the same range text from reports::_range_label to both names, so the English and Hindi
// labels show an identical range.
Period make(const Date& from, const Date& to, const std::string& name_en, const std::string& name_hi) {
  const std::string range = reports::_range_label(from, to);
  return Period{from, to, name_en + " (" + range + ")", name_hi + " (" + range + ")"};
}

// The financial year a question names: "FY 2025-26" or "2025-26" as such;
// "last year" / "last FY" as the one before the running year.
std::optional<int> named_financial_year(const TokenSet& tokens, int running) {
  for (const auto& token : tokens) {
    // A token such as FY_2025 yields 2025; this check runs before LAST/THIS, so an explicit year
    // wins over "last year".
    if (token.rfind("FY_", 0) == 0) return std::stoi(token.substr(3));
  }
  // LAST is checked before THIS, so a question holding both reads as the previous financial year.
  if (has(tokens, "LAST") && (has(tokens, "YEAR") || has(tokens, "FY"))) return running - 1;
  if (has(tokens, "THIS") && (has(tokens, "YEAR") || has(tokens, "FY"))) return running;
  return std::nullopt;
}

std::optional<int> calendar_year(const TokenSet& tokens) {
  for (const auto& token : tokens) {
    // The prefix must sit at position 0, so FY_2025 is not taken as a calendar year.
    if (token.rfind("Y_", 0) == 0) return std::stoi(token.substr(2));
  }
  return std::nullopt;
}

// Collects tokens M01..M12 and orders them April first by fy_position, e.g. M01 and M04 give {4,
// 1}, so ranges run forward within a financial year.
std::vector<int> months_named(const TokenSet& tokens) {
  std::vector<int> months;
  for (int m = 1; m <= 12; ++m) {
    if (tokens.count(fmt::format("M{:02d}", m))) months.push_back(m);
  }
  std::sort(months.begin(), months.end(), [](int a, int b) { return fy_position(a) < fy_position(b); });
  return months;
}

}  // namespace

// Each rule returns at once, so the order below is the precedence. running is the start year of
// the financial year that holds today.
std::optional<Period> resolve_period(const TokenSet& tokens, std::optional<Date> today_date) {
  const Date today = today_date ? *today_date : tarvelo::today();
  const int running = today.financial_year_start();
  if (has(tokens, "TODAY")) return Period{today, today, "today", "aaj"};
  if (has(tokens, "YESTERDAY")) {
    const Date yesterday = today.add_days(-1);
    return Period{yesterday, yesterday, "yesterday", "kal"};
  }
  const std::optional<int> named_fy = named_financial_year(tokens, running);

  // A quarter of the financial year: Q1 is April to June.
  for (int q = 1; q <= 4; ++q) {
    if (!tokens.count("Q" + std::to_string(q))) continue;
    int fy = named_fy.value_or(running);
    // Q1..Q3 start in April, July and October of fy; Q4 starts in January, which year_of_month
    // places in fy + 1.
    const int first_month = q == 4 ? 1 : 4 + 3 * (q - 1);
    Date from{year_of_month(fy, first_month), first_month, 1};
    // With today 2026-05-10, Q3 first gives 2026-10-01, which is after today, so fy drops to 2025
    // and the range is 2025-10-01 to 2025-12-31, named "Q3 FY 2025-26".
    if (!named_fy && from > today) {  // not begun yet this year: the last one that has
      fy -= 1;
      from = Date{year_of_month(fy, first_month), first_month, 1};
    }
    // first_month is 1, 4, 7 or 10, so first_month + 2 stays in the same calendar year.
    const Date to = last_day_of(from.year, first_month + 2);
    const std::string name = fmt::format("Q{} {}", q, fy_name(fy));
    return make(from, to, name, name);
  }

  // A quarter named by a month in it ("the quarter ending December").
  const std::vector<int> named = months_named(tokens);
  // Needs exactly one named month; with none or several, control falls through to the month rules.
  if (has(tokens, "QUARTER") && named.size() == 1) {
    const int first_month = quarter_start_month(named.front());
    int fy = named_fy.value_or(running);
    Date from{year_of_month(fy, first_month), first_month, 1};
    if (!named_fy && from > today) {
      fy -= 1;
      from = Date{year_of_month(fy, first_month), first_month, 1};
    }
    // Quarter number in financial-year terms: October sits at position 6, so 6 / 3 + 1 = 3.
    const int q = fy_position(first_month) / 3 + 1;
    const std::string name = fmt::format("Q{} {}", q, fy_name(fy));
    return make(from, last_day_of(from.year, first_month + 2), name, name);
  }

  // "last 3 months": the whole months before this one.
  if (has(tokens, "LAST") && has(tokens, "MONTH")) {
    for (const auto& token : tokens) {
      if (token.rfind("N_", 0) != 0) continue;
      const int count = std::stoi(token.substr(2));
      // A count outside 1..24 abandons this rule, leaving the plain "last month" rule below to
      // apply.
      if (count < 1 || count > 24) break;
      // Months are counted as year * 12 + zero-based month. With today 2026-05-10 and count 3, the
      // index is 24316 - 3 = 24313, which is year 2026 remainder 1, so from is 2026-02-01.
      // last_index 24315 gives April, so to is 2026-04-30 and the current month is left out.
      const long index = static_cast<long>(today.year) * 12 + (today.month - 1) - count;
      const Date from{static_cast<int>(index / 12), static_cast<int>(index % 12) + 1, 1};
      const int last_index = today.year * 12 + (today.month - 1) - 1;
      const Date to = last_day_of(last_index / 12, last_index % 12 + 1);
      return make(from, to, fmt::format("last {} months", count), fmt::format("pichle {} mahine", count));
    }
  }

  // Named months: one month, a month to date ("since April"), or a range ("April to June").
  const std::vector<int>& months = named;
  if (!months.empty()) {
    const std::optional<int> calendar = calendar_year(tokens);
    // A named calendar year (Y_ token) is used as given. Otherwise the month's year comes from the
    // named or running financial year, moved back a year when no year was named and the month has
    // not begun.
    auto start_of = [&](int month, bool& moved) {
      if (calendar) return Date{*calendar, month, 1};
      int fy = named_fy.value_or(running);
      Date start{year_of_month(fy, month), month, 1};
      if (!named_fy && start > today) {
        fy -= 1;
        start = Date{year_of_month(fy, month), month, 1};
        moved = true;
      }
      return start;
    };
    bool moved = false;
    const Date from = start_of(months.front(), moved);
    // One month with SINCE or TILL_NOW runs from its first day to today, e.g. "since April".
    if (months.size() == 1 && (has(tokens, "SINCE") || has(tokens, "TILL_NOW"))) {
      const std::string name = fmt::format("since {} {}", kMonthNames[from.month - 1], from.year);
      return make(from, today, name, fmt::format("{} {} se ab tak", kMonthNames[from.month - 1], from.year));
    }
    Date last_start = from;
    // Only the first and last named months shape a range; any months named between them are
    // ignored.
    if (months.size() > 1) {
      // The range runs forward from its first month, within one financial year.
      const int fy = from.financial_year_start();
      // "April to June" in FY 2026 gives 2026-04-01 to 2026-06-30; "December to February" puts
      // February in fy + 1.
      last_start = Date{year_of_month(fy, months.back()), months.back(), 1};
      if (calendar) last_start = Date{*calendar, months.back(), 1};
    }
    const Date to = last_day_of(last_start.year, last_start.month);
    if (months.size() == 1) {
      const std::string name = fmt::format("{} {}", kMonthNames[from.month - 1], from.year);
      return make(from, to, name, name);
    }
    // Range labels carry month names only; the years appear in the range text that make appends.
    const std::string name = fmt::format("{} to {}", kMonthNames[from.month - 1], kMonthNames[to.month - 1]);
    return make(from, to, name, fmt::format("{} se {}", kMonthNames[from.month - 1], kMonthNames[to.month - 1]));
  }

  // Monday of the current week, using weekday's 0 for Monday.
  const Date monday = today.add_days(-weekday(today));
  if (has(tokens, "THIS") && has(tokens, "WEEK")) return Period{monday, today, "this week", "is hafte"};
  // The full Monday-to-Sunday week before the current one.
  if (has(tokens, "LAST") && has(tokens, "WEEK")) {
    const Date start = monday.add_days(-7);
    return Period{start, start.add_days(6), "last week", "pichle hafte"};
  }
  if (has(tokens, "THIS") && has(tokens, "MONTH")) {
    return Period{Date{today.year, today.month, 1}, today, "this month (MTD)", "is mahine"};
  }
  if (has(tokens, "LAST") && has(tokens, "MONTH")) {
    // January steps back to December of the previous year.
    const int year = today.month == 1 ? today.year - 1 : today.year;
    const int month = today.month == 1 ? 12 : today.month - 1;
    const std::string name = fmt::format("{} {}", kMonthNames[month - 1], year);
    return Period{Date{year, month, 1}, last_day_of(year, month), "last month (" + name + ")",
                  "pichle mahine (" + name + ")"};
  }
  // Blocks start in January, April, July and October, which are also the financial-year quarter
  // starts.
  const int quarter_month = quarter_start_month(today.month);
  if (has(tokens, "THIS") && has(tokens, "QUARTER")) {
    return Period{Date{today.year, quarter_month, 1}, today, "this quarter (QTD)", "is timahi"};
  }
  if (has(tokens, "LAST") && has(tokens, "QUARTER")) {
    // A quarter starting in January steps back to October of the previous year; any other steps
    // back three months.
    const int year = quarter_month == 1 ? today.year - 1 : today.year;
    const int month = quarter_month == 1 ? 10 : quarter_month - 3;
    return Period{Date{year, month, 1}, last_day_of(year, month + 2), "last quarter", "pichli timahi"};
  }
  if (named_fy) {
    // A whole financial year, the running one too: its lines end today.
    const Date from{*named_fy, 4, 1}, to{*named_fy + 1, 3, 31};
    // The "last FY" wording is used only when LAST is present and the year is the one before the
    // running year.
    if (*named_fy == running - 1 && has(tokens, "LAST")) {
      return Period{from, to, fmt::format("last FY ({}-{:02d})", *named_fy, (*named_fy + 1) % 100), "pichle FY"};
    }
    // The Hindi label marks the running year with "is saal". These Periods skip make, so no range
    // text is appended.
    return Period{from, to, fy_name(*named_fy), *named_fy == running ? "is saal, " + fy_name(running) : fy_name(*named_fy)};
  }
  return std::nullopt;
}

bool period_unread(const TokenSet& tokens, std::optional<Date> today) {
  // A question that resolves counts as read, whatever other tokens it holds.
  if (resolve_period(tokens, today)) return false;
  for (const auto& token : tokens) {
    // YTD and TILL_NOW are skipped, since the year-to-date answer already covers them.
    if (token == "YTD" || token == "TILL_NOW") continue;
    if (is_period_token(token)) return true;
  }
  // A stray LAST or NEXT still counts as unread period wording.
  return has(tokens, "LAST") || has(tokens, "NEXT");
}

}  // namespace tarvelo::query
