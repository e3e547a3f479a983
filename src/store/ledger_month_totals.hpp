#pragma once
// Monthly totals of the voucher lines: for every company, ledger and month the
// signed sum of the ledger's lines and their number, so that a report over a
// year reads about (ledgers × months) rows instead of every line.
//
// The table ledger_month_totals (company_id, ledger_name, month, amount,
// line_count) keys a line by the first seven characters of its date ("2025-04"
// for "2025-04-17"). It must agree with voucher_ledger_entries at every commit:
// whoever writes or deletes a company's lines rewrites that company's totals
// in the same transaction (replace_ledger_month_totals or
// rebuild_ledger_month_totals). Readers may then add whole months from it and
// read only the parts of months a period cuts from the lines.
//
// Every function uses the caller's connection and leaves transactions to it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tarvelo::store {

// The month key of a line's date: its first seven characters.
std::string_view month_of_date(std::string_view date);

// Totals gathered while a writer inserts lines, without reading them back.
class LedgerMonthTotals {
 public:
  // Counts one line.
  void add(std::string_view ledger_name, std::string_view date, double amount);

  // Replaces the company's rows of the totals table by the gathered ones.
  void replace(SQLite::Database& db, int64_t company_id) const;

  size_t size() const { return totals_.size(); }

 private:
  struct Total {
    double amount = 0;
    int64_t lines = 0;
  };
  // Key: ledger name, a NUL, the month key.
  std::unordered_map<std::string, Total> totals_;
  std::string key_;
};

// Replaces the company's rows of the totals table by sums of its stored lines.
void rebuild_ledger_month_totals(SQLite::Database& db, int64_t company_id);

// Deletes the company's rows of the totals table.
void delete_ledger_month_totals(SQLite::Database& db, int64_t company_id);

// A consistency check (tests, diagnostics): the number of (company, month,
// ledger) keys whose totals row is missing, extra, or differs from the sum and
// count of the lines (sums compared to the paisa). 0 when they agree.
int64_t ledger_month_totals_differing_from_lines(SQLite::Database& db);

// Creates the totals table when the store has none and fills it from every
// stored line, in one transaction of its own (a start killed midway leaves no
// table, and the next start builds it again). Returns the number of lines
// summed, or nothing when the table existed already.
std::optional<int64_t> ensure_ledger_month_totals(SQLite::Database& db);

}  // namespace tarvelo::store
