/*
 * Small numeric and text helpers shared by the reports, plus two readers of stored group figures.
 * Rounding and fixed-point text go through printf conversion and map non-finite values to zero.
 * The group snapshot comes from groups_tally as magnitudes, and debt and equity are derived from
 * whatever magnitude lookup the caller passes.
 */
#include "reports/figures.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarvelo::reports {

double round_to(double value, int decimals) {
  if (!std::isfinite(value)) return 0;
  // printf's fixed conversion is correctly rounded, ties to even on the exact
  // binary value; reading the text back gives the nearest double.
  char buf[512];
  // Example: round_to(2.675, 2) gives 2.67, because the double nearest 2.675 lies slightly below
  // it; round_to(-0.001, 2) prints "-0.00", which the next lines turn into 0.0.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  double rounded = std::strtod(buf, nullptr);
  return rounded == 0 ? 0.0 : rounded;  // no negative zero in the output
}

std::string fixed_text(double value, int decimals) {
  char buf[512];
  // Non-finite input prints as zero, so NaN with 2 decimals gives "0.00"; unlike round_to, a small
  // negative value can still print as "-0.00".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::isfinite(value) ? value : 0.0);
  return buf;
}

int64_t round_whole(double value) {
  if (!std::isfinite(value)) return 0;
  // Under ties to even, 2.5 becomes 2 and 3.5 becomes 4.
  return static_cast<int64_t>(std::nearbyint(value));  // default mode: ties to even
}

// A zero denominator gives 0 instead of infinity or NaN; ratio_or_zero(1, 3, 2) is 0.33 and
// percent_or_zero(1, 3, 2) is 33.33.
double ratio_or_zero(double a, double b, int decimals) { return b == 0 ? 0.0 : round_to(a / b, decimals); }

double percent_or_zero(double a, double b, int decimals) {
  return b == 0 ? 0.0 : round_to(a / b * 100, decimals);
}

// Only ASCII A-Z change; every other byte, including UTF-8 sequences, passes through unchanged.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only the text is lowered, so the keyword must already be lower case; an empty keyword always
// matches.
bool contains_lower(std::string_view text, std::string_view lower_keyword) {
  return lower_ascii(text).find(lower_keyword) != std::string::npos;
}

GroupFigures GroupFigures::read(SQLite::Database& db, int64_t company_id) {
  GroupFigures figures;
  // ABS and COALESCE make every stored figure a non-negative magnitude, with NULL counting as 0.
  SQLite::Statement statement(db,
                              "SELECT name, ABS(COALESCE(closing_balance, 0)), ABS(COALESCE(prev_year_balance, 0)), "
                              "ABS(COALESCE(prev_year_opening, 0)) FROM groups_tally WHERE company_id = ?");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    figures.set(statement.getColumn(0).getString(),
                GroupSnapshot{statement.getColumn(1).getDouble(), statement.getColumn(2).getDouble(),
                              statement.getColumn(3).getDouble()});
  }
  return figures;
}

GroupSnapshot GroupFigures::operator[](const std::string& name) const {
  auto it = groups_.find(name);
  // A group missing from groups_tally reads as a default-constructed GroupSnapshot rather than
  // failing.
  return it == groups_.end() ? GroupSnapshot{} : it->second;
}

DebtAndEquity debt_and_equity(const std::function<std::optional<double>(const std::string&)>& magnitude) {
  DebtAndEquity figures;
  // A value for Loans (Liability), even 0, is used alone; only when the lookup has none are the
  // three loan and overdraft groups summed, each absent one counting 0.
  if (auto loans = magnitude("Loans (Liability)")) {
    figures.debt = *loans;
  } else {
    for (const char* group : {"Secured Loans", "Unsecured Loans", "Bank OD A/c"}) figures.debt += magnitude(group).value_or(0.0);
  }
  figures.equity = magnitude("Capital Account").value_or(0.0);
  return figures;
}

std::string month_label(std::string_view year_month) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Example: "2025-04" becomes "Apr 2025"; text without a dash at index 4, or with a month outside
  // 1-12 such as "2025-13", is returned unchanged.
  if (year_month.size() != 7 || year_month[4] != '-') return std::string(year_month);
  int month = std::atoi(std::string(year_month.substr(5, 2)).c_str());
  if (month < 1 || month > 12) return std::string(year_month);
  return std::string(kMonths[month - 1]) + " " + std::string(year_month.substr(0, 4));
}

}  // namespace tarvelo::reports
