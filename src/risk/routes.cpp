// The money-at-risk report page: sign-in guard, visible companies, selected
// company, then a fresh computation (never the cached banner figures).
#include "risk/routes.hpp"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "reports/periods.hpp"
#include "risk/engine.hpp"
#include "web/frame.hpp"

namespace tarvelo::risk {
namespace {

using web::Request;
using web::Response;

// Where a finding's line can be checked: the drill-down of its ledger on
// the line's date, or the GST summary for a month's tax.
std::string line_href(const json& line, int64_t company_id) {
  const std::string ledger = line.value("ledger", "");
  const std::string date = line.value("date", "");
  if (ledger.empty()) return fmt::format("/reports/gst?company_id={}", company_id);
  return fmt::format("/reports/ledger/{}?company_id={}&from_date={}&to_date={}",
                     web::url_encode(web::url_encode(ledger)), company_id, web::url_encode(date),
                     web::url_encode(date));
}

// Findings grouped by severity, critical first, each group in check order;
// groups without findings are left out. Each line behind a finding gets the
// address of the page that shows it.
json risk_groups(const json& risks, int64_t company_id) {
  json groups = json::array();
  for (auto [severity, heading] : {std::pair{"critical", "Critical"}, std::pair{"warning", "Warnings"}}) {
    json group = json{{"severity", severity}, {"heading", heading}, {"risks", json::array()}};
    for (const json& r : risks) {
      if (r["severity"] != severity) continue;
      json finding = r;
      if (finding.contains("details")) {
        for (json& line : finding["details"]) line["href"] = line_href(line, company_id);
      }
      group["risks"].push_back(std::move(finding));
    }
    if (!group["risks"].empty()) groups.push_back(std::move(group));
  }
  return groups;
}

// {labels, values, severities}: the tax impact of each finding, for the chart.
json impact_chart(const json& risks) {
  json chart = json{{"labels", json::array()}, {"values", json::array()}, {"severities", json::array()}};
  for (const json& r : risks) {
    if (r["tax_impact"].get<int64_t>() == 0) continue;
    chart["labels"].push_back(r["title"]);
    chart["values"].push_back(r["tax_impact"]);
    chart["severities"].push_back(r["severity"]);
  }
  return chart;
}

void risk_report(const Request& request, Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return;
  auto companies = auth::get_filtered_companies(user);
  json company = web::_get_company_or_default(web::int_param(request, "company_id"), companies);

  json results = json::object();
  if (!company.is_null()) {
    try {
      results = compute_money_at_risk(company["id"].get<int64_t>());
    } catch (const std::exception& e) {
      log::linef("[RISK] Error: {}", e.what());
      // Zero figures alone would read as a clean bill of health.
      results = zero_result();
      results["error"] = "The risk checks could not run on this company's books, so nothing below is a finding.";
    }
  }
  const Period period = financial_year_to_date(today());
  json page = json::object();
  page["company"] = company;
  page["results"] = results;
  page["form_action"] = "/risk-report";
  const json period_keys = reports::_date_context(std::nullopt, std::nullopt);
  for (const auto& [key, value] : period_keys.items()) page[key] = value;
  page["page_title"] = "Money at Risk";
  page["risk_period_label"] = reports::_range_label(Date::parse(period.from).value(), Date::parse(period.to).value());
  page["computed_label"] = computed_at_label(results);
  page["risk_error"] = results.value("error", "");
  if (!results.empty()) {
    page["risk_groups"] = risk_groups(results["risks"], company["id"].get<int64_t>());
    page["impact_chart"] = impact_chart(results["risks"]);
  }
  web::render_page(response, "reports/risk_report.html", web::_ctx(request, user, companies, page));
}

}  // namespace

void register_routes(web::Router& router) { router.get("/risk-report", risk_report); }

}  // namespace tarvelo::risk
