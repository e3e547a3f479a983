#pragma once
// The reports that download, and the gathering of each one's data.
//
// Report names are fixed and case-sensitive: dashboard_summary, pl, bs,
// expenses, outstanding, cashbank, ledgers, ratios, gst, party_directory.
// Five of them can follow a page's period (dashboard_summary, pl, bs,
// expenses, cashbank); the others exist only at the year end.
//
// The gathering functions open their own store connections and read the whole
// report before they return; a store failure throws.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo::exports {

using json = nlohmann::ordered_json;

inline constexpr std::array<std::string_view, 10> kReportNames = {
    "dashboard_summary", "pl", "bs", "expenses", "outstanding", "cashbank", "ledgers", "ratios", "gst",
    "party_directory"};

bool is_report_name(std::string_view name);

// The names in single quotation marks inside square brackets:
// "['dashboard_summary', 'pl', ..., 'party_directory']".
std::string report_name_list();

// True for the five reports whose download can cover a chosen period.
bool has_period_view(std::string_view report_name);

// True when this build can gather the report (party_directory comes with the
// party directory).
bool is_available(std::string_view report_name);

// A period chosen on a report page: dates "YYYY-MM-DD" (inclusive), the label
// the page shows, and for pl the manual stock figures.
struct ExportPeriod {
  std::string from_date;
  std::string to_date;
  std::string label;
  std::optional<double> manual_open;
  std::optional<double> manual_close;
};

// Debtors and creditors from the ledger balances: {"debtors", "creditors"}
// (ledgers whose stored group contains "debtor" / "creditor", in any case,
// with a non-zero closing balance: name, closing_balance, prev_year_balance,
// largest |closing| first), "total_receivable" and "total_payable" (sums of
// |closing|, whatever the side).
json get_outstanding_balances(int64_t company_id);

// The words for what the comparison column of the report's download holds,
// as the pages say it:
//   with a period: bs "As at {the same day a year earlier}"; pl, expenses and
//     dashboard_summary the same dates a year earlier ("1 Apr - 30 Jun
//     2025"); cashbank as at the year end below;
//   at the year end, from the synced year (synced_year.hpp):
//     dashboard_summary "Same span of FY 2025-26" while the year runs and last
//       year's lines are stored, "FY 2025-26, full year" while it runs
//       without them, "FY 2025-26" once it has ended;
//     pl, expenses, ratios "FY 2025-26, full year" while the year runs, else
//       "FY 2025-26";
//     bs, outstanding, cashbank, ledgers, gst (balances) "End of FY 2025-26".
// Empty for party_directory and for a company without voucher lines.
std::string comparison_words(std::string_view report_name, int64_t company_id,
                             const std::optional<ExportPeriod>& period = std::nullopt);

// The report's data for the company: the year-end record, or with a period
// (only for has_period_view reports) the record the page shows for it:
// bs and cashbank on its last day, the others over it.
// Throws std::invalid_argument for a name that is_available rejects or a
// period on a year-end-only report.
json _get_report_data(std::string_view report_name, int64_t company_id,
                      const std::optional<ExportPeriod>& period = std::nullopt);

}  // namespace tarvelo::exports
