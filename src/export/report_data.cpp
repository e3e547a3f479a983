/*
 * Decides which report names exist and which can follow a period, and gathers each report's JSON
 * by dispatching on the name to the report modules. _get_report_data checks the name, then sends a
 * request with a period to period_data and one without to year_end_data. comparison_words
 * describes the comparison column from the same name and period, reading the synced year only when
 * the period does not settle it. The outstanding and party directory records are assembled here
 * from ledger rows and directory rows.
 */
#include "export/report_data.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gst/summary.hpp"
#include "parties/directory.hpp"
#include "reports/balance_sheet.hpp"
#include "reports/cash_bank.hpp"
#include "reports/classification.hpp"
#include "reports/dashboard.hpp"
#include "reports/expenses.hpp"
#include "reports/ledgers.hpp"
#include "reports/profit_and_loss.hpp"
#include "reports/ratios.hpp"
#include "reports/periods.hpp"
#include "reports/store_reads.hpp"
#include "reports/synced_year.hpp"
#include "store/db.hpp"

namespace tarvelo::exports {

bool is_report_name(std::string_view name) {
  // Exact, case-sensitive match against the ten names, so "PL" is rejected.
  return std::find(kReportNames.begin(), kReportNames.end(), name) != kReportNames.end();
}

std::string report_name_list() {
  std::string list = "[";
  for (std::string_view name : kReportNames) {
    // list holds only "[" until the first name is added, so ", " goes only before the second and
    // later names.
    if (list.size() > 1) list += ", ";
    list += "'" + std::string(name) + "'";
  }
  return list + "]";
}

bool has_period_view(std::string_view name) {
  return name == "dashboard_summary" || name == "pl" || name == "bs" || name == "expenses" || name == "cashbank";
}

// Every known name is currently available.
bool is_available(std::string_view name) { return is_report_name(name); }

json get_outstanding_balances(int64_t company_id) {
  auto db = store::get_db();
  json debtors = json::array(), creditors = json::array();
  double receivable = 0, payable = 0;
  for (const reports::LedgerRow& ledger : reports::read_ledgers(db, company_id)) {  // largest |closing| first
    // Ledgers with a zero closing balance appear in neither list nor total.
    if (ledger.closing_balance == 0) continue;
    json row = {{"name", ledger.name},
                {"closing_balance", ledger.closing_balance},
                {"prev_year_balance", ledger.prev_year_balance}};
    // Two separate checks: a group matching both words puts the ledger in both lists and both
    // totals. A debtor at -500 still adds 500 to total_receivable.
    if (reports::is_debtor_group(ledger.primary_group)) {
      debtors.push_back(row);
      receivable += std::fabs(ledger.closing_balance);
    }
    if (reports::is_creditor_group(ledger.primary_group)) {
      creditors.push_back(row);
      payable += std::fabs(ledger.closing_balance);
    }
  }
  return json{{"debtors", std::move(debtors)},
              {"creditors", std::move(creditors)},
              {"total_receivable", receivable},
              {"total_payable", payable}};
}

namespace {

// Every party master in name order with the closing balance of its ledger
// (0 when the company has no ledger of that name).
json get_party_directory(int64_t company_id) {
  json rows = json::array();
  parties::for_each_directory_row(company_id, [&](const parties::DirectoryDownloadRow& party) {
    json row = json::object();
    // Each text is keyed by the column name at the same index.
    for (size_t i = 0; i < party.texts.size(); ++i) row[party.kTextColumns[i]] = party.texts[i];
    row["credit_limit"] = party.credit_limit;
    row["balance"] = party.balance;
    rows.push_back(std::move(row));
  });
  return rows;
}

json year_end_data(std::string_view name, int64_t id) {
  // The chain covers all ten names in kReportNames, so the throw is reached only for a name
  // outside them.
  if (name == "dashboard_summary") return reports::get_dashboard_data(id);
  if (name == "pl") return reports::get_pl_data(id);
  if (name == "bs") return reports::get_balance_sheet_data(id);
  if (name == "expenses") return json(reports::get_expense_comparison(id));
  if (name == "outstanding") return get_outstanding_balances(id);
  if (name == "cashbank") return reports::get_cashbank_balances(id);
  if (name == "ledgers") return json(reports::get_ledger_list(id, ""));
  if (name == "ratios") return reports::get_ratio_analysis(id);
  if (name == "gst") return gst::get_gst_summary(id);
  if (name == "party_directory") return get_party_directory(id);
  throw std::invalid_argument("Report '" + std::string(name) + "' is not available yet");
}

json period_data(std::string_view name, int64_t id, const ExportPeriod& p) {
  if (name == "dashboard_summary") return reports::get_dashboard_data_for_period(id, p.from_date, p.to_date);
  // The manual stock figures stay empty unless the request gave them.
  if (name == "pl") return reports::get_pl_data_for_period(id, p.from_date, p.to_date, p.manual_open, p.manual_close);
  // A balance sheet and a cash position are as of a day: the period's last.
  if (name == "bs") return reports::get_balance_sheet_as_of(id, p.to_date);
  if (name == "expenses") return json(reports::get_expense_comparison_for_period(id, p.from_date, p.to_date));
  if (name == "cashbank") return reports::get_cashbank_balances_as_of(id, p.to_date);
  // Reached for any name outside has_period_view's five, which are exactly the five handled above.
  throw std::invalid_argument("Report '" + std::string(name) + "' has no period view");
}

}  // namespace

std::string comparison_words(std::string_view name, int64_t company_id, const std::optional<ExportPeriod>& period) {
  // The party directory has no comparison column.
  if (name == "party_directory") return "";
  const bool balances =
      name == "bs" || name == "outstanding" || name == "cashbank" || name == "ledgers" || name == "gst";
  // cashbank with a period takes the year-end words below. For 2026-04-01 to 2026-06-30, both
  // dates go back a year, giving the label for 1 Apr to 30 Jun 2025; bs uses only the shifted last
  // day.
  if (period && name != "cashbank") {
    const Date to = reports::_shift_year_back(reports::parse_report_date(period->to_date, "to_date"));
    if (name == "bs") return "As at " + reports::_range_label(to, to);
    return reports::_range_label(reports::_shift_year_back(reports::parse_report_date(period->from_date, "from_date")), to);
  }
  // The store is read only when the period has not settled the words.
  auto db = store::get_db();
  const auto year = reports::read_synced_year(db, company_id);
  // No synced year means no comparison to describe.
  if (!year) return "";
  const std::string previous = year->previous_year_name();
  // Balances are tested first, then the dashboard's same-span case, then the full-year wording for
  // a year still running.
  if (balances) return "End of " + previous;
  if (name == "dashboard_summary" && year->compares_span()) return "Same span of " + previous;
  return year->unfinished() ? reports::full_year_heading(previous) : previous;
}

json _get_report_data(std::string_view report_name, int64_t company_id, const std::optional<ExportPeriod>& period) {
  // The name is checked before dispatch; a period on a year-end-only report throws later, from
  // period_data.
  if (!is_available(report_name)) {
    throw std::invalid_argument("Report '" + std::string(report_name) + "' is not available yet");
  }
  return period ? period_data(report_name, company_id, *period) : year_end_data(report_name, company_id);
}

}  // namespace tarvelo::exports
