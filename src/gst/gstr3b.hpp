#pragma once
// The GSTR-3B estimate of one month: output tax from sales-side vouchers,
// input tax credit from purchase-side vouchers, the set-off of credit against
// liability, the cash payable per head, the due date and the cost of paying
// late. Computed from the voucher lines on the company's tax ledgers; an
// estimate, and the record says so.
//
// Record, keys in this order:
//   month            "April 2025"
//   output, input    {cgst, sgst, igst, total}, rounded to 2 decimals; total
//                    also holds GST ledgers whose names name no head. output
//                    is the whole liability: forward and reverse charge
//   reverse_charge   {cgst, sgst, igst, total}: the part of output on inward
//                    supplies under reverse charge
//   net_payable      {cgst, sgst, igst, total} to the paisa: the forward
//                    charge after set-off plus the reverse charge, which is
//                    paid in cash; total is the sum of the three heads
//   due_date         the 20th of the following month, "20-May-2025"
//   days_until_due   from today's date (negative once it has passed)
//   interest_per_day net payable total x 0.18 / 365 to the paisa, 0 when
//                    nothing is payable
//   prev_month       {month_name, output_total, input_total, net_total}
//   voucher_count    vouchers (distinct date, type and number) in the month
//   not_gst          [{name, amount}]: the month's net on ledgers under Duties
//                    & Taxes that are not GST (TDS, professional tax, ...),
//                    by name; they count in no head
//   disclaimer
//
// The month's lines are read as vouchers (return_vouchers.hpp). Settlement
// vouchers (the set-off, tax paid to the government) count nowhere. In a
// reverse-charge voucher the reverse-charge ledgers give the reverse charge
// (a ledger naming no head is split over the heads of the voucher's input
// credit). Every other line on a GST ledger is summed per (ledger, voucher
// type) and classified by the ledger's name and the voucher's type:
//   head       "igst" in the name; else "cgst"; else "sgst" or "utgst"; else none
//   direction  the voucher type wins: starting "sales" or holding "credit
//              note" / "sales return" is output; starting "purchase" or
//              holding "debit note" / "purchase return" is input; then the
//              name: "output" / "payable" output, "input" / "credit" /
//              "receivable" input; else output when the sum is a credit.
// An output sum counts with its sign (a credit raises the liability); an input
// sum counts negated (a debit raises the credit). Ledgers that are not GST
// (tax_ledgers.hpp) never count.
//
// Set-off, in the order the law applies credit:
//   1. IGST credit pays IGST; what is left pays CGST, then SGST.
//   2. CGST and SGST credit each pay their own head first.
//   3. CGST credit still left, then SGST credit still left, pays IGST still
//      due. CGST credit never pays SGST, nor the reverse.
// Heads without a recognised name never enter the set-off.
//
// Opens its own store connection; store errors propagate.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "gst/tax_ledgers.hpp"

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

inline constexpr const char* kGstr3bDisclaimer =
    "Estimated from Tally voucher data. Actual liability may differ based on ITC utilization rules and adjustments.";

// Tax per head.
struct TaxHeads {
  double cgst = 0;
  double sgst = 0;
  double igst = 0;
  double total = 0;
};

// Cash payable per head after the set-off above (not rounded; total is the
// sum of the three heads).
TaxHeads set_off(const TaxHeads& output, const TaxHeads& input);

// The estimate for the month. A company without tax ledgers gets every
// figure 0, a prev_month without month_name, a voucher_count of 0 and an
// empty not_gst.
json compute_gstr3b_estimate(int64_t company_id, const ReturnMonth& month);

}  // namespace tarvelo::gst
