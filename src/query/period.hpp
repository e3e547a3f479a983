#pragma once
// Period words of a question ("last month", "is hafte", "Q2", "October",
// "FY 2025-26", "since April", "April to June") turned into a date range.
// Weeks begin on Monday; quarters Q1 to Q4 are those of the Indian financial
// year (April to June first), as are "this quarter" and "last quarter"; "last
// year" is the previous financial year (1 April to 31 March).
#include <optional>
#include <string>

#include "common/local_time.hpp"
#include "query/translate.hpp"

namespace tarvelo::query {

struct Period {
  Date from;             // both ends included
  Date to;
  std::string label_en;  // "last month, April 2026 (1-30 Apr 2026)"
  std::string label_hi;  // "pichle mahine, April 2026 (1-30 Apr 2026)"
};

// In this order: TODAY; YESTERDAY; a quarter Q1..Q4 (of the financial year
// named, else of the running one, else of the last one when it has not begun);
// named months (one month; from it to today with SINCE or TILL_NOW; from the
// first to the last in financial-year order with several), each in the
// financial year named, the calendar year named (Y_2025), or its latest
// occurrence that has begun; THIS/LAST with WEEK, MONTH, QUARTER; a named
// financial year (FY_2025, THIS or LAST with YEAR or FY) as a whole year.
// Nothing (the year to date) when no rule matches. `today` defaults to the
// project clock's date.
std::optional<Period> resolve_period(const TokenSet& tokens, std::optional<Date> today = std::nullopt);

// True when the question holds period words (a period token other than YTD
// and TILL_NOW, or LAST or NEXT) that resolve_period cannot read as a range: the
// answer, given for the year to date, must say so.
bool period_unread(const TokenSet& tokens, std::optional<Date> today = std::nullopt);

}  // namespace tarvelo::query
