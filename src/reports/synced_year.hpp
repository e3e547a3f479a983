#pragma once
// How far the synced financial year has run, so that an unfinished year is
// compared like with like.
//
// The synced year is the financial year of the company's latest voucher line
// (the year the sync took as current). Its stored figures cover 1 April up to
// the later of today and that latest line, never beyond 31 March. While that
// day is before 31 March the year is unfinished: a growth figure then compares
// with the same span of the previous year, and a days figure counts the days
// covered instead of 365. A finished year keeps the whole-year comparison.
#include <cstdint>
#include <optional>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/local_time.hpp"
#include "reports/periods.hpp"

namespace tarvelo::reports {

struct SyncedYear {
  Date start;       // 1 April
  Date end;         // the following 31 March
  Date covered_to;  // the last day the stored figures cover
  bool has_previous_lines = false;  // voucher lines of the previous year are stored

  bool unfinished() const { return covered_to < end; }
  // Growth is measured against the same span of the previous year only when
  // that span can be summed from stored lines.
  bool compares_span() const { return unfinished() && has_previous_lines; }
  // Days from 1 April to covered_to, both counted, while unfinished; 365 once
  // the year is over.
  long days_covered() const;
  // 1 April of the previous year up to covered_to moved back one year.
  DateRange previous_span() const;
  // "FY 2025-26" for the year before the synced one.
  std::string previous_year_name() const;
  // "FY 2026-27" for the synced year itself.
  std::string year_name() const;
};

// Nothing when the company has no voucher line. Reads today() and uses the
// caller's connection.
std::optional<SyncedYear> read_synced_year(SQLite::Database& db, int64_t company_id);

// "No books for FY 2023-24" when the period from..to (YYYY-MM-DD) lies wholly
// outside the financial years whose books the store holds (the synced year
// and, when its lines are stored, the year before), naming the financial year
// of the period's start; nothing otherwise, and nothing for a company without
// any line (its pages say so their own way). Opens its own connection.
std::optional<std::string> no_books_for(int64_t company_id, const std::string& from, const std::string& to);

// A column heading for the whole previous year beside an unfinished one:
// "FY 2025-26" becomes "FY 2025-26, full year".
std::string full_year_heading(const std::string& year_name);

// The heading of a snapshot column holding last year's stored figures:
// "FY 2025-26, full year" while the synced year runs; nothing once it is over
// or when the company has no voucher line. Opens its own connection.
std::optional<std::string> previous_full_year_heading(int64_t company_id);

// What findings computed on the synced year cover, for their heading beside a
// chosen period: "FY 2026-27 to date" while the year runs, "FY 2026-27" once
// it is over; nothing when the company has no voucher line. Opens its own
// connection.
std::optional<std::string> synced_year_span(int64_t company_id);

}  // namespace tarvelo::reports
