#pragma once
// The GST health scan: a one-click review of a company's GST bookkeeping from
// what the sync stored (voucher lines, ledgers, ledger masters with party
// GSTIN and state, stock items, stock movements). Each fault becomes a
// finding with a severity, a message and a fix in Tally; each finding takes
// points off a score of 100, which is graded. The result is stored per
// company and period; nothing calls Tally or any outside service.
//
// Finding (keys in this order): severity ("CRITICAL", "WARNING", "INFO"),
// category, code (A1a A1b A2 A3 A4 B1 B2 B3 C2 C3 C4 D1 D2), title, detail,
// voucher_no, party, amount (rupees), fix.
//
// Scan result: score (0..100), label ("Good" >= 80, "Needs Attention" >= 60,
// "At Risk" >= 40, else "Critical"), critical_count, warning_count,
// info_count, total_count, checks, company_state, company_gstin, turnover,
// scan_date (local ISO time).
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

// Scans, saves the result under the period's label ("full_year", or
// "{period_start}_{period_end}" when both bounds are given) and returns it.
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

// The scan period of a POST: "full_year" scans without bounds; "YYYY-MM" of a
// real month scans that month, first to last day. Nothing for anything else.
struct ScanPeriod {
  std::optional<std::string> start;
  std::optional<std::string> end;
};
std::optional<ScanPeriod> parse_scan_period(const std::string& period);

}  // namespace tarvelo::gst
