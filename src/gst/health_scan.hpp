#pragma once
// The GST health scan: a one-click review of a company's GST bookkeeping from
// what the sync stored (voucher lines, ledgers, ledger masters with party
// GSTIN and state, stock items, stock movements). Each fault becomes a
// finding with a severity, a message and a fix in Tally; each finding takes
// points off a score of 100, which is graded. The result is stored per
// company and period; nothing calls Tally or any outside service.
//
// Finding (keys in this order): severity ("CRITICAL", "WARNING", "INFO"),
// category, code (A1a A1b A2 A3 A4 B1 B2 B3 C2 C3 C4 C5 D1 D2), title, detail,
// voucher_no, party, amount (rupees), fix. C5: input tax claimed on
// "Purchase" vouchers whose party (a debtor or creditor ledger) has no GSTIN
// or is marked as a composition dealer in its master; one CRITICAL finding per
// party with the credit of all its purchases.
//
// Turnover (D1, D2) is taxable turnover: each sale's value less the GST it
// charges. D1: e-invoicing mandatory above Rs 5 Cr, approaching above Rs 4 Cr.
// D2: HSN codes of at least 4 digits up to Rs 5 Cr, 6 above.
//
// Scan result: score (0..100), label ("Good" >= 80, "Needs Attention" >= 60,
// "At Risk" >= 40, else "Critical"), critical_count, warning_count,
// info_count, total_count, checks, company_state, company_gstin, turnover,
// scan_date (local ISO time), financial_year (the financial year scanned, or
// holding the scanned period: "FY 2025-26"; empty when nothing was read),
// period_label (as stored).
//
// The scanned lines: those of the period when both bounds are given; without
// a period, those of the financial year (1 April to 31 March) that holds the
// company's latest voucher line. Voucher numbers restart every April, so two
// years scanned together would report every reused number as a duplicate.
//
// A party's GSTIN counts only when it has a GSTIN's shape (gstin.hpp); a
// party without one takes its state from its master's state name alone.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

// Scans, saves the result under the period's label and returns it. The label
// of a whole financial year (without bounds, the latest one) is its name,
// "FY 2025-26"; of other bounds "{period_start}_{period_end}"; "full_year"
// for a company with no lines.
// A company id with no company gives the empty result (score 100, "Good",
// nothing found) and stores nothing. A rescan of the same company and label
// replaces its row in one statement. Throws std::invalid_argument for a bound
// that is not YYYY-MM-DD; store errors propagate.
json run_gst_health_scan(int64_t company_id, const std::optional<std::string>& period_start,
                         const std::optional<std::string>& period_end);

// The most recent stored scan of the company over all periods (greatest
// scan_date): the row's columns (id, company_id, period_label, scan_date,
// score, critical_count, warning_count, info_count, results_json) plus
// `results`, the parsed results_json (an empty object when it is empty or
// unreadable). Null when there is none or nothing was ever stored.
json get_latest_scan(int64_t company_id);

// The ledger masters whose GSTIN is filled in but has not a GSTIN's shape
// (so the scan treats them as unregistered): [{ledger_name, gstin}] by name.
json gstins_to_correct(int64_t company_id);

// The financial years a scan can cover: those of the company's stored lines,
// latest first ("FY 2025-26", "FY 2024-25"); empty without lines.
json scan_years(int64_t company_id);

// The scan period of a POST: "full_year" scans without bounds (the latest
// year); "FY 2024-25" scans that financial year, 1 April to 31 March;
// "YYYY-MM" of a real month scans that month, first to last day. Nothing for
// anything else.
struct ScanPeriod {
  std::optional<std::string> start;
  std::optional<std::string> end;
};
std::optional<ScanPeriod> parse_scan_period(const std::string& period);

}  // namespace tarvelo::gst
