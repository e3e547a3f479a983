/*
 * Builds what GST pages and JSON endpoints share. requested_month turns the month and year query
 * into a ReturnMonth. render_gst_page merges the report frame, the page's own keys and the print
 * keys into one ordered context, and reads the company's GSTIN and tax-ledger flag only when a
 * company is chosen. open_api_call checks the session and then the company_id, answering the
 * refusal itself, and returns the call only when the company is one the user may see.
 */
#include "gst/gst_page.hpp"

#include <algorithm>

#include "auth/auth.hpp"
#include "gst/gstin.hpp"
#include "store/db.hpp"
#include "web/frame.hpp"

namespace tarvelo::gst {
namespace {

// The request body as a JSON object; an empty object when it is empty, not
// JSON, or JSON of another kind.
json json_body(const web::Request& request) {
  // With exceptions off, bad JSON parses to a discarded value rather than throwing, so the
  // is_object test below turns it into an empty object.
  json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  return body.is_object() ? body : json::object();
}

// A JSON company_id as a whole number: an integer, or text of one.
std::optional<int64_t> whole_number(const json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // A float counts only when it has no fraction and lies within ±1e15: 7.0 gives 7, 7.5 gives
    // nothing.
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -1e15 && d < 1e15) return static_cast<int64_t>(d);
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  // One leading sign is allowed: "+7" and "-7" are accepted, while "+" alone leaves start equal to
  // the size and is refused.
  const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // At most 18 characters, so the digits always fit in int64_t and stoll cannot overflow. "12a"
  // fails on the digit scan.
  if (start == text.size() || text.size() > 18 || text.find_first_not_of("0123456789", start) != std::string::npos) {
    return std::nullopt;
  }
  return std::stoll(text);
}

}  // namespace

ReturnMonth requested_month(const web::Request& request) {
  const auto month = web::int_param(request, "month");
  const auto year = web::int_param(request, "year");
  // A missing month wins over any year: the month before today's is returned even when year is
  // given.
  if (!month) return ReturnMonth::before_today();
  const int64_t y = year ? *year : today().year;
  std::optional<ReturnMonth> chosen;
  // Both ranges are checked here, so make is reached only with a month of 1..12 and a year of
  // 2000..2100.
  if (*month >= 1 && *month <= 12 && y >= 2000 && y <= 2100) {
    chosen = ReturnMonth::make(static_cast<int>(y), static_cast<int>(*month));
  }
  if (!chosen) throw web::BadRequest("Invalid month/year");
  return *chosen;
}

void render_gst_page(const web::Request& request, web::Response& response, const reports::ReportPage& page,
                     const std::string& template_name, json own, const std::string& form_action,
                     const std::string& title, const std::string& print_period) {
  json keys = json::object();
  keys["company"] = page.company;
  // The own keys come after company, so an own "company" key would replace it. Every key set below
  // replaces an own key of the same name, and key order follows this sequence.
  for (auto& [key, value] : own.items()) keys[key] = std::move(value);
  keys["form_action"] = form_action;
  for (const auto& [key, value] : page.period.items()) keys[key] = value;
  keys["comparison_inputs"] = page.comparison_inputs;
  keys["page_title"] = title;
  // 0 stands for "no company" in the template.
  keys["company_id"] = page.has_company() ? page.company["id"] : json(0);
  std::string gstin;
  bool tax_ledgers = false;
  // The store is opened only when a company is chosen. Otherwise company_gstin stays empty and
  // tax_ledgers_exist stays false.
  if (page.has_company()) {
    auto db = store::get_db();
    gstin = read_company_gstin(db, page.company_id());
    tax_ledgers = has_tax_ledgers(db, page.company_id());
  }
  keys["company_gstin"] = gstin;
  keys["tax_ledgers_exist"] = tax_ledgers;
  keys["print_title"] = title;
  keys["print_period"] = print_period;
  keys["printed_on"] = day_month_year(today());
  web::render_page(response, template_name, web::_ctx(request, page.user, page.companies, keys));
}

std::optional<ApiCall> open_api_call(const web::Request& request, web::Response& response,
                                     const std::string& unauthenticated, const std::string& missing_company,
                                     CompanyFrom from) {
  ApiCall call;
  call.user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (call.user.is_null()) {
    web::send_json(response, json{{"error", unauthenticated}}, 401);
    return std::nullopt;
  }
  // A query endpoint never reads the body, so its call.body is always an empty object.
  call.body = from == CompanyFrom::kJsonBody ? json_body(request) : json::object();
  json company_id = nullptr;
  if (from == CompanyFrom::kJsonBody) {
    company_id = call.body.value("company_id", json(nullptr));
  } else if (auto text = web::param(request, "company_id")) {
    company_id = *text;
  }
  // An empty string counts as missing (400 with missing_company), not as a malformed number.
  if (company_id.is_null() || company_id == "") {
    web::send_json(response, json{{"error", missing_company}}, 400);
    return std::nullopt;
  }
  // Body values may be integers, whole floats or digit strings. A query value is always a string,
  // so "abc" or "7.5" gets the 400 below.
  const auto id = whole_number(company_id);
  if (!id) {
    web::send_json(response, json{{"error", "company_id must be a whole number"}}, 400);
    return std::nullopt;
  }
  // The company must be among the companies the user may see. Its stored record, not the request's
  // value, becomes call.company.
  const auto companies = auth::get_filtered_companies(call.user);
  auto it = std::find_if(companies.begin(), companies.end(),
                         [&](const json& c) { return c["id"].get<int64_t>() == *id; });
  if (it == companies.end()) {
    web::send_json(response, json{{"error", "forbidden"}}, 403);
    return std::nullopt;
  }
  call.company = *it;
  return call;
}

}  // namespace tarvelo::gst
