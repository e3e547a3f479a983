/*
 * Turns per-ledger sums into the six group figures, and pairs two such sets, each with its stock,
 * into a period comparison.
 */
#include "reports/statement_figures.hpp"

namespace tarvelo::reports {

bool PlGroups::all_zero() const {
  return sales == 0 && direct_income == 0 && indirect_income == 0 && purchases == 0 && direct_expenses == 0 &&
         indirect_expenses == 0;
}

PlGroups period_groups(const std::vector<LedgerTotal>& totals) {
  PlGroups g;
  for (const auto& ledger : totals) {
    const std::string_view group = ledger.primary_group;
    // Stored sums are credit-positive, so incomes add as they are and expenses are negated: a
    // purchase ledger netting -500 adds 500 to purchases. A group outside the six is ignored.
    if (group == kSalesAccounts) g.sales += ledger.net_total;
    else if (group == kDirectIncomes) g.direct_income += ledger.net_total;
    else if (group == kIndirectIncomes) g.indirect_income += ledger.net_total;
    else if (group == kPurchaseAccounts) g.purchases -= ledger.net_total;
    else if (group == kDirectExpenses) g.direct_expenses -= ledger.net_total;
    else if (group == kIndirectExpenses) g.indirect_expenses -= ledger.net_total;
  }
  return g;
}

PeriodComparison period_comparison(const std::vector<LedgerTotal>& totals, const std::vector<LedgerTotal>& cmp_totals,
                                   const StockFigures& stock, const StockFigures& cmp_stock) {
  return PeriodComparison{PlColumn{period_groups(totals), stock}, PlColumn{period_groups(cmp_totals), cmp_stock}};
}

}  // namespace tarvelo::reports
