#pragma once
// Findings beside each report page's figures: profit and loss, balance sheet,
// expenses, outstanding, cash and bank, and GST.
//
// Each function opens its own store connection and closes it before it
// returns, works on the stored year figures (or, for expenses, the voucher
// lines of the year to date) whatever period the page shows, and catches
// nothing: the calling page catches a failure, logs it and shows no findings.
// Findings are {type, title, detail} in the order the rules fire; every ratio
// is guarded, so empty or one-sided books give fewer findings, never "nan".
#include <cstdint>
#include <optional>
#include <vector>

#include "insights/finding.hpp"

namespace tarvelo::insights {

// Gross margin against last year, large expense heads, overheads and
// operating leverage. Revenue and gross profit are the profit and loss
// statement's; while the synced year runs, last year means the same span of
// last year summed from its stored lines (when there are any).
Findings get_pl_insights(int64_t company_id);

// Leverage, current ratio, asset mix and equity funding, from the
// balance-sheet groups.
Findings get_bs_insights(int64_t company_id);

// Expense heads unbooked, new, up or down by half against last year, from the
// voucher lines of the financial year in progress against last year up to
// the same day (or, when the year has no line yet, the last completed year
// against the whole year before it). Reads today's date.
Findings get_expense_insights(int64_t company_id);

// Concentration and net position of receivables and payables. Uses the party
// rows the page shows when both lists are given (rows are numbers or objects
// with `name` and one of `bal`, `total`, `closing_balance`); otherwise the
// debtor and creditor ledgers' closing balances.
Findings get_outstanding_insights(int64_t company_id, const std::optional<std::vector<json>>& debtors = std::nullopt,
                                  const std::optional<std::vector<json>>& creditors = std::nullopt);

// Cash against bank, runway, overdrawn banks and the change on the year,
// from the cash and bank ledgers.
Findings get_cashbank_insights(int64_t company_id);

// Input-tax use, net GST position and the inter-state share, from the tax
// ledgers' closing balances. Empty without tax ledgers.
Findings get_gst_insights(int64_t company_id);

}  // namespace tarvelo::insights
