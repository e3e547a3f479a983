#pragma once
// The report pages' finding rules over plain figures, apart from the store.
// Findings here have no icon: {type, title, detail}. Amounts are magnitudes
// unless a field says it is signed (Tally's sign: debit negative).
#include <string>
#include <vector>

#include "insights/dashboard_rules.hpp"
#include "insights/finding.hpp"

namespace tarvelo::insights {

// --- profit and loss --------------------------------------------------------
// `sales` is the statement's revenue (sales and direct income) and the gross
// profits are the statement's (with the stock movement); purchases, direct
// and indirect are the expense groups. The `_prev` figures are last year's,
// or the same span of last year while the synced year runs.
struct PlFigures {
  double sales = 0, gross_profit = 0, purchases = 0, direct = 0, indirect = 0;
  double sales_prev = 0, gross_profit_prev = 0, purchases_prev = 0, direct_prev = 0, indirect_prev = 0;
  // Direct and indirect expense ledgers by |closing|, largest first, at most 3.
  std::vector<LedgerAmount> largest_expense_heads;
};
Findings pl_findings(const PlFigures& f);

// --- balance sheet ----------------------------------------------------------
struct BsFigures {
  double equity = 0, debt = 0, current_assets = 0, current_liabilities = 0;
  double fixed = 0, total_assets = 0;
};
Findings bs_findings(const BsFigures& f);

// --- expenses ---------------------------------------------------------------
// One expense ledger's year-to-date total and last year's, both magnitudes.
struct ExpenseHead {
  std::string name;
  double curr = 0;
  double prev = 0;
};
Findings expense_findings(const std::vector<ExpenseHead>& heads);

// --- outstanding ------------------------------------------------------------
// A party row's balance: a plain number's magnitude; else the magnitude of the
// first of `bal`, `total`, `closing_balance` that the row holds and that is not
// null; else 0.
double row_balance(const json& row);
// `debtors` and `creditors` are party rows {name, ...} in any order.
Findings outstanding_findings(const std::vector<json>& debtors, const std::vector<json>& creditors);

// --- cash and bank ----------------------------------------------------------
struct CashBankFigures {
  double cash = 0, bank = 0;            // held now (a debit counts positive)
  double cash_prev = 0, bank_prev = 0;  // held at the start of the year
  double total_expenses = 0;
  std::vector<LedgerAmount> overdrawn_banks;  // credit balances, store order
};
Findings cashbank_findings(const CashBankFigures& f);

// --- GST --------------------------------------------------------------------
// Tax ledgers with their signed closing balance; each counts on the side the
// GST summary gives it (gst/summary.hpp), and ledgers that are not GST count
// nowhere.
Findings gst_findings(const std::vector<LedgerAmount>& tax_ledgers);

}  // namespace tarvelo::insights
