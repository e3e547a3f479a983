/*
 * Builds profit-and-loss columns from the stored groups_tally figures and, when the synced year is
 * unfinished and previous-year lines are stored, from summed voucher lines. snapshot_groups and
 * the stock functions turn the stored map into magnitudes. stock_of_year values stock only for the
 * synced year or the year before it. profit_and_loss_totals re-files each ledger under its
 * profit-and-loss ancestor and keeps only those ledgers. snapshot_comparison combines these pieces
 * into the current column and the column it is compared with.
 */
#include "reports/snapshot_figures.hpp"

#include <cmath>
#include <vector>

#include "reports/periods.hpp"

namespace tarvelo::reports {

PlGroups snapshot_groups(const std::map<std::string, GroupFigure>& groups, bool previous) {
  // The lambda fixes the column once, so all six groups below read the same one; the abs_ reads
  // take magnitudes, so a credit-balance sales group and a debit-balance expense group both come
  // out positive.
  auto figure = [&](std::string_view name) { return previous ? abs_prev_year(groups, name) : abs_closing(groups, name); };
  PlGroups g;
  g.sales = figure(kSalesAccounts);
  g.direct_income = figure(kDirectIncomes);
  g.indirect_income = figure(kIndirectIncomes);
  g.purchases = figure(kPurchaseAccounts);
  g.direct_expenses = figure(kDirectExpenses);
  g.indirect_expenses = figure(kIndirectExpenses);
  return g;
}

StockFigures synced_stock(const std::map<std::string, GroupFigure>& groups) {
  return StockFigures{abs_prev_year(groups, kStockInHand), abs_closing(groups, kStockInHand)};
}

StockFigures previous_year_stock(const std::map<std::string, GroupFigure>& groups) {
  auto it = groups.find(std::string(kStockInHand));
  // A Stock-in-Hand group missing from the map, or a prev_year_opening never synced, gives an
  // opening of 0 instead of failing.
  const double opening = it == groups.end() ? 0.0 : std::fabs(it->second.prev_year_opening.value_or(0.0));
  return StockFigures{opening, abs_prev_year(groups, kStockInHand)};
}

StockFigures stock_of_year(const std::map<std::string, GroupFigure>& groups, int fy_start, int synced_start) {
  // Example: with the synced year starting in 2025, fy_start 2025 reads the synced stock, 2024
  // reads the previous-year stock, and 2023 or 2026 get zeros.
  if (fy_start == synced_start) return synced_stock(groups);
  if (fy_start == synced_start - 1) return previous_year_stock(groups);
  return StockFigures{};
}

PeriodStocks period_stocks(SQLite::Database& db, int64_t company_id, const std::map<std::string, GroupFigure>& groups,
                           const std::string& from_date, const std::string& to_date) {
  // A partial period gets no stock at either end, so its cost of goods is purchases plus direct
  // expenses alone.
  if (!is_whole_financial_year(from_date, to_date)) return PeriodStocks{};
  const auto from = Date::parse(from_date);
  const auto year = read_synced_year(db, company_id);
  if (!from || !year) return PeriodStocks{};
  // The comparison column covers the same dates a year earlier, so its financial year is
  // from->year - 1.
  return PeriodStocks{stock_of_year(groups, from->year, year->start.year),
                      stock_of_year(groups, from->year - 1, year->start.year)};
}

void file_under_profit_and_loss_groups(SQLite::Database& db, int64_t company_id, std::vector<LedgerTotal>& totals) {
  std::map<std::string, std::string> parent_of;
  SQLite::Statement parents(db, "SELECT name, COALESCE(parent, '') FROM groups_tally WHERE company_id = ?");
  parents.bind(1, company_id);
  while (parents.executeStep()) parent_of[parents.getColumn(0).getString()] = parents.getColumn(1).getString();

  // Climbs parent_of from the ledger's stored group to the first profit-and-loss group; an unknown
  // group or a group that is its own parent stops the climb and yields empty.
  auto profit_and_loss_group = [&](std::string group) {
    // A bounded climb: a malformed parent chain cannot loop for ever.
    for (int step = 0; step < 32 && !group.empty(); ++step) {
      if (is_profit_and_loss_group(group)) return group;
      auto it = parent_of.find(group);
      if (it == parent_of.end() || it->second == group) break;
      group = it->second;
    }
    return std::string();
  };
  for (auto& ledger : totals) {
    std::string group = profit_and_loss_group(ledger.primary_group);
    // A ledger with no profit-and-loss ancestor keeps its stored group, which
    // profit_and_loss_totals then filters out.
    if (!group.empty()) ledger.primary_group = std::move(group);
  }
}

std::vector<LedgerTotal> profit_and_loss_totals(SQLite::Database& db, int64_t company_id, const std::string& from_date,
                                                const std::string& to_date) {
  std::vector<LedgerTotal> all = _voucher_totals_by_ledger(db, company_id, from_date, to_date);
  file_under_profit_and_loss_groups(db, company_id, all);
  std::vector<LedgerTotal> totals;
  for (auto& ledger : all) {
    if (is_profit_and_loss_group(ledger.primary_group)) totals.push_back(std::move(ledger));
  }
  return totals;
}

namespace {

// The six groups' sums over a span of stored lines.
PlGroups span_groups(SQLite::Database& db, int64_t company_id, const DateRange& span) {
  return period_groups(profit_and_loss_totals(db, company_id, span.from.iso(), span.to.iso()));
}

}  // namespace

SnapshotComparison snapshot_comparison(SQLite::Database& db, int64_t company_id,
                                       const std::map<std::string, GroupFigure>& groups) {
  SnapshotComparison c;
  c.curr = PlColumn{snapshot_groups(groups, false), synced_stock(groups)};
  c.year = read_synced_year(db, company_id);
  if (c.year && c.year->compares_span()) {
    // The span column carries no stock, so its cost of goods is purchases plus direct expenses
    // only.
    c.prev = PlColumn{span_groups(db, company_id, c.year->previous_span()), StockFigures{}};
    c.prev_is_span = true;
  } else {
    // Also taken when the company has no voucher line and year is empty.
    c.prev = PlColumn{snapshot_groups(groups, true), previous_year_stock(groups)};
  }
  return c;
}

}  // namespace tarvelo::reports
