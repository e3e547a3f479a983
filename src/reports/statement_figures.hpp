#pragma once
// The arithmetic of the two-stage profit and loss statement, shared by every
// page and finding that speaks of revenue, cost of goods, gross or net
// profit, so that a figure in a finding is the figure on the statement beside
// it.
//
//   revenue        = sales + direct income
//   cost of goods  = opening stock + purchases + direct expenses - closing stock
//   gross profit   = revenue - cost of goods
//   net profit     = gross profit + indirect income - indirect expenses
//
// Group figures are held with a normal income or expense positive. Nothing
// here reads the store; snapshot_figures.hpp reads the snapshot's columns.
// Both the statements and the findings take their figures from here.
#include <cstdint>
#include <string>
#include <vector>

#include "reports/classification.hpp"

namespace tarvelo::reports {

// The six profit-and-loss group figures of one column.
struct PlGroups {
  double sales = 0;  // "Sales Accounts"
  double direct_income = 0;
  double indirect_income = 0;
  double purchases = 0;
  double direct_expenses = 0;
  double indirect_expenses = 0;

  bool all_zero() const;
};

// Stock at the two ends of a column; 0 where no valuation exists.
struct StockFigures {
  double opening = 0;
  double closing = 0;
};

// One column of the statement.
struct PlColumn {
  PlGroups groups;
  StockFigures stock;

  double revenue() const { return groups.sales + groups.direct_income; }
  double cogs() const { return stock.opening + groups.purchases + groups.direct_expenses - stock.closing; }
  double gross_profit() const { return revenue() - cogs(); }
  double net_profit() const { return gross_profit() + groups.indirect_income - groups.indirect_expenses; }
  // What the statement charges against revenue: cost of goods and overheads.
  double expenses() const { return cogs() + groups.indirect_expenses; }
  // The plain cost total of the three expense groups (no stock movement).
  double costs() const { return groups.purchases + groups.direct_expenses + groups.indirect_expenses; }
};

// A period's group figures from per-ledger sums, each ledger classified by its
// stored group: incomes as summed (credits positive), expenses negated.
PlGroups period_groups(const std::vector<LedgerTotal>& totals);

// A period's column and the same dates a year earlier, from per-ledger sums
// of the two ranges, with the stock valued at each column's ends (see
// stock_of_year in snapshot_figures.hpp: only whole financial years have it).
struct PeriodComparison {
  PlColumn curr;
  PlColumn prev;
};
PeriodComparison period_comparison(const std::vector<LedgerTotal>& totals, const std::vector<LedgerTotal>& cmp_totals,
                                   const StockFigures& stock, const StockFigures& cmp_stock);

}  // namespace tarvelo::reports
