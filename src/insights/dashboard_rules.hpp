#pragma once
// The dashboard's finding rules over plain figures, apart from the store, so
// each rule can be exercised on a handful of numbers.
//
// Stored amounts keep Tally's sign: negative for a debit, positive for a
// credit. Fields below say whether they hold a signed figure or a magnitude.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/local_time.hpp"
#include "insights/finding.hpp"

namespace tarvelo::insights {

// A ledger and one of its figures (the field that holds it says which).
struct LedgerAmount {
  std::string name;
  double amount = 0;
};

// Everything the year-mode rules look at. The `_prev` figures are what the
// year is compared with: last year's, or the same span of last year while the
// synced year runs.
struct YearFigures {
  // The profit and loss statement's figures: revenue (sales and direct
  // income), net profit, and what the statement charges against revenue
  // (cost of goods with the stock movement, and indirect expenses).
  double sales = 0, sales_prev = 0;
  double profit = 0, profit_prev = 0;
  double expenses = 0;
  // Cost totals of the three expense groups, no stock movement.
  double purchases = 0, purchases_prev = 0;
  double total_expenses = 0, total_expenses_prev = 0;
  // The days the year's flows cover: 365, or the days elapsed so far.
  long days_in_year = 365;
  double stock_val = 0;
  double indirect_incomes = 0;
  // As the balance sheet's finding reads them (current_position).
  double current_assets = 0, current_liabilities = 0;
  // Signed closings of "Cash-in-Hand" and "Bank Accounts".
  double cash_in_hand_raw = 0, bank_accounts_raw = 0;
  // Money held in every cash or non-overdraft bank group, debit counted positive.
  double cash_bal = 0;
  // A group name contains "od", "overdraft" or "cash credit".
  bool has_overdraft_group = false;

  // Ledger aggregates.
  double debtors_val = 0;    // debit balances of debtor ledgers
  double creditors_val = 0;  // credit balances of creditor ledgers
  double debtor_avg = 0;     // mean |closing| of debtor ledgers with a balance
  std::vector<LedgerAmount> debtor_outliers;  // |closing|, largest first, at most 3
  long new_heads = 0;                         // expense ledgers booked only this year
  double new_heads_total = 0;
  long unbooked_heads = 0;                    // expense ledgers booked only last year
  double unbooked_total = 0;
  double creditors_total = 0;                 // |closing| of every creditor with a balance
  std::vector<LedgerAmount> top_creditors;    // |closing|, largest first, at most 3
  std::vector<LedgerAmount> cash_in_credit;   // "Cash-in-Hand" ledgers, closing > 0, largest first
  std::vector<LedgerAmount> bank_in_credit;   // "Bank Accounts" ledgers, closing > 0, largest first
  std::vector<LedgerAmount> top_expense_heads;  // |closing|, largest first, at most 3
  std::optional<LedgerAmount> top_debtor;     // largest debit balance, as |closing|
  std::vector<LedgerAmount> overdrawn_banks;  // closing > 0 in any bank group, at most 3
};

// The year-mode findings, in rule order.
Findings year_findings(const YearFigures& f);

// Everything the period-mode rules look at.
struct PeriodFigures {
  // Revenue, net profit and the statement's charges against revenue, as the
  // dashboard shows them for the range; the cost totals of the three
  // expense groups in total_expenses.
  double sales = 0, profit = 0, expenses = 0, total_expenses = 0;  // the chosen range
  double sales_prev = 0, profit_prev = 0, total_expenses_prev = 0;  // the same range a year earlier
  long period_days = 0;
  std::string period_label;
  std::vector<LedgerAmount> top_expenses;  // |sum of lines|, largest first, at most 3
  std::set<std::string> heads_now;         // expense ledgers with a line in the range
  std::set<std::string> heads_before;      // ... in the range a year earlier
  double debtors_total = 0;                // debit balances of debtor ledgers
  double cash_bank = 0;                    // |closing| of the cash and bank groups
};

// The period-mode findings, in rule order.
Findings period_findings(const PeriodFigures& f);

// Days from `from` to `to` (1 to 30 April is 29).
long period_days(const Date& from, const Date& to);

// "Apr 2025" up to 35 days, "Apr - Jun 2025" up to 100, else "Apr 2024 - Mar 2025".
std::string period_label(const Date& from, const Date& to);

}  // namespace tarvelo::insights
