#pragma once
// The profit and loss statement in the two-stage form: a trading account
// (sales and direct income less the cost of goods sold, giving gross profit)
// and a profit and loss account (gross profit plus indirect income less
// indirect expenses, giving net profit), current and comparison side by side.
//
// The cost of goods sold includes the change in stock:
//   opening stock + purchases + direct expenses - closing stock.
// The comparison year's opening stock is unknown and taken as 0; its closing
// stock is the current opening stock.
//
// Record keys: income (three group entries: "Sales Accounts", "Indirect
// Incomes", "Direct Incomes"), expenses ("Purchase Accounts", "Direct
// Expenses", "Indirect Expenses"), trading, pnl, fy_labels, and on the period
// path also stock_period_aligned and stock_source ("manual", "tally", "none").
// A group entry is {group, closing, prev_year, ledgers}; all six are always
// present. Both functions open their own store connection.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "reports/statement_figures.hpp"

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// Year-end snapshot: group figures are |groups_tally| values (they include
// sub-groups); ledger rows ({name, parent, closing_balance,
// prev_year_balance}, signed as stored) list only the ledgers filed directly
// under the group with a non-zero figure, largest |closing| first. Stock from
// the "Stock-in-Hand" group. fy_labels from the latest voucher line's date;
// while that synced year runs, its `prev` heading says the column is the
// whole previous year ("FY 2025-26, full year").
json get_pl_data(int64_t company_id);

// Sums of voucher lines over from..to (inclusive), compared with the same
// dates a year earlier. Ledger rows are {name, closing_balance (signed so a
// normal income or expense is positive), prev_year_balance (absolute)},
// largest closing_balance first; a ledger under a user sub-group is listed
// and counted under the group above it. Stock: the manual figures when either is
// given (a missing one counts 0), else the synced "Stock-in-Hand" valuation
// for a whole financial year, else none.
// Throws std::invalid_argument when a date is not "YYYY-MM-DD".
json get_pl_data_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                            std::optional<double> manual_opening_stock = std::nullopt,
                            std::optional<double> manual_closing_stock = std::nullopt);

// The current column alone, for callers that need only its figures (the
// query bar): the same group figures, stock and heading as get_pl_data (no
// period) or get_pl_data_for_period without manual stock gives in its
// trading and pnl maps, without reading the ledger rows or the comparison.
struct PlCurrentColumn {
  PlColumn column;
  std::string stock_source = "none";  // "tally" or "none"; the period path's stock_source
  std::string heading;                // fy_labels.curr
};
PlCurrentColumn get_pl_current_column(int64_t company_id);
// Throws std::invalid_argument when a date is not "YYYY-MM-DD".
PlCurrentColumn get_pl_current_column_for_period(int64_t company_id, const std::string& from_date,
                                                 const std::string& to_date);

}  // namespace tarvelo::reports
