/*
 * Keeps ledger_month_totals, the sum and count of voucher_ledger_entries lines per company, month
 * and ledger, in step with those lines. A writer either gathers totals in memory with add while it
 * inserts lines and then writes them with replace, or calls rebuild to sum the stored lines in
 * SQL; both delete the company's rows first. ensure builds the table once for an older store, and
 * the differing check groups the lines afresh and compares them with the table.
 */
#include "store/ledger_month_totals.hpp"

#include <cmath>

namespace tarvelo::store {
namespace {

// Rows key (company, month, ledger): a period reads a range of months of one
// company, which is one seek; WITHOUT ROWID keeps the rows in that order.
const char* const kCreateTable = R"SQL(
CREATE TABLE ledger_month_totals (
  company_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  ledger_name TEXT NOT NULL,
  amount REAL NOT NULL,
  line_count INTEGER NOT NULL,
  PRIMARY KEY (company_id, month, ledger_name)
) WITHOUT ROWID
)SQL";

// Lines summed per ledger and month. The covering index on (company,
// ledger, date, amount) feeds it without touching the table.
const char* const kSumLines =
    "INSERT INTO ledger_month_totals (company_id, month, ledger_name, amount, line_count) "
    "SELECT company_id, substr(date, 1, 7), ledger_name, TOTAL(amount), COUNT(*) "
    "FROM voucher_ledger_entries ";

bool table_exists(SQLite::Database& db) {
  SQLite::Statement statement(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'ledger_month_totals'");
  return statement.executeStep();
}

}  // namespace

std::string_view month_of_date(std::string_view date) { return date.substr(0, 7); }

void LedgerMonthTotals::add(std::string_view ledger_name, std::string_view date, double amount) {
  // key_ is a reused buffer, so a call allocates only for a new key. "Cash" on "2025-04-17" gives
  // "Cash", a NUL, then "2025-04"; the NUL keeps a ledger name from running into the month.
  key_.assign(ledger_name);
  key_.push_back('\0');
  key_.append(month_of_date(date));
  Total& total = totals_[key_];
  total.amount += amount;
  ++total.lines;
}

void LedgerMonthTotals::replace(SQLite::Database& db, int64_t company_id) const {
  delete_ledger_month_totals(db, company_id);
  SQLite::Statement insert(db,
                           "INSERT INTO ledger_month_totals (company_id, month, ledger_name, amount, line_count) "
                           "VALUES (?, ?, ?, ?, ?)");
  insert.bind(1, company_id);
  for (const auto& [key, total] : totals_) {
    const size_t split = key.find('\0');
    insert.bind(2, key.substr(split + 1));  // text: a (pointer, size) pair would bind a blob
    insert.bind(3, key.substr(0, split));
    insert.bind(4, total.amount);
    insert.bind(5, total.lines);
    insert.exec();
    // Only parameter 1 survives from the bind before the loop: reset rewinds the statement but
    // keeps its bindings, and parameters 2 to 5 are bound anew for each key.
    insert.reset();
  }
}

void rebuild_ledger_month_totals(SQLite::Database& db, int64_t company_id) {
  delete_ledger_month_totals(db, company_id);
  SQLite::Statement insert(db, std::string(kSumLines) + "WHERE company_id = ? GROUP BY ledger_name, substr(date, 1, 7)");
  insert.bind(1, company_id);
  insert.exec();
}

void delete_ledger_month_totals(SQLite::Database& db, int64_t company_id) {
  SQLite::Statement remove(db, "DELETE FROM ledger_month_totals WHERE company_id = ?");
  remove.bind(1, company_id);
  remove.exec();
}

int64_t ledger_month_totals_differing_from_lines(SQLite::Database& db) {
  SQLite::Statement statement(db,
                              "WITH l AS (SELECT company_id, substr(date, 1, 7) AS month, ledger_name, "
                              "TOTAL(amount) AS amount, COUNT(*) AS n FROM voucher_ledger_entries "
                              "WHERE company_id IS NOT NULL GROUP BY 1, 2, 3) "
                              "SELECT l.amount, t.amount, l.n, t.line_count FROM l FULL JOIN ledger_month_totals t "
                              "USING (company_id, month, ledger_name)");
  // Sums are compared after rounding to the paisa: 100.004 and 100.0 both give 10000, while 100.01
  // gives 10001.
  auto paise = [](const SQLite::Column& column) { return std::llround(column.getDouble() * 100); };
  int64_t differing = 0;
  while (statement.executeStep()) {
    // A null sum means the key is on one side only: either a totals row with no lines, or lines
    // with no totals row.
    if (statement.getColumn(0).isNull() || statement.getColumn(1).isNull() ||
        statement.getColumn(2).getInt64() != statement.getColumn(3).getInt64() ||
        paise(statement.getColumn(0)) != paise(statement.getColumn(1))) {
      ++differing;
    }
  }
  return differing;
}

std::optional<int64_t> ensure_ledger_month_totals(SQLite::Database& db) {
  // IMMEDIATE takes the write lock before the existence check, so a second process starting at the
  // same time waits and then finds the table. Returning early lets the transaction roll back with
  // nothing written.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  if (table_exists(db)) return std::nullopt;
  db.exec(kCreateTable);
  db.exec(std::string(kSumLines) + "WHERE company_id IS NOT NULL GROUP BY company_id, ledger_name, substr(date, 1, 7)");
  // COALESCE turns the sum over an empty table into 0.
  SQLite::Statement count(db, "SELECT COALESCE(SUM(line_count), 0) FROM ledger_month_totals");
  count.executeStep();
  const int64_t lines = count.getColumn(0).getInt64();
  transaction.commit();
  return lines;
}

}  // namespace tarvelo::store
