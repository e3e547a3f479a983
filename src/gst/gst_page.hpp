#pragma once
// What every GST page and endpoint shares beyond the report frame: the keys a
// page printed for a client carries (the company's GSTIN, the title and
// period in print, the date printed), the month a return page asks for, and
// the frame of the JSON endpoints (signed in, company named in the body and
// visible to the user).
#include <cstdint>
#include <optional>
#include <string>

#include "gst/tax_ledgers.hpp"
#include "reports/report_page.hpp"
#include "web/http.hpp"

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

// The month a return page asks for: `month` and `year` of the query. Without
// a month, the calendar month before today's (whatever `year` says); without
// only the year, this year. Throws web::BadRequest "Invalid month/year" for a
// month outside 1..12 or a year outside 2000..2100, and web::ParamError (422)
// for a value that is not a whole number.
ReturnMonth requested_month(const web::Request& request);

// Renders a GST page: the company, the page's own keys, form_action, the
// period keys, then page_title, company_id (0 without a company),
// company_gstin (empty without one), tax_ledgers_exist, print_title,
// print_period and printed_on ("14-Dec-2026").
void render_gst_page(const web::Request& request, web::Response& response, const reports::ReportPage& page,
                     const std::string& template_name, json own, const std::string& form_action,
                     const std::string& title, const std::string& print_period);

// The caller of a JSON endpoint and the company the body names.
struct ApiCall {
  json user;
  json company;
  json body;
  int64_t company_id() const { return company["id"].get<int64_t>(); }
};

// Where an endpoint reads company_id from.
enum class CompanyFrom { kJsonBody, kQuery };

// Reads the session and the JSON body (a body that is not a JSON object
// counts as empty), and company_id from the body or the query. Writes the refusal and returns nothing when the caller
// is not signed in (401 {"error": unauthenticated}), the body has no
// company_id (400 {"error": missing_company}), the company_id is not a whole
// number (400) or names a company the user may not see (403 {"error":
// "forbidden"}).
std::optional<ApiCall> open_api_call(const web::Request& request, web::Response& response,
                                     const std::string& unauthenticated, const std::string& missing_company,
                                     CompanyFrom from = CompanyFrom::kJsonBody);

}  // namespace tarvelo::gst
