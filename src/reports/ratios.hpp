#pragma once
// Ratio analysis of one company, in two shapes.
//
// The year-end snapshot gives fourteen ratios as numbers (current and previous
// year) in four sections with a summary of the underlying figures; the period
// record gives twelve ratios as ready-written text in five titled sections.
// Every division guards its divisor, so no input makes a ratio fail. Each
// function opens its own store connection; a store failure throws.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::reports {

// The one debt-equity measure of every page: "Loans (Liability)" over
// "Capital Account".
inline constexpr const char* kTotalDebtToEquity = "Total debt / equity";

using json = nlohmann::ordered_json;

// {"profitability", "liquidity", "leverage", "activity", "summary"}: each
// section a list of entries `name`, `curr`, `prev` (null where a ratio has
// no basis: nothing to divide by, or no previous figure), `curr_known` and
// `prev_known` (whether each is a figure), `unit` ("%", "x" or "days"), `good` ("higher" or "lower")
// and, on three ratios, `benchmark`. Ratios are rounded to 2 decimals,
// percentages to 1, days to a whole number. Figures are absolute group
// figures of the snapshot (groups_tally).
json get_ratio_analysis(int64_t company_id);

// A list of sections {"title", "ratios": [{"name", "value", "benchmark",
// "detail"}]}, all text: ratios written with 2 decimals ("1.87"), percentages
// with 1 and a "%" ("12.5%"), a dash when the divisor is 0. Profit figures are
// voucher-line sums over [from_date, to_date]; the primary heads (current
// assets and liabilities, fixed assets, capital, loans, investments) are the
// balance sheet's on to_date (get_balance_sheet_as_of, sub-groups included);
// debtors and stock are balances on to_date of the ledgers filed directly
// under those groups.
json get_ratio_analysis_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date);

// An amount as the period details write it: whole, a comma every three digits
// ("1,234,567", "-5,000").
std::string western_grouped(double amount);

}  // namespace tarvelo::reports
