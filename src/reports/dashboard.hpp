#pragma once
// The dashboard of one company: headline figures against the previous year,
// cash and bank, receivables and payables, stock, the biggest debtors,
// creditors and expense heads, debtors by size, and the chart data (monthly
// trends and the five biggest expense heads month by month).
//
// Every function opens its own store connection and closes it; amounts are
// rupees as floating-point numbers. The records are ordered_json with the keys
// listed below and nothing else.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "reports/classification.hpp"
#include "reports/statement_figures.hpp"

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// Year-end snapshot from groups_tally and ledgers as the last sync left them.
// Keys: sales, sales_prev, expenses, expenses_prev, profit, profit_prev,
// gross_profit, gross_profit_prev, cogs, opening_stock, closing_stock,
// indirect_income, indirect_expenses, inventory_item_count, inventory_value,
// inventory_synced_at, cash, bank, overdraft, overdraft_ledgers, cash_bank,
// cash_is_abnormal, bank_is_abnormal, debtors, creditors, cash_ledgers,
// bank_ledgers,
// total_receivable, total_payable, expense_groups, groups, last_sync,
// debtor_aging, top_expenses, prev_label, top_expenses_prev_label.
//
// cash_bank is cash and bank net of overdrafts (read_cash_and_bank), the
// overdraft accounts listed apart.
//
// The profit figures are the profit and loss statement's (statement_figures):
// cogs = opening stock + purchases + direct expenses - closing stock, the
// stocks being |Stock-in-Hand| previous-year column and closing. The previous
// figures are computed only when some previous P&L group is not 0. For a
// finished synced year they are last year's stored column, whose cost of
// goods takes this year's opening stock as its closing stock and the opening
// stock the sync fetched for last year's first day. While the
// synced year runs and last year's lines are stored, they are the same span
// of last year summed from those lines (no stock valued), and prev_label
// names that span ("1 Apr - 14 Dec 2025"); while it runs without them,
// prev_label reads "FY 2025-26, full year". prev_label is null for a finished
// year. top_expenses_prev_label is "FY 2025-26, full year" while the year
// runs (their prev is always the stored whole-year column), else null.
// Unreadable inventory tables leave the inventory keys 0, 0 and null.
json get_dashboard_data(int64_t company_id);

// The snapshot record with the figures replaced by sums of voucher lines over
// from..to (inclusive, "YYYY-MM-DD"), compared with the same dates a year
// earlier: sales, sales_prev, expenses, expenses_prev, profit, profit_prev,
// gross_profit, gross_profit_prev, cogs, expense_groups, top_expenses,
// debtors, creditors, total_receivable, total_payable, cash_ledgers,
// bank_ledgers, overdraft_ledgers, cash_bank, cash, bank, overdraft,
// debtor_aging, groups; plus stock_period_aligned and date_filtered (true),
// with prev_label and top_expenses_prev_label null. Stock enters the cost of
// goods only when the period is a whole financial year (that year's own
// stock, which then also fills opening_stock and closing_stock; otherwise
// those stay the synced year's, and the page says so); indirect income is the
// signed net of its lines, as on the profit and loss statement. Debtors and
// creditors are the parties owed on the period's last day with their totals,
// as the outstanding page states them (the ten largest listed); cash and bank
// become net flows (money in positive; drawing on an overdraft counts against
// them).
// Throws std::invalid_argument when a date is not "YYYY-MM-DD".
//
// `reading`, when given, receives what the figures were made from, so that
// the findings beside them read the same figures instead of summing the
// lines again.
struct PeriodReading {
  // Per-ledger sums of the range and of the same dates a year earlier
  // (ledgers below a profit-and-loss group filed under it).
  std::vector<LedgerTotal> current;
  std::vector<LedgerTotal> previous;
  // The statement's figures of both.
  PeriodComparison figures;
};
json get_dashboard_data_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                                   PeriodReading* reading = nullptr);

// Debtor ledgers with a non-zero closing balance (either side) by size of
// |closing balance|: {"amounts": {...}, "counts": {...}} with the keys
// "0-50K", "50K-1L", "1L-5L", "5L-10L", "10L+" in that order, each present.
// A balance exactly on a boundary goes to the higher bucket.
json get_debtor_aging_buckets(int64_t company_id);

// Up to `limit` ledgers filed directly under the three expense groups with a
// non-zero closing balance, largest first: records name, curr (|closing|),
// prev (|previous-year column|).
json get_top_expense_ledgers(int64_t company_id, int limit = 10);

// Monthly revenue, expenses and profit, oldest month first: records month
// ("Apr 2025"), ym ("2025-04"), revenue, expenses, profit, rounded to 2
// decimals. Every month with any stored line is listed. Over from..to when
// both are given, else over every stored line. Empty when the company has no
// sales or expense ledger.
json get_monthly_trends(int64_t company_id, const std::optional<std::string>& from_date = std::nullopt,
                        const std::optional<std::string>& to_date = std::nullopt);

// The five expense ledgers with the largest |sum of lines|, month by month:
// {"labels": ["Apr 2025", ...], "heads": [names, biggest first],
//  "data": {head: [one amount per label]}}; empty lists and an empty map when
// there is no expense ledger with lines. Dates filter as in get_monthly_trends.
json get_monthly_expense_breakdown(int64_t company_id, const std::optional<std::string>& from_date = std::nullopt,
                                   const std::optional<std::string>& to_date = std::nullopt);

}  // namespace tarvelo::reports
