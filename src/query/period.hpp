#pragma once
// Period words of a question ("last month", "is hafte", "pichle FY") turned
// into a date range. Weeks begin on Monday; quarters are calendar quarters
// (January, April, July, October); "last year" is the previous Indian
// financial year (1 April to 31 March).
#include <optional>
#include <string>

#include "common/local_time.hpp"
#include "query/translate.hpp"

namespace tarvelo::query {

struct Period {
  Date from;             // both ends included
  Date to;
  std::string label_en;  // "last month (April 2026)"
  std::string label_hi;  // "pichle mahine (April 2026)"
};

// The first rule whose tokens are all present decides: TODAY; YESTERDAY;
// THIS+WEEK; LAST+WEEK; THIS+MONTH; LAST+MONTH; THIS+QUARTER; LAST+QUARTER;
// LAST+YEAR. Nothing (year to date: answer from closing balances) when no
// rule matches. `today` defaults to the project clock's date.
std::optional<Period> resolve_period(const TokenSet& tokens, std::optional<Date> today = std::nullopt);

}  // namespace tarvelo::query
