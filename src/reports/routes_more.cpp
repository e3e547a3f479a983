// Each page: guard, visible companies, selected company, period, report
// work, render. Secondary figures (insights, the monthly chart) are computed
// inside their own guard; a failure of the main report ends the request (500).
#include "reports/routes_more.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "export/downloads.hpp"
#include "format/indian.hpp"
#include "insights/report_insights.hpp"
#include "reports/cash_bank.hpp"
#include "reports/clients.hpp"
#include "reports/cma.hpp"
#include "reports/expenses.hpp"
#include "reports/ledgers.hpp"
#include "reports/periods.hpp"
#include "reports/ratios.hpp"
#include "reports/report_page.hpp"
#include "reports/synced_year.hpp"
#include "web/frame.hpp"

namespace tarvelo::reports {
namespace {

using web::json;
using web::Request;
using web::Response;

// The page keys followed by the period keys. `company_id` (0 without a
// company) lets rows of a list build links that keep the company. `download`
// names the page's report download, if it has one.
void render_report(const Request& request, Response& response, const ReportPage& report,
                   const std::string& template_name, json page, const char* download = nullptr) {
  for (const auto& [key, value] : report.period.items()) page[key] = value;
  page["comparison_inputs"] = report.comparison_inputs;
  page["company_id"] = report.company.is_null() ? json(0) : report.company["id"];
  // The Excel and CSV links of a page that has a download.
  if (download != nullptr && !report.company.is_null()) {
    page["downloads"] = exports::download_links(download, report.company_id(), report.period);
  }
  web::render_page(response, template_name, web::_ctx(request, report.user, report.companies, page));
}

// A secondary figure: its value, or `empty` after one console line naming the failure.
json guarded(const std::string& failure_prefix, const std::function<json()>& compute, json empty = json::array()) {
  try {
    return compute();
  } catch (const std::exception& e) {
    log::line(failure_prefix + e.what());
    return empty;
  }
}

// "+12.5%" against the comparison figure; "new" when nothing was spent before.
std::string change_text(double curr, double prev) {
  if (prev == 0) return curr == 0 ? "" : "new";
  return fmt::format("{:+.1f}%", format::pct_change(curr, prev));
}

// The heading of a snapshot column of last year's stored figures while the
// synced year runs ("FY 2025-26, full year"); null otherwise.
json previous_heading(const ReportPage& report) {
  if (report.company.is_null() || report.date_filtered()) return nullptr;
  const auto heading = previous_full_year_heading(report.company_id());
  return heading ? json(*heading) : json(nullptr);
}

// Expense rows as the page shows them: each with its change against the
// comparison column ("+12.5%", "new" when nothing was spent before).
json with_change(const std::vector<json>& rows) {
  json shown = json::array();
  for (const json& row : rows) {
    json r = row;
    double curr = row["closing_balance"].get<double>(), prev = row["prev_year_balance"].get<double>();
    double pct = prev == 0 ? 0 : format::pct_change(curr, prev);
    r["change_text"] = change_text(curr, prev);
    r["change_class"] = pct > 0 ? "down" : (pct < 0 ? "up" : "");  // more spending reads red
    shown.push_back(std::move(r));
  }
  return shown;
}

// Chart data for the expenses page: the ten biggest heads of the period.
json expense_chart(const std::vector<json>& ledgers) {
  std::vector<const json*> heads;
  for (const json& row : ledgers) heads.push_back(&row);
  std::stable_sort(heads.begin(), heads.end(), [](const json* a, const json* b) {
    return (*a)["closing_balance"].get<double>() > (*b)["closing_balance"].get<double>();
  });
  json chart = {{"labels", json::array()}, {"current", json::array()}, {"previous", json::array()}};
  for (size_t i = 0; i < heads.size() && i < 10; ++i) {
    if ((*heads[i])["closing_balance"].get<double>() <= 0) break;
    chart["labels"].push_back((*heads[i])["name"]);
    chart["current"].push_back((*heads[i])["closing_balance"]);
    chart["previous"].push_back((*heads[i])["prev_year_balance"]);
  }
  return chart;
}

void expenses_page(const Request& request, Response& response) {
  auto report = open_report_page(request, response);
  if (!report) return;
  std::vector<json> rows;
  json insights = json::array();
  if (!report->company.is_null()) {
    rows = report->date_filtered()
               ? get_expense_comparison_for_period(report->company_id(), report->from_date(), report->to_date())
               : get_expense_comparison(report->company_id());
    int64_t id = report->company_id();
    // Always on the year figures, whatever the period.
    insights = guarded("[INSIGHTS] Expense insights error: ", [id] { return json(insights::get_expense_insights(id)); });
  }
  double curr = 0, prev = 0;
  for (const json& row : rows) {
    curr += row["closing_balance"].get<double>();
    prev += row["prev_year_balance"].get<double>();
  }
  json page = {{"page_title", "Expenses"},
               {"company", report->company},
               {"ledgers", with_change(rows)},
               {"insights", insights},
               {"insights_span", year_findings_span(*report)},
               {"form_action", "/reports/expenses"},
               {"expense_totals", {{"curr", curr}, {"prev", prev}, {"change_text", change_text(curr, prev)}}},
               {"ledger_count", rows.size()},
               {"expense_chart", expense_chart(rows)}};
  page["previous_heading"] = previous_heading(*report);
  render_report(request, response, *report, "reports/expenses.html", std::move(page), "expenses");
}

// Chart data for the cash and bank page: the stored sign turned round so
// that money coming in (a debit) stands above the line.
json cashbank_chart(const json& monthly_trend) {
  json chart = {{"labels", json::array()}, {"cash", json::array()}, {"bank", json::array()}, {"total", json::array()}};
  for (const json& month : monthly_trend) {
    chart["labels"].push_back(month["month"]);
    for (const char* key : {"cash", "bank", "total"}) chart[key].push_back(0.0 - month[key].get<double>());
  }
  return chart;
}

void cashbank_page(const Request& request, Response& response) {
  auto report = open_report_page(request, response);
  if (!report) return;
  json balances = {{"cash_ledgers", json::array()}, {"bank_ledgers", json::array()}, {"total_cash", 0.0},
                   {"total_bank", 0.0}};
  json insights = json::array();
  json monthly_trend = json::array();
  if (!report->company.is_null()) {
    int64_t id = report->company_id();
    balances = report->date_filtered() ? get_cashbank_balances_as_of(id, report->to_date())
                                       : get_cashbank_balances(id);
    insights = guarded("[INSIGHTS] Cash & Bank insights error: ", [id] { return json(insights::get_cashbank_insights(id)); });
    monthly_trend = guarded("[CHART] Cash & Bank trend error: ", [id] { return json(get_monthly_cashbank_trend(id)); });
  }
  json page = {{"page_title", "Cash & Bank"}, {"company", report->company}};
  for (const auto& [key, value] : balances.items()) page[key] = value;
  page["insights"] = insights;
  page["insights_span"] = year_findings_span(*report);
  page["monthly_trend"] = monthly_trend;
  page["form_action"] = "/reports/cashbank";
  page["cash_count"] = balances["cash_ledgers"].size();
  page["bank_count"] = balances["bank_ledgers"].size();
  page["total_cash_bank"] = balances["total_cash"].get<double>() + balances["total_bank"].get<double>();
  page["cashbank_chart"] = cashbank_chart(monthly_trend);
  render_report(request, response, *report, "reports/cashbank.html", std::move(page), "cashbank");
}

void ratios_page(const Request& request, Response& response) {
  auto report = open_report_page(request, response);
  if (!report) return;
  json data;
  if (!report->company.is_null()) {
    data = report->date_filtered()
               ? get_ratio_analysis_for_period(report->company_id(), report->from_date(), report->to_date())
               : get_ratio_analysis(report->company_id());
  }
  json page = {{"page_title", "Ratio Analysis"},
               {"company", report->company},
               {"data", data},
               {"form_action", "/reports/ratios"},
               {"previous_heading", previous_heading(*report)}};
  render_report(request, response, *report, "reports/ratios.html", std::move(page), "ratios");
}

void cma_page(const Request& request, Response& response) {
  auto report = open_report_page(request, response);
  if (!report) return;
  json data;
  // Always the year-end snapshot: the page offers no period form.
  if (!report->company.is_null()) data = get_cma_data(report->company_id());
  json page = {{"page_title", "CMA Data"}, {"company", report->company}, {"data", data}, {"form_action", "/reports/cma"}};
  render_report(request, response, *report, "reports/cma.html", std::move(page));
}

void ledgers_page(const Request& request, Response& response) {
  auto report = open_report_page(request, response);
  if (!report) return;
  std::string search = web::param(request, "search").value_or("");
  json ledgers = json::array();
  // Always the year-end snapshot: the page offers no period form.
  if (!report->company.is_null()) ledgers = get_ledger_list(report->company_id(), search);
  json extra = json::object();
  if (!search.empty()) extra["search"] = search;
  json page = {{"page_title", "Ledgers"},
               {"company", report->company},
               {"ledgers", ledgers},
               {"ledger_count", ledgers.size()},
               {"search", search},
               {"form_action", "/reports/ledgers"},
               {"extra_params", extra}};
  render_report(request, response, *report, "reports/ledgers.html", std::move(page), "ledgers");
}

void ledger_detail_page(const Request& request, Response& response) {
  // The server has decoded the path once; links encode the name twice so that
  // a "/" in it survives, and the second decoding happens here.
  const std::string received = request.matches[1].str();
  const std::string ledger_name = web::url_decode(received);
  auto report = open_report_page(request, response);
  if (!report) return;
  if (!web::is_valid_utf8(ledger_name) || ledger_name.size() > web::kMaxFieldLength) {
    throw web::BadRequest("The ledger name in the address is not valid.");
  }
  LedgerDetail detail;
  if (!report->company.is_null()) {
    detail = report->date_filtered() ? get_ledger_detail_for_period(report->company_id(), ledger_name,
                                                                    report->from_date(), report->to_date())
                                     : get_ledger_detail(report->company_id(), ledger_name);
  }
  json page = {{"page_title", ledger_name},
               {"company", report->company},
               {"info", detail.info},
               {"vouchers", detail.vouchers},
               {"monthly_summary", detail.monthly_summary},
               {"voucher_count", detail.vouchers.size()}};
  if (!detail.info.is_null()) {
    auto number = [](const json& v) { return v.is_number() ? v.get<double>() : 0.0; };
    // The synced year's movement, also when a period is shown.
    page["net_movement"] = number(detail.info["closing_balance"]) - number(detail.info["opening_balance"]);
    page["ledger_name"] = detail.info["name"];
  } else {
    page["ledger_name"] = ledger_name;
  }
  page["form_action"] = "/reports/ledger/" + received;
  render_report(request, response, *report, "reports/ledger_detail.html", std::move(page));
}

void group_page(const Request& request, Response& response) {
  auto report = open_report_page(request, response);
  if (!report) return;
  std::string group = web::param(request, "group").value_or("");
  json group_data;
  if (!report->company.is_null() && !group.empty()) {
    group_data = report->date_filtered() ? get_group_drilldown_for_period(report->company_id(), group,
                                                                          report->from_date(), report->to_date())
                                         : get_group_drilldown(report->company_id(), group);
  }
  json extra = json::object();
  if (!group.empty()) extra["group"] = group;
  json page = {{"page_title", group.empty() ? std::string("Group") : group},
               {"company", report->company},
               {"group_data", group_data},
               {"form_action", "/reports/group"},
               {"extra_params", extra}};
  render_report(request, response, *report, "reports/group.html", std::move(page));
}

void clients_page(const Request& request, Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return;
  std::vector<json> companies = auth::get_filtered_companies(user);
  std::optional<std::vector<int64_t>> ids;
  if (user.value("role", "") != "admin") {
    ids.emplace();
    for (const json& company : companies) ids->push_back(company["id"].get<int64_t>());
  }
  std::vector<json> overview = get_clients_overview(ids);
  json page = {{"page_title", "Clients"},
               {"company", companies.empty() ? json() : companies.front()},
               {"overview", overview},
               {"overview_count", overview.size()},
               {"overview_plural", overview.size() != 1}};
  web::render_page(response, "clients.html", web::_ctx(request, user, companies, page));
}

}  // namespace

void register_more_routes(web::Router& router) {
  router.get("/reports/expenses", expenses_page);
  router.get("/reports/cashbank", cashbank_page);
  router.get("/reports/ratios", ratios_page);
  router.get("/reports/cma", cma_page);
  router.get("/reports/ledgers", ledgers_page);
  router.get(R"(/reports/ledger/(.+))", ledger_detail_page);
  router.get("/reports/group", group_page);
  router.get("/clients", clients_page);
}

}  // namespace tarvelo::reports
