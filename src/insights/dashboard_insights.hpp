#pragma once
// Narrative findings beside the dashboard's figures: growth, margins,
// liquidity, days of receivables, payables and stock, concentration of
// debtors and creditors, abnormal cash and bank balances.
//
// Both functions only read the store (their own connection, closed before
// they return), cache nothing and catch nothing: a store error or a malformed
// date propagates to the caller, which shows the page without findings.
// Each returns findings {type, icon, title, detail} in rule order; no rule
// ever divides by zero, so a company without groups, ledgers, a previous year
// or sales simply yields fewer findings.
#include <cstdint>
#include <string>

#include "insights/finding.hpp"
#include "reports/dashboard.hpp"

namespace tarvelo::insights {

// Year mode: the group and ledger balances of the synced year, as the last
// sync stored them. Revenue, profit and the statement's expenses are the
// profit and loss statement's. While the synced year runs (the project clock
// before its 31 March) growth compares with the same span of last year summed
// from its stored lines, and days of debtors, creditors and stock count the
// days covered instead of 365. Current assets and liabilities are read as the
// balance sheet's finding reads them.
Findings get_insights(int64_t company_id);

// Period mode: sales and expenses recomputed from the voucher lines of
// from_date..to_date (inclusive, "YYYY-MM-DD") and the same range a year
// earlier; revenue and profit are the figures the dashboard shows for the
// range. Throws std::invalid_argument when a date is not in that form.
Findings get_insights_for_period(int64_t company_id, const std::string& from_date,
                                 const std::string& to_date);

// Period mode from what the period dashboard read for its cards (its
// `reading`): the same findings, without summing the lines again.
Findings get_insights_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                                 const reports::PeriodReading& reading);

}  // namespace tarvelo::insights
