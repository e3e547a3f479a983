// GST pages and endpoints. Each page: sign-in guard, visible companies,
// selected company, period or month; then the page's figures; secondary
// blocks (the GST findings) in their own guard; then render. A failure of the
// main figures is not caught here: the router answers 500.
#include "gst/routes.hpp"

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "export/downloads.hpp"
#include "gst/audit_trail.hpp"
#include "gst/gst_page.hpp"
#include "gst/gstr3b.hpp"
#include "gst/health_routes.hpp"
#include "gst/invoice_routes.hpp"
#include "gst/summary.hpp"
#include "insights/report_insights.hpp"
#include "reports/report_page.hpp"
#include "store/db.hpp"
#include "web/frame.hpp"

namespace tarvelo::gst {
namespace {

using web::json;
using web::Request;
using web::Response;

// The summary's rows as the page lists them, each with where it counted.
json summary_rows(const json& data) {
  // Each tax ledger row of the summary record is copied whole, and three display flags are added
  // to it.
  json rows = json::array();
  for (const json& ledger : data["tax_ledgers"]) {
    const std::string name = ledger["name"].get<std::string>();
    const SummarySide side = summary_side(name, ledger["closing_balance"].get<double>());
    json row = ledger;
    row["counted_as"] = side_label(side);
    // One flag covers both kinds of row that add to no total; for example, "TDS Payable" is
    // kNotGst and so is marked not counted.
    row["not_counted"] = side == SummarySide::kNotCounted || side == SummarySide::kNotGst;
    // Marks TDS and TCS ledgers apart from the other non-GST rows.
    row["income_tax"] = is_income_tax_ledger(name);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Output, input and net for the chart beside the summary.
json summary_chart(const json& data) {
  // The values follow the labels' order; net_payable is negative when input credit exceeds output
  // tax.
  return json{{"labels", json::array({"Output tax", "Input credit", "Net payable"})},
              {"values", json::array({data["output_tax"], data["input_tax"], data["net_payable"]})}};
}

void summary_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  // data stays null without a selected company, and then no ledger rows or chart are added below.
  json data = nullptr;
  json findings = json::array();
  if (page->has_company()) {
    const int64_t id = page->company_id();
    // A date filter switches to voucher-line sums for the range with year-earlier comparisons;
    // otherwise stored balances are used. Errors here reach the router.
    data = page->date_filtered() ? get_gst_summary_for_period(id, page->from_date(), page->to_date())
                                 : get_gst_summary(id);
    // The findings are secondary: a failure is logged, and the page still renders with an empty
    // findings list.
    try {
      findings = json(insights::get_gst_insights(id));
    } catch (const std::exception& e) {
      log::linef("[INSIGHTS] GST insights error: {}", e.what());
      findings = json::array();
    }
  }
  json own = json{{"data", data}, {"insights", findings}};
  // Download links need both a company and the period, so they are added only when a company is
  // selected.
  if (page->has_company()) own["downloads"] = exports::download_links("gst", page->company_id(), page->period);
  if (!data.is_null()) {
    own["ledger_rows"] = summary_rows(data);
    own["summary_chart"] = summary_chart(data);
  }
  render_gst_page(request, response, *page, "reports/gst.html", std::move(own), "/reports/gst", "GST Summary",
                  page->period["period_label"].get<std::string>());
}

// The month picker's choices, the chosen one marked.
json month_options(const ReturnMonth& chosen) {
  json options = json::array();
  for (int m = 1; m <= 12; ++m) {
    options.push_back(json{{"value", m}, {"name", month_name(m)}, {"selected", m == chosen.month}});
  }
  return options;
}

void prefiling_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  // The month is read from the request whether or not a company is selected; it drives both the
  // estimate and the picker.
  const ReturnMonth month = requested_month(request);
  json data = nullptr;
  if (page->has_company()) data = compute_gstr3b_estimate(page->company_id(), month);
  json own = json{{"data", data}, {"month", month.month}, {"year", month.year}, {"month_options", month_options(month)}};
  if (!data.is_null()) {
    // Three parallel arrays indexed CGST, SGST, IGST, so the chart can plot output, input and
    // payable per head.
    own["heads_chart"] = json{{"labels", json::array({"CGST", "SGST", "IGST"})},
                              {"output", json::array({data["output"]["cgst"], data["output"]["sgst"], data["output"]["igst"]})},
                              {"input", json::array({data["input"]["cgst"], data["input"]["sgst"], data["input"]["igst"]})},
                              {"payable", json::array({data["net_payable"]["cgst"], data["net_payable"]["sgst"],
                                                       data["net_payable"]["igst"]})}};
    // Only the current return period is called overdue: whether a past
    // month's return was filed is not in the books.
    const int64_t days = data["days_until_due"].get<int64_t>();
    // before_today is the previous calendar month; on any day in May, for example, the current
    // return month is April.
    const ReturnMonth current = ReturnMonth::before_today();
    const bool is_current = month.year == current.year && month.month == current.month;
    // Exactly one of overdue, due_ahead and due_passed is true. A negative count marks overdue
    // only for the current return month; for example, -3 in the current month gives overdue and
    // days_overdue 3.
    own["overdue"] = days < 0 && is_current;
    own["due_ahead"] = days >= 0;
    own["due_passed"] = days < 0 && !is_current;
    own["days_overdue"] = -days;
    // The reverse-charge block is shown only when its total is anything other than exactly zero.
    own["show_reverse_charge"] = data["reverse_charge"]["total"].get<double>() != 0;
  }
  render_gst_page(request, response, *page, "reports/gst_prefiling.html", std::move(own), "/reports/gst-prefiling",
                  "GSTR-3B Estimate", month.label());
}

// JSON counterpart of the estimate page: it answers 401 without a session and 400 when no company
// can be chosen, instead of rendering a page.
void prefiling_api(const Request& request, Response& response) {
  json user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) {
    web::send_json(response, json{{"error", "Authentication required"}}, 401);
    return;
  }
  const ReturnMonth month = requested_month(request);
  const auto companies = auth::get_filtered_companies(user);
  // Only the user's visible companies are offered; a null result means none could be chosen.
  json company = web::_get_company_or_default(web::company_id_param(request), companies);
  if (company.is_null()) {
    web::send_json(response, json{{"error", "No company selected"}}, 400);
    return;
  }
  json estimate = compute_gstr3b_estimate(company["id"].get<int64_t>(), month);
  // The company name is added to the estimate so the caller can label it.
  estimate["company_name"] = company["name"];
  web::send_json(response, estimate);
}

void audit_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  const ReturnMonth month = requested_month(request);
  // Without a company, empty_audit_trail is used, and its contents are merged the same way as a
  // real trail.
  json trail = page->has_company() ? get_gst_audit_trail(page->company_id(), month) : empty_audit_trail();
  json own = json{{"month", month.month}, {"year", month.year}, {"month_name", month_name(month.month)},
                  {"month_options", month_options(month)}};
  // Each trail key is moved to the top level of the page object, overwriting any month key of the
  // same name.
  for (auto& [key, value] : trail.items()) own[key] = std::move(value);
  // Each side's tax is CGST plus SGST plus IGST from its totals block; for example, output totals
  // of 900, 900 and 0 give output_tax 1800. This needs the trail merged first.
  for (const char* side : {"output", "input"}) {
    const json& totals = own[std::string(side) + "_totals"];
    own[std::string(side) + "_tax"] = totals["cgst"].get<double>() + totals["sgst"].get<double>() + totals["igst"].get<double>();
  }
  render_gst_page(request, response, *page, "reports/gst_audit.html", std::move(own), "/reports/gst-audit",
                  "GST Audit Trail", month.label());
}

}  // namespace

// Registers all GST routes, including the health and invoice routes that their own modules
// register.
void register_routes(web::Router& router) {
  router.get("/reports/gst", summary_page);
  router.get("/reports/gst-prefiling", prefiling_page);
  router.get("/api/gst-prefiling", prefiling_api);
  router.get("/reports/gst-audit", audit_page);
  register_health_routes(router);
  register_invoice_routes(router);
}

}  // namespace tarvelo::gst
