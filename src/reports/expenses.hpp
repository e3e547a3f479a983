#pragma once
// Expense comparison: every expense ledger's spending in the current year (or
// a chosen period) beside the same span a year earlier.
//
// The expense ledgers are those whose stored group is "Indirect Expenses",
// "Direct Expenses" or "Purchase Accounts", or a stored group below one of
// them at any depth. Rows are ordered by stored group name, then ledger name,
// and include ledgers without any line (with zero sums). Each function opens
// its own store connection; a store failure throws.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// The three expense groups and every stored group of the company below them.
std::set<std::string> expense_group_set(SQLite::Database& db, int64_t company_id);

// Rows `name`, `parent`, `primary_group`, `curr_year_net`, `prev_year_net`,
// `closing_balance` (= -curr_year_net, spending positive), `prev_year_balance`
// (= -prev_year_net), `curr_txn_count`, `prev_txn_count`.
//
// The current year starts on 1 April of the financial year of today's date
// (no grace period) and runs to the last stored line; the previous year is the
// twelve months before it. When the company has no line on or after that
// start, both years move back by one.
std::vector<json> get_expense_comparison(int64_t company_id);

// The same rows without the two counts, summed over [from_date, to_date] and
// over the same dates one year earlier. Dates are "YYYY-MM-DD", inclusive.
std::vector<json> get_expense_comparison_for_period(int64_t company_id, const std::string& from_date,
                                                    const std::string& to_date);

}  // namespace tarvelo::reports
