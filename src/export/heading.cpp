/*
 * Builds the lines printed under a downloaded workbook's title. read_heading_facts gathers the
 * GSTIN and synced year from one store handle, takes the period and comparison words as given,
 * then reads the firm branding. heading_lines turns those facts into lines, choosing "Period:" or
 * "As at" wording by the report's kind. joined_lines joins them with line feeds into the single
 * text of row 4.
 */
#include "export/heading.hpp"

#include "admin/branding.hpp"
#include "export/cells.hpp"
#include "gst/gstin.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::exports {
namespace {

enum class Kind { kPeriod, kBalances };

Kind kind_of(std::string_view report_name) {
  // Any name not listed here, an unknown one included, counts as a period report.
  for (std::string_view balances : {"bs", "outstanding", "cashbank", "ledgers", "gst", "party_directory"}) {
    if (report_name == balances) return Kind::kBalances;
  }
  return Kind::kPeriod;
}

// A range from the day to itself, so a single day prints in the same form the range labels use.
std::string day_text(const Date& day) { return reports::_range_label(day, day); }

// The period line: "Period: {range}" or "As at {day}"; empty when unknown.
std::string period_line(Kind kind, const HeadingFacts& facts) {
  // A chosen period wins over the synced year; an unparsable to_date drops the line rather than
  // printing half of it.
  if (facts.period) {
    const auto to = Date::parse(facts.period->to_date);
    if (!to) return "";
    return kind == Kind::kPeriod ? "Period: " + facts.period->label : "As at " + day_text(*to);
  }
  if (!facts.year) return "";
  // Without a chosen period, the synced year decides: balances stand at its last covered day,
  // period reports run from its start to that day.
  if (kind == Kind::kBalances) return "As at " + day_text(facts.year->covered_to);
  return "Period: " + reports::_range_label(facts.year->start, facts.year->covered_to);
}

}  // namespace

std::vector<std::string> heading_lines(std::string_view report_name, const HeadingFacts& facts) {
  std::vector<std::string> lines;
  if (!facts.gstin.empty()) lines.push_back("GSTIN: " + facts.gstin);
  const std::string period = period_line(kind_of(report_name), facts);
  if (!period.empty()) lines.push_back(period);
  if (!facts.comparison.empty()) lines.push_back("Compared with: " + facts.comparison);
  if (!facts.firm_name.empty()) {
    std::string letterhead = facts.firm_name;
    if (!facts.designation.empty()) letterhead += " · " + facts.designation;
    if (!facts.registration_number.empty()) letterhead += " · Registration No. " + facts.registration_number;
    lines.push_back(letterhead);
  }
  return lines;
}

HeadingFacts read_heading_facts(int64_t company_id, const std::optional<ExportPeriod>& period,
                                const std::string& comparison) {
  HeadingFacts facts;
  {
    // The block ends the store handle's scope before the branding is read.
    auto db = store::get_db();
    facts.gstin = gst::read_company_gstin(db, company_id);
    facts.year = reports::read_synced_year(db, company_id);
  }
  facts.period = period;
  facts.comparison = comparison;
  const json branding = admin::get_firm_branding();
  // Branding that is not an object leaves the letterhead fields empty, so heading_lines writes no
  // letterhead line.
  if (branding.is_object()) {
    facts.firm_name = text_at(branding, "firm_name");
    facts.designation = text_at(branding, "designation");
    facts.registration_number = text_at(branding, "registration_number");
  }
  return facts;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    // The separator goes only between lines: {"a", "b"} gives "a\nb", and an empty list gives "".
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

}  // namespace tarvelo::exports
