#pragma once
// The few store reads the insight generators share. Each takes the caller's
// connection and leaves it open.
#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "common/local_time.hpp"
#include "insights/finding.hpp"

namespace tarvelo::insights {

// Every stored group of the company with its closing and previous-year figures.
GroupFigures read_groups(SQLite::Database& db, int64_t company_id);

// Lines of one ledger summed over a range, with the ledger's stored group.
struct LedgerTotal {
  std::string name;
  std::string group;
  double net_total = 0;  // signed: credits positive
};

// For each ledger of the sales and expense groups with at least one line dated
// from..to (inclusive, "YYYY-MM-DD"): the signed sum of those lines. Lines of
// ledgers that are not in the ledger table are left out. Ordered by name.
std::vector<LedgerTotal> voucher_totals_by_group(SQLite::Database& db, int64_t company_id,
                                                 const std::string& from, const std::string& to);

// "Purchase Accounts", "Direct Expenses" or "Indirect Expenses".
bool is_expense_group(const std::string& group);

// ASCII lower case, as the stored group vocabulary needs.
std::string lower(std::string text);

// The same day and month a year earlier; 29 February becomes 28 February.
Date year_earlier(const Date& date);

}  // namespace tarvelo::insights
