// GET /reports/gst-health shows the latest stored scan; POST
// /api/gst-health-scan runs one; GET /api/gst-health-scan returns the latest;
// POST /reports/gst-health/gstin stores the company's own GSTIN.
#include "gst/health_routes.hpp"

#include <algorithm>
#include <stdexcept>

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "gst/finding_groups.hpp"
#include "gst/gst_page.hpp"
#include "gst/gstin.hpp"
#include "gst/health_scan.hpp"
#include "reports/periods.hpp"
#include "web/frame.hpp"

namespace tarvelo::gst {
namespace {

using web::json;
using web::Request;
using web::Response;

// "Full financial year FY 2025-26" for a year's label "FY 2025-26" (plain
// "Full financial year" for a row stored before years were named), "April
// 2025" for a month's label "2025-04-01_2025-04-30", or the label's two dates.
std::string period_words(const std::string& label) {
  // "full_year" is the label written before years were named, so it gets no year.
  if (label == "full_year") return "Full financial year";
  if (label.rfind("FY ", 0) == 0) return "Full financial year " + label;
  const auto cut = label.find('_');
  if (cut == std::string::npos) return label;
  auto from = Date::parse(label.substr(0, cut));
  auto to = Date::parse(label.substr(cut + 1));
  if (!from || !to) return label;
  // The range is a whole calendar month only when it starts on day 1 and ends on the last day of
  // the same month. Otherwise both dates are shown.
  if (from->day == 1 && to->year == from->year && to->month == from->month &&
      to->day == days_in_month(to->year, to->month)) {
    return std::string(month_name(from->month)) + " " + std::to_string(from->year);
  }
  return day_month_year(*from) + " to " + day_month_year(*to);
}

// "14-Dec-2026 10:42" from a stored local ISO time.
std::string time_words(const std::string& iso) {
  // The first 10 characters are the date. The time is taken from characters 11–15, so text shorter
  // than 16 characters is returned as stored.
  auto date = Date::parse(iso.substr(0, std::min<size_t>(iso.size(), 10)));
  if (!date || iso.size() < 16) return iso;
  return day_month_year(*date) + " " + iso.substr(11, 5);
}

// Groups are by the "code" field, with severities in this order: critical, then warnings, then
// information.
const FindingLayout kHealthLayout{"code", {{"CRITICAL", "Critical"}, {"WARNING", "Warnings"}, {"INFO", "For information"}}};

// The stored result as the page shows it: findings grouped by severity, then
// by code, each code's findings previewed or, when chosen, paged.
json page_keys_of_scan(const json& row, const FindingQuery& query, int64_t company_id) {
  const json& results = row["results"];
  // When the row's results are empty, the row itself is read as the scan, both here and in
  // latest_scan_api.
  json scan = results.empty() ? row : results;
  json keys = group_findings(scan.value("checks", json::array()), kHealthLayout, query, "/reports/gst-health",
                             {{"company_id", std::to_string(company_id)}});
  keys["scan_result"] = scan;
  keys["scan_period"] = period_words(row.value("period_label", ""));
  keys["scan_time"] = time_words(row.value("scan_date", ""));
  const int score = scan.value("score", 0);
  // Example: a score of 75 fails the 80 test and passes 60, so it is "attention". A missing score
  // counts as 0, which is "critical".
  keys["grade_class"] = score >= 80 ? "good" : score >= 60 ? "attention" : score >= 40 ? "risk" : "critical";
  keys["score_chart"] = json{{"score", score}, {"label", scan.value("label", "")}};
  return keys;
}

// The years the full-year scan can cover, latest first and chosen.
json scan_year_options(int64_t company_id) {
  json options = json::array();
  for (const json& year : scan_years(company_id)) {
    // options is empty only before the first push, so exactly the first (latest) year is selected.
    options.push_back(json{{"value", year}, {"selected", options.empty()}});
  }
  return options;
}

void health_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  // The health page has no date range of its own, so the period keys come from a context with
  // neither date.
  page->period = reports::_date_context(std::nullopt, std::nullopt);
  const FindingQuery query = FindingQuery::of(request);
  json own = json{{"scan_result", nullptr}};
  std::string print_period = "No scan yet";
  if (page->has_company()) {
    // Each block below catches its own errors and only logs them, so a failure in one still lets
    // the page render with the others.
    try {
      json row = get_latest_scan(page->company_id());
      if (!row.is_null()) {
        own = page_keys_of_scan(row, query, page->company_id());
        print_period = own["scan_period"].get<std::string>();
      }
    } catch (const std::exception& e) {
      log::linef("[GST-HEALTH] Error loading cached scan: {}", e.what());
      // On failure, any keys gathered for the scan are discarded. print_period stays "No scan yet"
      // unless it was set before the error.
      own = json{{"scan_result", nullptr}};
    }
    try {
      own["scan_years"] = scan_year_options(page->company_id());
    } catch (const std::exception& e) {
      log::linef("[GST-HEALTH] Error listing the years: {}", e.what());
    }
    try {
      own["gstins_to_correct"] = gstins_to_correct(page->company_id());
    } catch (const std::exception& e) {
      log::linef("[GST-HEALTH] Error listing GSTINs: {}", e.what());
    }
  }
  render_gst_page(request, response, *page, "reports/gst_health.html", std::move(own), "/reports/gst-health",
                  "GST Health Scan", print_period);
}

// Administrators only: a client or a demo session gets 403 and nothing changes.
void save_gstin(const Request& request, Response& response) {
  json user = web::_require_admin(request, response);
  if (user.is_null()) return;
  const auto id = web::int_param(request, "company_id");
  // Admin rights are checked before company_id: a missing or non-numeric id reaches here only for
  // an administrator.
  if (!id) throw web::BadRequest("company_id is required");
  const auto companies = auth::get_filtered_companies(user);
  const bool visible = std::any_of(companies.begin(), companies.end(),
                                   [&](const json& c) { return c["id"].get<int64_t>() == *id; });
  if (!visible) {
    web::send_html(response, web::error_page(403, "Forbidden", "That company is not one of yours."), 403);
    return;
  }
  const std::string gstin = web::param(request, "gstin").value_or("");
  // The shape is checked here, so a bad GSTIN becomes a BadRequest carrying kGstinRule before the
  // save is tried.
  if (!normalise_gstin(gstin).empty() && !is_gstin(gstin)) throw web::BadRequest(kGstinRule);
  save_company_gstin(*id, gstin);
  // The redirect returns to the health page for the same company.
  web::redirect(response, "/reports/gst-health?company_id=" + std::to_string(*id));
}

void scan_api(const Request& request, Response& response) {
  auto call = open_api_call(request, response, "Not authenticated", "company_id is required");
  if (!call) return;
  // A body without a period scans the full year. A non-string period, or one parse_scan_period
  // rejects, gets the 400 below.
  const json period = call->body.value("period", json("full_year"));
  const auto scan_period = period.is_string() ? parse_scan_period(period.get<std::string>()) : std::nullopt;
  if (!scan_period) {
    web::send_json(response, json{{"error", "Invalid period"}}, 400);
    return;
  }
  try {
    // Any exception from the scan becomes a 500 whose error field is the exception's message.
    web::send_json(response, run_gst_health_scan(call->company_id(), scan_period->start, scan_period->end));
  } catch (const std::exception& e) {
    log::linef("[GST-HEALTH] Scan failed for company {}: {}", call->company_id(), e.what());
    web::send_json(response, json{{"error", e.what()}}, 500);
  }
}

void latest_scan_api(const Request& request, Response& response) {
  // company_id is read from the query here, since this is a GET.
  auto call = open_api_call(request, response, "Not authenticated", "company_id is required", CompanyFrom::kQuery);
  if (!call) return;
  try {
    json row = get_latest_scan(call->company_id());
    if (row.is_null()) {
      // A company that has never been scanned gets 404, not an empty result.
      web::send_json(response, json{{"error", "No scan results found. Run a scan first."}}, 404);
      return;
    }
    web::send_json(response, row["results"].empty() ? row : row["results"]);
  } catch (const std::exception& e) {
    log::linef("[GST-HEALTH] Error loading scan for company {}: {}", call->company_id(), e.what());
    web::send_json(response, json{{"error", e.what()}}, 500);
  }
}

}  // namespace

void register_health_routes(web::Router& router) {
  router.get("/reports/gst-health", health_page);
  router.post("/reports/gst-health/gstin", save_gstin);
  router.post("/api/gst-health-scan", scan_api, web::kReadOnlyBody);
  router.get("/api/gst-health-scan", latest_scan_api);
}

}  // namespace tarvelo::gst
