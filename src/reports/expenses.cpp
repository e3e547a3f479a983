/*
 * Builds the expense comparison rows. Ledgers whose stored group is in the expense group set are
 * read in group-then-name order. Their line sums and counts for two date ranges are fetched
 * through ledger_sums and joined to them by ledger name, and each ledger becomes one JSON row.
 * get_expense_comparison picks the current and previous financial years itself, while the period
 * variant takes the caller's range and the same dates a year earlier. Each public call opens one
 * store connection and runs every query on it.
 */
#include "reports/expenses.hpp"

#include <map>

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "reports/classification.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

struct ExpenseLedger {
  std::string name;
  json parent;
  json primary_group;
};

// Expense ledgers ordered by stored group, then name.
std::vector<ExpenseLedger> expense_ledgers(SQLite::Database& db, int64_t company_id) {
  // Ledgers are filtered in C++ against this set: the query returns every grouped ledger of the
  // company, and any whose group is outside the set is skipped.
  std::set<std::string> groups = expense_group_set(db, company_id);
  std::vector<ExpenseLedger> ledgers;
  SQLite::Statement statement(db,
                              "SELECT name, parent, primary_group FROM ledgers WHERE company_id = ? "
                              "AND primary_group IS NOT NULL ORDER BY primary_group, name");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    std::string group = statement.getColumn(2).getString();
    if (!groups.count(group)) continue;
    ledgers.push_back({statement.getColumn(0).getString(), store::column_value(statement.getColumn(1)), group});
  }
  return ledgers;
}

// Per-ledger figures for both ranges; a ledger seen in only one range keeps zeros in the other
// range's pair.
struct Sums {
  double curr = 0;
  double prev = 0;
  int64_t curr_count = 0;
  int64_t prev_count = 0;
};

// Sums and counts per ledger over two date ranges.
std::map<std::string, Sums> sums_by_ledger(SQLite::Database& db, int64_t company_id, const std::string& curr_from,
                                           const std::string& curr_to, const std::string& prev_from,
                                           const std::string& prev_to) {
  std::map<std::string, Sums> sums;
  for (const LedgerSum& sum : ledger_sums(db, company_id, curr_from, curr_to)) {
    // Assignment rather than addition: if ledger_sums returned one name twice for a range, the
    // later entry's amount and count replace the earlier ones.
    Sums& ledger = sums[sum.ledger];
    ledger.curr = sum.amount;
    ledger.curr_count = sum.lines;
  }
  for (const LedgerSum& sum : ledger_sums(db, company_id, prev_from, prev_to)) {
    Sums& ledger = sums[sum.ledger];
    ledger.prev = sum.amount;
    ledger.prev_count = sum.lines;
  }
  return sums;
}

// with_counts decides whether the two line counts are added, so the period rows carry two fewer
// keys.
json expense_row(const ExpenseLedger& ledger, const Sums& sums, bool with_counts) {
  json row = json::object();
  row["name"] = ledger.name;
  row["parent"] = ledger.parent;
  row["primary_group"] = ledger.primary_group;
  row["curr_year_net"] = sums.curr;
  row["prev_year_net"] = sums.prev;
  // Expenses are debits (negative); the page shows spending as positive.
  row["closing_balance"] = 0.0 - sums.curr;
  row["prev_year_balance"] = 0.0 - sums.prev;
  if (with_counts) {
    row["curr_txn_count"] = sums.curr_count;
    row["prev_txn_count"] = sums.prev_count;
  }
  return row;
}

std::vector<json> expense_rows(SQLite::Database& db, int64_t company_id, const std::string& curr_from,
                               const std::string& curr_to, const std::string& prev_from,
                               const std::string& prev_to, bool with_counts) {
  std::vector<ExpenseLedger> ledgers = expense_ledgers(db, company_id);
  std::map<std::string, Sums> sums = sums_by_ledger(db, company_id, curr_from, curr_to, prev_from, prev_to);
  std::vector<json> rows;
  rows.reserve(ledgers.size());
  for (const ExpenseLedger& ledger : ledgers) {
    // Sums are looked up by name, so a ledger with no line in either range still gets a row with
    // all four figures zero.
    auto it = sums.find(ledger.name);
    rows.push_back(expense_row(ledger, it == sums.end() ? Sums{} : it->second, with_counts));
  }
  return rows;
}

// True when the company has any line, of any ledger, dated on or after the given date.
bool has_line_on_or_after(SQLite::Database& db, int64_t company_id, const std::string& date) {
  SQLite::Statement statement(db,
                              "SELECT 1 FROM voucher_ledger_entries WHERE company_id = ? AND date >= ? LIMIT 1");
  statement.bind(1, company_id);
  statement.bind(2, date);
  return statement.executeStep();
}

}  // namespace

std::set<std::string> expense_group_set(SQLite::Database& db, int64_t company_id) {
  return groups_within(db, company_id, {"Indirect Expenses", "Direct Expenses", "Purchase Accounts"});
}

std::vector<json> get_expense_comparison(int64_t company_id) {
  auto db = store::get_db();
  int start_year = today().financial_year_start();
  std::string curr_start = fmt::format("{}-04-01", start_year);
  // Example: with a start year of 2025 and no line from 2025-04-01 on, the current year becomes
  // 2024-04-01 onward and the previous year 2023-04-01 to 2024-03-31; it moves back only once,
  // even if that year is empty too.
  if (!has_line_on_or_after(db, company_id, curr_start)) {
    --start_year;
    curr_start = fmt::format("{}-04-01", start_year);
  }
  std::string prev_start = fmt::format("{}-04-01", start_year - 1);
  std::string prev_end = fmt::format("{}-03-31", start_year);
  // The current year is open-ended: every line from its start on.
  return expense_rows(db, company_id, curr_start, "9999-12-31", prev_start, prev_end, true);
}

std::vector<json> get_expense_comparison_for_period(int64_t company_id, const std::string& from_date,
                                                    const std::string& to_date) {
  auto db = store::get_db();
  // The previous range is both endpoints passed through _shift_year_back, and the rows carry no
  // line counts.
  return expense_rows(db, company_id, from_date, to_date, _shift_year_back(from_date), _shift_year_back(to_date),
                      false);
}

}  // namespace tarvelo::reports
