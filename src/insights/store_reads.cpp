#include "insights/store_reads.hpp"

#include <algorithm>
#include <cctype>

#include "store/db.hpp"

namespace tarvelo::insights {

GroupFigures read_groups(SQLite::Database& db, int64_t company_id) {
  GroupFigures groups;
  SQLite::Statement statement(
      db, "SELECT name, closing_balance, prev_year_balance FROM groups_tally WHERE company_id = ? ORDER BY id");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    groups.add(statement.getColumn(0).getString(), amount_of(store::column_value(statement.getColumn(1))),
               amount_of(store::column_value(statement.getColumn(2))));
  }
  return groups;
}

std::vector<LedgerTotal> voucher_totals_by_group(SQLite::Database& db, int64_t company_id,
                                                 const std::string& from, const std::string& to) {
  SQLite::Statement statement(db,
      "SELECT l.name, l.primary_group, SUM(v.amount) FROM voucher_ledger_entries v "
      "JOIN ledgers l ON l.company_id = v.company_id AND l.name = v.ledger_name "
      "WHERE v.company_id = ? AND v.date >= ? AND v.date <= ? AND l.primary_group IN "
      "('Sales Accounts', 'Direct Incomes', 'Purchase Accounts', 'Direct Expenses', 'Indirect Expenses') "
      "GROUP BY l.name ORDER BY l.name");
  statement.bind(1, company_id);
  statement.bind(2, from);
  statement.bind(3, to);
  std::vector<LedgerTotal> totals;
  while (statement.executeStep()) {
    totals.push_back({statement.getColumn(0).getString(), statement.getColumn(1).getString(),
                      amount_of(store::column_value(statement.getColumn(2)))});
  }
  return totals;
}

bool is_expense_group(const std::string& group) {
  return group == "Purchase Accounts" || group == "Direct Expenses" || group == "Indirect Expenses";
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

Date year_earlier(const Date& date) {
  Date earlier{date.year - 1, date.month, date.day};
  if (earlier.day > days_in_month(earlier.year, earlier.month)) earlier.day = 28;
  return earlier;
}

}  // namespace tarvelo::insights
