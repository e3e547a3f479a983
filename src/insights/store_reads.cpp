/*
 * Reads the company's stored groups in id order into GroupFigures, derives current assets and
 * liabilities from those figures, and lowers ASCII text. The reads borrow the caller's open
 * connection.
 */
#include "insights/store_reads.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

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

CurrentPosition current_position(const GroupFigures& g) {
  // Magnitudes, because a stored closing may carry Tally's sign, where a debit is negative.
  auto magnitude = [&](const char* name) { return std::abs(g.closing(name)); };
  CurrentPosition p;
  p.assets = magnitude("Current Assets");
  // The parts stand in only when the whole reads exactly 0. For example, Current Assets at 0 with
  // debtors 500 and cash 100 gives 600.
  if (p.assets == 0) {
    p.assets = magnitude("Sundry Debtors") + magnitude("Cash-in-Hand") + magnitude("Bank Accounts") +
               magnitude("Stock-in-Hand");
  }
  p.liabilities = magnitude("Current Liabilities");
  if (p.liabilities == 0) p.liabilities = magnitude("Sundry Creditors") + magnitude("Duties & Taxes");
  return p;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace tarvelo::insights
