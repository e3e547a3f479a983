#pragma once
// The money-at-risk engine: a rupee figure on the tax exposure visible in a
// company's books for the financial year to date.
//
// The checks run in this order, each adding findings to `risks` (the
// depreciation check adds to `recoverable`): cash paid out above ₹10,000 per
// payee per day (cash_payments.hpp), unpaid PF/ESI, professional tax and
// gratuity, GST payable past its due date, loans taken (269SS) and repaid
// (269T) in cash at or above ₹20,000, TDS not deducted on heads over their
// threshold, depreciation short for the months passed, cash ledgers in
// credit. Amounts are whole rupees, halves rounded to the even neighbour. A
// voucher is known by its number, date and type together (Tally numbers each
// voucher type from 1).
//
// Every finding says how it is priced in `basis` ("estimated tax effect at
// 30 %" for disallowances and GST, the penalty for cash loans, the TDS rate
// with interest) and, where lines stand behind it, lists them in `details`
// as {voucher, voucher_type, date, party, amount, ledger}: `ledger` is the
// ledger whose drill-down shows the line (empty when none does).
//
// The engine only reads the store (one connection per call) and catches
// nothing: a store error reaches the caller.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/local_time.hpp"

namespace tarvelo::risk {

using json = nlohmann::ordered_json;

inline constexpr double TAX_RATE = 0.3;

// The financial year to date: 1 April of the year `today` falls in, to today.
struct Period {
  std::string from;  // "YYYY-MM-DD"
  std::string to;
};
Period financial_year_to_date(const Date& today);

// Whole rupees, an exact half going to the even neighbour (2.5 -> 2).
int64_t round_rupees(double amount);

// Every check over the company's year to date (today from the project clock).
// The result holds total_risk, total_recoverable, risk_level ("critical"
// above ₹1,00,000 of total risk, "warning" above ₹10,000, else "info"),
// risk_count, recoverable_count, risks, recoverable, tax_risk, gst_risk,
// tds_risk, missed_deductions, basis, due (tax not yet late: {title, amount,
// due_date}) and computed_at (local ISO time). Never touches the cache.
json compute_money_at_risk(int64_t company_id);

// The result of no findings: every total 0, both lists empty, level "info",
// no computed_at (nothing was computed).
json zero_result();

// "YYYY-MM-DD HH:MM" of a result's computed_at, for pages; "" when it has none.
std::string computed_at_label(const json& result);

}  // namespace tarvelo::risk
