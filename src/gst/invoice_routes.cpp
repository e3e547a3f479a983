// GET /reports/invoice-intelligence renders the page without results; POST
// /api/invoice-intelligence runs the checks over all data or a period.
#include "gst/invoice_routes.hpp"

#include "common/log.hpp"
#include "common/local_time.hpp"
#include "gst/gst_page.hpp"
#include "gst/invoice_intelligence.hpp"
#include "reports/periods.hpp"
#include "web/frame.hpp"

namespace tarvelo::gst {
namespace {

using web::json;
using web::Request;
using web::Response;

void invoice_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  page->period = reports::_date_context(std::nullopt, std::nullopt);
  render_gst_page(request, response, *page, "reports/invoice_intelligence.html", json{{"results", json::object()}},
                  "/reports/invoice-intelligence", "Invoice Checks", "Not run yet");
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
