// The query bar's endpoint (POST /api/query) and the ask page (GET /ask).
#include "query/routes.hpp"

#include <algorithm>

#include "auth/auth.hpp"
#include "common/log.hpp"
#include "query/ask_page.hpp"
#include "query/presets.hpp"
#include "query/process.hpp"
#include "reports/dashboard.hpp"
#include "reports/report_page.hpp"
#include "web/frame.hpp"

namespace tarvelo::query {
namespace {

using web::json;
using web::Request;
using web::Response;

// Refusals share the {"ok": false, "error"} shape of process_query's empty-query reply, sent with
// the given HTTP status.
void refuse(Response& response, int status, const char* error) {
  web::send_json(response, json{{"ok", false}, {"error", error}}, status);
}

// Uses the same whitespace set as process_query's trim, so text blank here would also be blank
// there.
bool is_blank_text(const std::string& text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos; }

// The company_id of the body: nothing when absent, null, 0 or empty text; a
// JSON integer or text of digits otherwise. False when it is anything else.
bool read_company_id(const json& body, std::optional<int64_t>& id) {
  id.reset();
  if (!body.contains("company_id")) return true;
  const json& value = body["company_id"];
  if (value.is_null()) return true;
  if (value.is_number_integer()) {
    // get<int64_t> cannot hold unsigned values above INT64_MAX, so they are refused. Zero counts
    // as absent, which falls back to the first company.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
    if (value.get<int64_t>() != 0) id = value.get<int64_t>();
    return true;
  }
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.empty()) return true;
    // At most 18 digits keeps stoll from overflowing int64. A sign or spaces fail the digit test,
    // e.g. "-5" or " 12" give invalid_company_id, while "007" reads as 7.
    if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    if (std::stoll(text) != 0) id = std::stoll(text);
    return true;
  }
  return false;
}

// Case-insensitive, so "ALL" counts. A missing or non-string scope is ignored rather than refused.
bool asks_for_all(const json& body) {
  if (!body.contains("scope") || !body["scope"].is_string()) return false;
  std::string scope = body["scope"].get<std::string>();
  std::transform(scope.begin(), scope.end(), scope.begin(), [](unsigned char c) { return std::tolower(c); });
  return scope == "all";
}

// Checks run in order: session, JSON parse, body shape, question, length, companies, company id,
// then scope. Each refusal returns before any question is answered. An absent or null q reads as
// "" and is refused as empty_query.
void query_api(const Request& request, Response& response) {
  const json user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) return refuse(response, 401, "auth_required");
  json body;
  try {
    body = json::parse(request.body);
  } catch (const json::exception&) {
    return refuse(response, 400, "invalid_json");
  }
  if (!body.is_object() || (body.contains("q") && !body["q"].is_string() && !body["q"].is_null())) {
    return refuse(response, 400, "invalid_json");
  }
  const std::string question = body.contains("q") && body["q"].is_string() ? body["q"].get<std::string>() : "";
  if (is_blank_text(question)) return refuse(response, 400, "empty_query");
  // size() counts UTF-8 bytes, so Devanagari text reaches the limit in fewer characters.
  if (question.size() > web::kMaxFieldLength) return refuse(response, 400, "query_too_long");
  const std::vector<json> companies = auth::get_filtered_companies(user);
  if (companies.empty()) return refuse(response, 400, "no_company");
  std::optional<int64_t> requested;
  if (!read_company_id(body, requested)) return refuse(response, 400, "invalid_company_id");
  // Without a requested id, the first company of the user's filtered list answers.
  json company = companies.front();
  if (requested) {
    auto it = std::find_if(companies.begin(), companies.end(),
                           [&](const json& c) { return c["id"].get<int64_t>() == *requested; });
    if (it == companies.end()) return refuse(response, 403, "forbidden");
    company = *it;
  }
  Scope scope;
  // A scope holds every visible company, in list order, and is built only when asked for and more
  // than one is visible. The chosen company is still passed as the single company id.
  if (asks_for_all(body) && companies.size() > 1) {
    scope.emplace();
    for (const json& c : companies) scope->push_back({c["id"].get<int64_t>(), c["name"].get<std::string>()});
  }
  // Any std::exception from answering, store errors included, is logged and becomes a 500.
  try {
    web::send_json(response, process_query(company["id"].get<int64_t>(), question, scope));
  } catch (const std::exception& e) {
    log::linef("[QueryBar] error: {}", e.what());
    refuse(response, 500, "internal_error");
  }
}

// When open_report_page returns nothing it has already handled the response. q is a preset id, and
// results stays null when no question was asked.
void ask_page(const Request& request, Response& response) {
  auto page = reports::open_report_page(request, response);
  if (!page) return;
  const std::string q = web::param(request, "q").value_or("");
  json results = nullptr;
  json trends = json::array();
  json own = json::object();
  if (page->has_company()) {
    const int64_t id = page->company_id();
    if (!q.empty()) {
      results = get_ask_results(id, q);
      json days_90_plus = json::object();
      // Only the overdue_debtors preset loads the 90+ day figures. An ageing failure is logged and
      // leaves the empty object, so the table still renders.
      if (q == "overdue_debtors") {
        try {
          days_90_plus = debtor_days_90_plus(id);
        } catch (const std::exception& e) {
          log::linef("[ASK] ageing error: {}", e.what());
        }
      }
      // An unknown id gives an empty title, so no table is built and unknown_question is set
      // below.
      if (!results["title"].get<std::string>().empty()) own["table"] = ask_table(q, results, days_90_plus);
    }
    try {
      // A trends failure is logged and the page renders with no trends instead of failing.
      trends = reports::get_monthly_trends(id, page->from_date(), page->to_date());
    } catch (const std::exception& e) {
      log::linef("[ASK] monthly trends error: {}", e.what());
      trends = json::array();
    }
    own["presets"] = preset_links(id, q);
  }
  json keys = json::object();
  keys["company"] = page->company;
  keys["results"] = results;
  keys["active_q"] = q;
  keys["monthly_trends"] = trends;
  keys["form_action"] = "/ask";
  keys["extra_params"] = q.empty() ? json::object() : json{{"q", q}};
  // Later writes replace earlier keys of the same name: period keys override the base keys, and
  // the own keys (table, presets) override both.
  for (const auto& [key, value] : page->period.items()) keys[key] = value;
  keys["comparison_inputs"] = page->comparison_inputs;
  for (const auto& [key, value] : own.items()) keys[key] = value;
  keys["unknown_question"] = !results.is_null() && results["title"].get<std::string>().empty();
  keys["page_title"] = "Ask";
  web::render_page(response, "ask.html", web::_ctx(request, page->user, page->companies, keys));
}

}  // namespace

void register_routes(web::Router& router) {
  router.post("/api/query", query_api, web::kReadOnlyBody);
  router.get("/ask", ask_page);
}

}  // namespace tarvelo::query
