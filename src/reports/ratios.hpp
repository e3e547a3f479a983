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

using json = nlohmann::ordered_json;

// {"profitability", "liquidity", "leverage", "activity", "summary"}: each
// section a list of entries `name`, `curr`, `prev` (0 where a ratio has no
// previous value), `unit` ("%", "x" or "days"), `good` ("higher" or "lower")
// and, on three ratios, `benchmark`. Ratios are rounded to 2 decimals,
// percentages to 1, days to a whole number. Figures are absolute group
// figures of the snapshot (groups_tally).
json get_ratio_analysis(int64_t company_id);

// A list of sections {"title", "ratios": [{"name", "value", "benchmark",
// "detail"}]}, all text: ratios written with 2 decimals ("1.87"), percentages
// with 1 and a "%" ("12.5%"), "N/A" when the divisor is 0. Profit figures are
// voucher-line sums over [from_date, to_date]; balance-sheet figures are
// balances on to_date by the ledgers' stored groups (a primary group holds
// only the ledgers filed directly under it).
json get_ratio_analysis_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date);

// An amount as the period details write it: whole, a comma every three digits
// ("1,234,567", "-5,000").
std::string western_grouped(double amount);

}  // namespace tarvelo::reports
