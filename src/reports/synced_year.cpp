/*
 * Derives the synced financial year from the company's latest voucher line and today's date, then
 * builds headings and the no-books message from it. read_synced_year does the two store reads. The
 * other free functions each open their own connection and call it. The SyncedYear methods are pure
 * date arithmetic on its fields.
 */
#include "reports/synced_year.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "store/db.hpp"

namespace tarvelo::reports {

long SyncedYear::days_covered() const {
  // Example: start 1 April 2025 and covered_to 30 June 2025 give 30 + 31 + 30 = 91 days, both ends
  // counted.
  return unfinished() ? covered_to.to_days() - start.to_days() + 1 : 365;
}

DateRange SyncedYear::previous_span() const {
  return DateRange{Date{start.year - 1, 4, 1}, _shift_year_back(covered_to)};
}

std::string SyncedYear::previous_year_name() const {
  // start.year % 100 is the previous year's closing year in two digits, so a start of 2026 gives
  // FY 2025-26.
  return fmt::format("FY {}-{:02d}", start.year - 1, start.year % 100);
}

std::string SyncedYear::year_name() const {
  return fmt::format("FY {}-{:02d}", start.year, (start.year + 1) % 100);
}

std::optional<SyncedYear> read_synced_year(SQLite::Database& db, int64_t company_id) {
  const auto row = store::query_one(db, "SELECT MAX(date) AS latest FROM voucher_ledger_entries WHERE company_id = ?",
                                    company_id);
  if (row.is_null() || !row["latest"].is_string()) return std::nullopt;
  const auto latest = Date::parse(row["latest"].get<std::string>());
  if (!latest) return std::nullopt;

  SyncedYear year;
  year.start = Date{latest->financial_year_start(), 4, 1};
  year.end = Date{year.start.year + 1, 3, 31};
  // Clamped to 31 March. A latest line after today still counts as covered, and once today passes
  // the year's end the year is finished.
  year.covered_to = std::min(year.end, std::max(today(), *latest));
  const auto previous = store::query_one(db,
      "SELECT EXISTS (SELECT 1 FROM voucher_ledger_entries WHERE company_id = ? AND date >= ? AND date < ?) AS found",
      company_id, Date{year.start.year - 1, 4, 1}.iso(), year.start.iso());
  year.has_previous_lines = previous["found"].get<int64_t>() != 0;
  return year;
}

std::optional<std::string> no_books_for(int64_t company_id, const std::string& from, const std::string& to) {
  auto db = store::get_db();
  const auto year = read_synced_year(db, company_id);
  const auto first = Date::parse(from), last = Date::parse(to);
  if (!year || !first || !last) return std::nullopt;
  // Books are held from the previous year's 1 April when its lines are stored, otherwise from the
  // synced year's start. The period is refused only when it ends before that day or starts after
  // 31 March.
  const Date held_from = year->has_previous_lines ? Date{year->start.year - 1, 4, 1} : year->start;
  if (!(*last < held_from) && !(year->end < *first)) return std::nullopt;
  const int start = first->financial_year_start();
  return fmt::format("No books for FY {}-{:02d}", start, (start + 1) % 100);
}

std::string full_year_heading(const std::string& year_name) { return year_name + ", full year"; }

std::optional<std::string> previous_full_year_heading(int64_t company_id) {
  auto db = store::get_db();
  const auto year = read_synced_year(db, company_id);
  if (!year || !year->unfinished()) return std::nullopt;
  return full_year_heading(year->previous_year_name());
}

std::optional<std::string> synced_year_span(int64_t company_id) {
  auto db = store::get_db();
  const auto year = read_synced_year(db, company_id);
  if (!year) return std::nullopt;
  return year->unfinished() ? year->year_name() + " to date" : year->year_name();
}

}  // namespace tarvelo::reports
