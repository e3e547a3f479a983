#pragma once
// The year-end snapshot's profit and loss columns, as the statement, the
// dashboard and their findings all read them. Uses the caller's connection.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

#include "reports/statement_figures.hpp"
#include "reports/store_reads.hpp"
#include "reports/synced_year.hpp"

namespace tarvelo::reports {

// The snapshot's group figures: |closing| (or |previous-year column| when
// `previous`) of the six groups; they include sub-groups.
PlGroups snapshot_groups(const std::map<std::string, GroupFigure>& groups, bool previous);

// The synced "Stock-in-Hand": opening from its previous-year column, closing
// from its closing balance, as magnitudes.
StockFigures synced_stock(const std::map<std::string, GroupFigure>& groups);

// The previous year's "Stock-in-Hand": its opening as the sync fetched it
// from Tally (0 when it was not), its closing the synced year's opening.
StockFigures previous_year_stock(const std::map<std::string, GroupFigure>& groups);

// The stock at the ends of the financial year starting 1 April `fy_start`,
// the synced year starting 1 April `synced_start`: the synced year's and the
// previous year's are known; any other year has no valuation (0 at both ends).
StockFigures stock_of_year(const std::map<std::string, GroupFigure>& groups, int fy_start, int synced_start);

// A period's stock and its comparison's (the same dates a year earlier):
// valued only for a whole financial year, by stock_of_year; nothing otherwise.
struct PeriodStocks {
  StockFigures curr;
  StockFigures prev;
};
PeriodStocks period_stocks(SQLite::Database& db, int64_t company_id, const std::map<std::string, GroupFigure>& groups,
                           const std::string& from_date, const std::string& to_date);

// Files each ledger below a profit-and-loss group through user sub-groups
// under that group ("Courier Charges" under "Office Expenses" counts under
// "Indirect Expenses"); other ledgers keep their stored group.
void file_under_profit_and_loss_groups(SQLite::Database& db, int64_t company_id, std::vector<LedgerTotal>& totals);

// Per-ledger sums of the company's lines over from..to (inclusive) for the
// ledgers below the six profit-and-loss groups, each with `primary_group` set
// to the profit-and-loss group above its own stored group (through user
// sub-groups, as groups_tally figures count them: "Courier Charges" under
// "Office Expenses" counts under "Indirect Expenses"). Ordered by name.
std::vector<LedgerTotal> profit_and_loss_totals(SQLite::Database& db, int64_t company_id, const std::string& from_date,
                                                const std::string& to_date);

// The snapshot's current column and the column it is compared with.
//
// The current column is the synced year from groups_tally. The comparison is
// the previous year's stored column, except while the synced year is
// unfinished and previous-year voucher lines are stored: then it is the same
// span of the previous year summed from those lines, each ledger counted under
// the profit-and-loss group above its own (as the group figures count it). No
// stock is valued for a span, so its stock is 0 at both ends.
struct SnapshotComparison {
  PlColumn curr;
  PlColumn prev;
  std::optional<SyncedYear> year;  // nothing for a company without lines
  bool prev_is_span = false;       // prev covers year->previous_span()
};
// `groups` are the company's groups_tally figures (read_group_figures).
SnapshotComparison snapshot_comparison(SQLite::Database& db, int64_t company_id,
                                       const std::map<std::string, GroupFigure>& groups);

}  // namespace tarvelo::reports
