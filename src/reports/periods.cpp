/*
 * Turns optional request dates into the report period, its comparison period and their labels, and
 * names financial years. _date_context falls back to default_period(), which reads today(), for a
 * missing end, refuses a reversed typed period, and derives the comparison by moving each end back
 * one year with _shift_year_back. Request values go through parse_param, which throws
 * web::BadRequest; report callers use parse_report_date, which throws std::invalid_argument.
 * _fy_labels_from_date and is_whole_financial_year read the digit fields of the text without
 * parsing a full date.
 */
#include "reports/periods.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace tarvelo::reports {
namespace {

// Indexed by month - 1, so every Date reaching the label functions must have a month from 1 to 12.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A present, non-empty value.
bool given(const std::optional<std::string>& value) { return value && !value->empty(); }

// Only for query-parameter values, so a bad date becomes a BadRequest naming the parameter rather
// than the invalid_argument of parse_report_date.
Date parse_param(const std::string& name, const std::string& value) {
  auto date = Date::parse(value);
  if (!date) {
    throw web::BadRequest(fmt::format("The date in '{}' is '{}', which is not a date of the form YYYY-MM-DD.",
                                      name, value));
  }
  return *date;
}

// False on empty text, so a string too short to hold a year or a month makes _fy_labels_from_date
// fall back to its generic labels.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Two-digit end year taken modulo 100: 2025 gives "FY 2025-26", 2099 gives "FY 2099-00".
std::string fy_name(int start_year) { return fmt::format("FY {}-{:02d}", start_year, (start_year + 1) % 100); }

std::string fy_range(int start_year) { return fmt::format("1-Apr-{} to 31-Mar-{}", start_year, start_year + 1); }

}  // namespace

DateRange default_period() {
  const Date now = today();
  const int y = now.financial_year_start();
  // Whole days since midnight of 1 April; days 0..60 are 1 April to 31 May.
  const long days_in = now.to_days() - Date{y, 4, 1}.to_days();
  // With a year starting 1 April 2025, on 31 May 2025 days_in is 60 and the period is 1 Apr 2024
  // to 31 Mar 2025; on 1 June it is 61 and the period is 1 Apr 2025 to 31 Mar 2026.
  if (days_in <= 60) return DateRange{Date{y - 1, 4, 1}, Date{y, 3, 31}};
  return DateRange{Date{y, 4, 1}, Date{y + 1, 3, 31}};
}

// Picks the shortest form the two ends allow; a reversed range is printed as given, with no check
// of order.
std::string _range_label(const Date& from, const Date& to) {
  const char* fm = kMonths[from.month - 1];
  const char* tm = kMonths[to.month - 1];
  if (from == to) return fmt::format("{} {} {}", from.day, fm, from.year);
  if (from.year == to.year && from.month == to.month) {
    return fmt::format("{}-{} {} {}", from.day, to.day, fm, from.year);
  }
  if (from.year == to.year) return fmt::format("{} {} - {} {} {}", from.day, fm, to.day, tm, to.year);
  return fmt::format("{} {} {} - {} {} {}", from.day, fm, from.year, to.day, tm, to.year);
}

std::string period_heading(const Date& from, const Date& to) {
  // A reversed span never counts as whole months, so it falls through to the plain range label.
  const bool whole_months = from.day == 1 && to.day == days_in_month(to.year, to.month) && from <= to;
  if (!whole_months) return _range_label(from, to);
  // The days are already pinned to whole months, so month and year alone identify a financial
  // year: 1 Apr 2026 to 31 Mar 2027 gives "FY 2026-27".
  if (from.month == 4 && to.month == 3 && to.year == from.year + 1) return fy_name(from.year);
  const char* fm = kMonths[from.month - 1];
  const char* tm = kMonths[to.month - 1];
  if (from.year == to.year && from.month == to.month) return fmt::format("{} {}", fm, from.year);
  if (from.year == to.year) return fmt::format("{}\u2013{} {}", fm, tm, to.year);
  return fmt::format("{} {}\u2013{} {}", fm, from.year, tm, to.year);
}

Date _shift_year_back(const Date& date) {
  Date back{date.year - 1, date.month, date.day};
  // Only 29 February can exceed its month one year back, so the day is set to 28.
  if (back.day > days_in_month(back.year, back.month)) back.day = 28;
  return back;
}

std::string _shift_year_back(const std::string& date) { return _shift_year_back(parse_report_date(date, "date")).iso(); }

Date parse_report_date(std::string_view text, std::string_view what) {
  auto date = Date::parse(text);
  if (!date) {
    throw std::invalid_argument(fmt::format("{} '{}' is not a date of the form YYYY-MM-DD", what, text));
  }
  return *date;
}

json _date_context(const std::optional<std::string>& from_date, const std::optional<std::string>& to_date,
                   const std::optional<std::string>& cmp_from_date, const std::optional<std::string>& cmp_to_date) {
  const DateRange fallback = default_period();
  const Date from = given(from_date) ? parse_param("from_date", *from_date) : fallback.from;
  const Date to = given(to_date) ? parse_param("to_date", *to_date) : fallback.to;
  // Uses has_value, not given, so a blank value submitted in the form still marks the period as
  // filtered.
  const bool is_date_filtered = from_date.has_value() || to_date.has_value();
  // A period that ends before it starts holds no day: refused, never shown as
  // a statement of zeros. Only a period typed at both ends can be reversed: a
  // lone end date is an as-of day (the balance sheet, the outstanding page)
  // and may fall before the default start.
  if (given(from_date) && given(to_date) && to < from) {
    throw web::BadRequest(fmt::format("The period ends on {} before it starts on {}: choose an end date on or after "
                                      "the start date.",
                                      to.iso(), from.iso()));
  }

  // Each comparison date is checked on its own so the error names the one that is wrong.
  std::optional<Date> cmp_from, cmp_to;
  if (given(cmp_from_date)) cmp_from = parse_param("cmp_from_date", *cmp_from_date);
  if (given(cmp_to_date)) cmp_to = parse_param("cmp_to_date", *cmp_to_date);
  // When either comparison end is missing, both are replaced: 1 Apr 2025 to 31 Mar 2026 compares
  // with 1 Apr 2024 to 31 Mar 2025.
  if (!cmp_from || !cmp_to) {
    cmp_from = _shift_year_back(from);
    cmp_to = _shift_year_back(to);
  }

  json keys = json::object();
  keys["from_date"] = from.iso();
  keys["to_date"] = to.iso();
  keys["cmp_from_date"] = cmp_from->iso();
  keys["cmp_to_date"] = cmp_to->iso();
  keys["is_date_filtered"] = is_date_filtered;
  keys["period_label"] = _range_label(from, to);
  keys["comparison_label"] = _range_label(*cmp_from, *cmp_to);
  return keys;
}

json _date_context(const web::Request& request) {
  return _date_context(web::param(request, "from_date"), web::param(request, "to_date"),
                       web::param(request, "cmp_from_date"), web::param(request, "cmp_to_date"));
}

json _fy_labels_from_date(const std::optional<std::string>& latest) {
  json labels = json::object();
  std::string_view text = latest ? std::string_view(*latest) : std::string_view();
  std::string_view year_text = text.substr(0, std::min<size_t>(4, text.size()));
  // "2025-11-03" gives year "2025" and month "11"; the separators themselves are not checked.
  std::string_view month_text = text.size() > 5 ? text.substr(5, 2) : std::string_view();
  if (!all_digits(year_text) || !all_digits(month_text)) {
    labels["curr"] = "Current Year";
    labels["prev"] = "Previous Year";
    labels["curr_range"] = "";
    labels["prev_range"] = "";
    return labels;
  }
  const int year = std::stoi(std::string(year_text));
  const int month = std::stoi(std::string(month_text));
  // January to March belong to the year that started the previous April: "2026-02-10" gives start
  // 2025, "FY 2025-26".
  const int start = month >= 4 ? year : year - 1;
  labels["curr"] = fy_name(start);
  labels["prev"] = fy_name(start - 1);
  labels["curr_range"] = fy_range(start);
  labels["prev_range"] = fy_range(start - 1);
  return labels;
}

bool is_whole_financial_year(std::string_view from_date, std::string_view to_date) {
  auto ends_with = [](std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
  };
  // Checks only the text: "2025-04-01" and "2026-03-31" pass, while the digits between the year
  // and the suffix are never read.
  if (!ends_with(from_date, "-04-01") || !ends_with(to_date, "-03-31")) return false;
  if (from_date.size() < 4 || to_date.size() < 4) return false;
  std::string_view from_year = from_date.substr(0, 4), to_year = to_date.substr(0, 4);
  if (!all_digits(from_year) || !all_digits(to_year)) return false;
  return std::stoi(std::string(to_year)) == std::stoi(std::string(from_year)) + 1;
}

}  // namespace tarvelo::reports
