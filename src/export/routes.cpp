// GET /api/export/{report_name}: a report as an Excel workbook (the default)
// or, with format=csv, a CSV file. The report is gathered and written in full
// before the first byte is sent, so a failure answers 500 JSON (through the
// router), never a cut-short file.
#include "export/routes.hpp"

#include "auth/auth.hpp"
#include "common/local_time.hpp"
#include "export/csv.hpp"
#include "export/downloads.hpp"
#include "export/heading.hpp"
#include "export/report_data.hpp"
#include "export/workbooks.hpp"
#include "reports/periods.hpp"
#include "web/download.hpp"
#include "web/frame.hpp"

namespace tarvelo::exports {
namespace {

using web::Request;
using web::Response;

constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The page's period when the request names one (from_date / to_date, even
// empty, as on the pages). A malformed date, or a period on a report that
// exists only at the year end, answers 400 rather than a silent year-end file.
std::optional<ExportPeriod> requested_period(const Request& request, const std::string& report_name) {
  const json keys = reports::_date_context(request);
  if (!keys["is_date_filtered"].get<bool>()) return std::nullopt;
  if (!has_period_view(report_name)) {
    throw web::BadRequest("Report '" + report_name +
                          "' is available for the year end only: download it without from_date and to_date");
  }
  ExportPeriod period{keys["from_date"].get<std::string>(), keys["to_date"].get<std::string>(),
                      keys["period_label"].get<std::string>(), std::nullopt, std::nullopt};
  if (report_name == "pl") {
    period.manual_open = web::number_param(request, "manual_open");
    period.manual_close = web::number_param(request, "manual_close");
  }
  return period;
}

void export_report(const Request& request, Response& response) {
  const json user = auth::get_session_user(web::cookie(request, auth::SESSION_COOKIE));
  if (user.is_null()) {
    web::send_json(response, json{{"error", "Authentication required"}}, 401);
    return;
  }
  const std::string report_name = request.matches[1];
  if (!is_report_name(report_name)) {
    const std::string shown = web::is_valid_utf8(report_name) ? report_name : "?";
    web::send_json(response, json{{"error", "Unknown report '" + shown + "'. Available: " + report_name_list()}}, 400);
    return;
  }
  if (!is_available(report_name)) {
    web::send_json(response, json{{"error", "Report '" + report_name + "' is not available yet"}}, 501);
    return;
  }
  const auto companies = auth::get_filtered_companies(user);
  const json company = web::_get_company_or_default(web::company_id_param(request), companies);
  if (company.is_null()) {
    web::send_json(response, json{{"error", "No company found. Sync Tally data first."}}, 404);
    return;
  }
  const auto period = requested_period(request, report_name);
  const bool csv = web::param(request, "format").value_or("") == "csv";

  const int64_t company_id = company["id"].get<int64_t>();
  const std::string company_name = company["name"].get<std::string>();
  std::string body;
  if (csv && report_name == "party_directory") {
    // Written as the rows are read: thousands of parties are never gathered first.
    body = party_directory_csv(company_id, company_name);
  } else {
    const json data = _get_report_data(report_name, company_id, period);
    const std::string comparison = comparison_words(report_name, company_id, period);
    if (csv) {
      body = export_to_csv(report_name, data, company_name, period ? period->label : "", comparison);
    } else {
      const auto lines = heading_lines(report_name, read_heading_facts(company_id, period, comparison));
      body = export_to_excel(report_name, data, company_name, joined_lines(lines), comparison);
    }
  }
  web::send_download(response, std::move(body), csv ? "text/csv" : kXlsxType,
                     download_file_name(company_name, report_name, csv ? "csv" : "xlsx", today()));
}

}  // namespace

void register_routes(web::Router& router) { router.get(R"(/api/export/([^/]+))", export_report); }

}  // namespace tarvelo::exports
