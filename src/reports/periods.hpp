#pragma once
// Reporting periods: the Indian financial year, the default period of a report
// page, the seven period keys every report page receives, financial-year
// labels and moving a date back one year.
//
// Dates are text "YYYY-MM-DD", compared as text; every period is inclusive at
// both ends. The financial year runs from 1 April to 31 March and is named by
// the calendar year in which it starts ("FY 2025-26" starts 1 April 2025).
// Every rule that depends on the present reads it through today() (and so
// through clock::now()), never from the system clock.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/local_time.hpp"
#include "web/http.hpp"

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// An inclusive range of dates.
struct DateRange {
  Date from;
  Date to;
};

// The period a report page opens on when the request names none. During the
// first 60 days of a financial year (1 April to 31 May) it is the year just
// closed; from 1 June it is the year in progress. Reads today().
DateRange default_period();

// The range in words, days without a leading zero and three-letter months:
// "5 Apr 2025", "1-30 Apr 2025", "1 Apr - 30 Jun 2025",
// "1 Apr 2025 - 31 Mar 2026".
std::string _range_label(const Date& from, const Date& to);

// A column heading for a period: whole months as "Jun 2026", "Apr–Jun 2026"
// or "Oct 2026–Mar 2027" (an en dash between), a whole financial year as
// "FY 2026-27", any other span as _range_label gives it.
std::string period_heading(const Date& from, const Date& to);

// The same day and month one year earlier; 29 February becomes 28 February.
Date _shift_year_back(const Date& date);
// As above on "YYYY-MM-DD" text. Throws std::invalid_argument naming the text
// when it is not such a date.
std::string _shift_year_back(const std::string& date);

// Reads "YYYY-MM-DD" of a real calendar date. Throws std::invalid_argument
// naming `what` and the text otherwise. For report functions, whose callers
// have already checked the request.
Date parse_report_date(std::string_view text, std::string_view what);

// The seven period keys, in this order: from_date, to_date, cmp_from_date,
// cmp_to_date (all "YYYY-MM-DD"), is_date_filtered, period_label,
// comparison_label.
//
// An absent or empty from_date / to_date falls back to the default period's
// end of that side; is_date_filtered is true when either was passed at all,
// even empty (so a period form submitted blank shows the default year through
// the period path). The comparison period is the given cmp_from_date and
// cmp_to_date when both are non-empty, else the active period moved back one
// year. Only the labels and cmp_* keys reflect a chosen comparison; reports
// always compare with the same dates a year earlier.
//
// A value that is not "YYYY-MM-DD" throws web::BadRequest whose message names
// the parameter and the value, so the page answers 400, never 500.
json _date_context(const std::optional<std::string>& from_date, const std::optional<std::string>& to_date,
                   const std::optional<std::string>& cmp_from_date = std::nullopt,
                   const std::optional<std::string>& cmp_to_date = std::nullopt);

// The same with the four values read from the request's query parameters.
json _date_context(const web::Request& request);

// Financial-year labels for the year containing `latest` ("YYYY-MM-DD"):
// {"curr": "FY 2025-26", "prev": "FY 2024-25",
//  "curr_range": "1-Apr-2025 to 31-Mar-2026", "prev_range": "1-Apr-2024 to 31-Mar-2025"}.
// Missing or unreadable text gives "Current Year" / "Previous Year" and empty
// ranges.
json _fy_labels_from_date(const std::optional<std::string>& latest);

// True when the period is one whole financial year: it starts on "-04-01",
// ends on "-03-31" of the following year. Stock valuations exist only for
// such periods.
bool is_whole_financial_year(std::string_view from_date, std::string_view to_date);

}  // namespace tarvelo::reports
