#pragma once
// The lines a downloaded workbook prints under its title, so that a printout
// says what it is: the company's GSTIN when known, the period or the day the
// balances stand at, what the comparison column holds, and the firm's
// letterhead when firm branding is saved.
//
// Reports fall in two kinds. Those over a period (dashboard_summary, pl,
// expenses, ratios) say "Period: {range}"; those of balances on a day (bs,
// outstanding, cashbank, ledgers, gst, party_directory) say "As at {day}".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/report_data.hpp"
#include "reports/synced_year.hpp"

namespace tarvelo::exports {

// What the lines are made from.
struct HeadingFacts {
  std::string gstin;                       // the company's GSTIN, "" when not known
  std::optional<reports::SyncedYear> year;  // nothing when the company has no voucher line
  std::optional<ExportPeriod> period;       // the chosen period; nothing for the year-end report
  std::string comparison;                   // comparison_words for the report, "" for none
  std::string firm_name, designation, registration_number;  // the letterhead; no line without a firm name
};

// The lines, in this order, each only when it applies:
// - "GSTIN: {gstin}";
// - a chosen period: "Period: {its label}", or for balances "As at {its last
//   day}" ("As at 30 Jun 2026"); the year-end report: "Period: {1 April of
//   the synced year} - {the last day its figures cover}" or "As at {that
//   day}"; nothing without a synced year;
// - "Compared with: {comparison}", the words the comparison column's heading
//   uses (comparison_words: "Same span of FY 2025-26", "FY 2025-26, full
//   year", "End of FY 2025-26", ...), when there are any;
// - the letterhead: "{firm name}", then " · {designation}" and
//   " · Registration No. {registration number}" when given.
std::vector<std::string> heading_lines(std::string_view report_name, const HeadingFacts& facts);

// The facts for a company: its GSTIN, synced year and the saved firm
// branding, read from the store (today() for the synced year), with the
// period and the comparison's words as given.
HeadingFacts read_heading_facts(int64_t company_id, const std::optional<ExportPeriod>& period,
                                const std::string& comparison);

// The lines joined by line feeds, as a workbook's row 4 holds them.
std::string joined_lines(const std::vector<std::string>& lines);

}  // namespace tarvelo::exports
