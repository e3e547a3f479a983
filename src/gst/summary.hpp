#pragma once
// The GST summary: the company's tax ledgers (those under Duties & Taxes)
// with their balances, added up into output tax, input tax credit and the net
// GST payable.
//
// Record (keys in this order): output_tax, input_tax (a positive credit),
// net_payable (output_tax - input_tax, negative when credit exceeds the
// liability), tax_ledgers (rows of name, closing_balance, prev_year_balance,
// counted_as).
// Amounts keep the store's sign: negative for a debit, positive for a credit.
//
// A row counts by its lower-cased name, applied to its balance:
//   "output" or "payable"               output_tax += balance
//   else "input", "credit", "receivable" input_tax += -balance
//   else "cgst", "sgst" or "igst"        output_tax when above 0, else input_tax += -balance
//   else                                 listed, counted nowhere.
// Ledgers that are not GST (TDS, TCS, professional tax, ESI, PF, income tax,
// other duties; see tax_ledgers.hpp) are listed as not GST and counted
// nowhere, even when their names say "payable". Each row carries
// `counted_as`: "Output tax", "Input credit", "Not counted" or "Not GST".
//
// Each function opens its own store connection; store errors propagate.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

// Where one tax ledger's balance goes in the summary.
enum class SummarySide { kOutput, kInput, kNotCounted, kNotGst };
SummarySide summary_side(std::string_view ledger_name, double balance);
// "Output tax", "Input credit", "Not counted", "Not GST".
const char* side_label(SummarySide side);

// The year summary from the stored closing and previous-year balances; rows
// by |closing balance|, largest first (then by name). A company without tax
// ledgers (or no such company) gets zero totals and an empty list.
json get_gst_summary(int64_t company_id);

// The summary from voucher lines dated from_date..to_date ("YYYY-MM-DD",
// inclusive): closing_balance is the net of a ledger's lines in the range and
// prev_year_balance the net over the same range one year earlier (29 February
// becomes 28 February), 0 when it had none. Only ledgers with lines in the
// range are listed, largest |net| first. Throws std::invalid_argument for a
// date that is not YYYY-MM-DD.
json get_gst_summary_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date);

// The same summary without the year-earlier figures (every prev_year_balance
// 0): the same totals and rows, read once (the query bar's GST payable).
json get_gst_summary_for_period_alone(int64_t company_id, const std::string& from_date, const std::string& to_date);

}  // namespace tarvelo::gst
