#pragma once
// Outstanding receivables and payables, party by party, with the amount
// spread over four age bands: up to 30 days, 31-60, 61-90 and over 90 days.
//
// Debtor ledgers are those whose stored group contains "debtor", creditor
// ledgers "creditor" (case-insensitive). A party's outstanding is its stored
// opening balance (its balance on the first day of the synced year) plus its
// voucher lines from that day on: the previous year's stored lines are already
// inside the opening and are not counted again, so a party's total is its
// ledger's closing balance (on the as-of path, its balance on the date).
// Debtors are listed when that is a debit, creditors when it is a credit,
// also when the party had no line this year. Ages come from the line dates;
// the opening balance always counts as older than 90 days. Each band holds
// |net of that band's lines|: receipts reduce their own band only, so the
// bands need not add up to the total.
//
// Record: debtors and creditors (rows {name, total, current, days_31_60,
// days_61_90, days_90_plus}, largest total first), summary {total_receivable,
// total_payable, net}, aging_totals {debtors: {current, days_31_60,
// days_61_90, days_90_plus}, creditors: {...}}. Each function opens its own
// store connection.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// Every stored line, aged against clock::now() in UTC: the age of a line is
// now minus midnight UTC at the start of its date, in days with fractions
// (so a line dated 30 days before today is in 31-60 except at midnight UTC).
json get_outstanding_with_aging(int64_t company_id);

// Lines dated on or before `date` ("YYYY-MM-DD"), aged in whole days against
// that date: 30 days old is current, 31 is in 31-60, 90 is in 61-90. A date
// in the previous year counts that year's lines from its 1 April, starting
// from the opening balance less the lines between that day and the synced
// year's first day.
// Throws std::invalid_argument when the date is not "YYYY-MM-DD".
json get_outstanding_with_aging_as_of(int64_t company_id, const std::string& date);

// The totals of get_outstanding_with_aging's summary and the number of rows
// of each side, without ageing the lines: each party's outstanding is its
// opening balance plus the sum of its lines from the synced year's first day,
// read from the monthly totals, and the sides are chosen, settled balances
// left out and the totals added (largest first) exactly as that record does.
struct OutstandingTotals {
  double receivable = 0;
  double payable = 0;
  size_t debtors = 0;    // rows of the debtors list
  size_t creditors = 0;  // rows of the creditors list
};
OutstandingTotals get_outstanding_totals(int64_t company_id);

// The plain list used when ageing cannot be computed: every debtor and every
// creditor ledger with a non-zero closing balance (whatever its side),
// largest first, as rows with total = current = |closing balance| and the
// other bands 0; summary as above; aging_totals an empty map.
json get_outstanding_from_balances(int64_t company_id);

}  // namespace tarvelo::reports
