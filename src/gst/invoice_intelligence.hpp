#pragma once
// Invoice intelligence: the voucher lines booked to debtors and creditors
// searched for what calls for a second look. Nothing is stored.
//
// Checks, in this order (findings then sorted HIGH, MEDIUM, LOW, keeping that
// order within a severity):
//   duplicate      HIGH    a vendor's purchases, by date: neighbours whose
//                          amounts differ by at most 1.00 and whose dates are
//                          at most 3 days apart
//   same_invoice   MEDIUM  one purchase invoice number used by two or more
//                          vendors in one financial year (numbering restarts
//                          every April, so reuse across years is normal);
//                          empty numbers and digits-only numbers below 10 are
//                          not invoice numbers
//   large_anomaly  MEDIUM  a purchase above 5 times the vendor's mean and
//                          above 1,00,000 (vendors with 2 or more purchases)
//   weekend        LOW     a sales or purchase line dated on a Sunday
// Purchases are lines whose lower-cased voucher type is "purchase" or
// "purchase order". A line whose date does not read as YYYY-MM-DD is left out
// of the checks that need its date.
//
// Anomaly (keys in this order): severity, check_type, title, detail,
// voucher_no, party, amount (null for same_invoice), date ("05-Apr-2025" or
// empty), related_voucher (null unless a duplicate).
// Result: total_vouchers_scanned (party lines read), anomalies_found,
// high_count, medium_count, low_count, checks.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

// Scans the lines on ledgers whose stored primary group is exactly "Sundry
// Debtors" or "Sundry Creditors", within period_start..period_end (inclusive)
// when both are given. Throws std::invalid_argument for a bound that is not
// YYYY-MM-DD; store errors propagate. Opens its own store connection.
json run_invoice_intelligence(int64_t company_id, const std::optional<std::string>& period_start,
                              const std::optional<std::string>& period_end);

}  // namespace tarvelo::gst
