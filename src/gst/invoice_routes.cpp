// GET /reports/invoice-intelligence renders the page, with the findings of
// the period it names; POST /api/invoice-intelligence runs the checks over
// all data or a period and answers every finding as JSON.
#include "gst/invoice_routes.hpp"

#include "common/log.hpp"
#include "common/local_time.hpp"
#include "gst/finding_groups.hpp"
#include "gst/gst_page.hpp"
#include "gst/health_scan.hpp"
#include "gst/invoice_intelligence.hpp"
#include "reports/periods.hpp"
#include "web/frame.hpp"

namespace tarvelo::gst {
namespace {

using web::json;
using web::Request;
using web::Response;

const FindingLayout kInvoiceLayout{"check_type", {{"HIGH", "High"}, {"MEDIUM", "Medium"}, {"LOW", "Low"}}};

// The checks a page asks for with `period`: "full_year" (every synced
// voucher), "FY 2024-25" or a month "2025-04"; nothing without one.
// Throws web::BadRequest("Invalid period") for anything else.
std::optional<ScanPeriod> requested_period(const Request& request) {
  const std::string period = web::param(request, "period").value_or("");
  if (period.empty()) return std::nullopt;
  auto parsed = parse_scan_period(period);
  if (!parsed) throw web::BadRequest("Invalid period");
  return parsed;
}

// "All synced vouchers", "FY 2024-25" or "April 2025".
std::string checked_words(const std::string& period) {
  if (period == "full_year") return "All synced vouchers";
  if (period.rfind("FY ", 0) == 0) return period;
  const auto first = Date::parse(period + "-01");
  return first ? std::string(month_name(first->month)) + " " + std::to_string(first->year) : period;
}

// Without a period the page offers the checks; with one it runs them (they
// read the synced lines, store nothing) and shows the findings grouped by
// kind, the links keeping the company and the period.
void invoice_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  page->period = reports::_date_context(std::nullopt, std::nullopt);
  const auto period = requested_period(request);
  const FindingQuery query = FindingQuery::of(request);
  json own = json{{"results", json::object()}, {"checked_period", ""}};
  std::string print_period = "Not run yet";
  if (page->has_company() && period) {
    const std::string chosen = web::param(request, "period").value_or("");
    json result = run_invoice_intelligence(page->company_id(), period->start, period->end);
    own = group_findings(result["checks"], kInvoiceLayout, query, "/reports/invoice-intelligence",
                         {{"company_id", std::to_string(page->company_id())}, {"period", chosen}});
    result.erase("checks");
    own["results"] = std::move(result);
    own["checked_period"] = chosen;
    print_period = checked_words(chosen);
    own["checked_words"] = print_period;
  }
  render_gst_page(request, response, *page, "reports/invoice_intelligence.html", std::move(own),
                  "/reports/invoice-intelligence", "Invoice Checks", print_period);
}

// A bound of the body: nothing when absent, null or empty; the text when it
// is a real YYYY-MM-DD date; `bad` set otherwise.
std::optional<std::string> bound(const json& body, const char* name, bool& bad) {
  const json value = body.value(name, json(nullptr));
  if (value.is_null() || value == "") return std::nullopt;
  if (!value.is_string() || !Date::parse(value.get<std::string>())) {
    bad = true;
    return std::nullopt;
  }
  return value.get<std::string>();
}

void invoice_api(const Request& request, Response& response) {
  auto call = open_api_call(request, response, "Unauthorized", "company_id required");
  if (!call) return;
  std::optional<std::string> from, to;
  if (call->body.value("period", json(nullptr)) != "full_year") {
    bool bad = false;
    from = bound(call->body, "period_start", bad);
    to = bound(call->body, "period_end", bad);
    if (bad) {
      web::send_json(response, json{{"error", "period_start and period_end must be dates of the form YYYY-MM-DD"}}, 400);
      return;
    }
  }
  try {
    web::send_json(response, run_invoice_intelligence(call->company_id(), from, to));
  } catch (const std::exception& e) {
    log::linef("[INVOICE-INTEL] Error: {}", e.what());
    web::send_json(response, json{{"error", e.what()}}, 500);
  }
}

}  // namespace

void register_invoice_routes(web::Router& router) {
  router.get("/reports/invoice-intelligence", invoice_page);
  router.post("/api/invoice-intelligence", invoice_api, web::kReadOnlyBody);
}

}  // namespace tarvelo::gst
