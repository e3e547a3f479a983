/*
 * Gathers the state every report page starts from into a ReportPage: the sign-in guard, the
 * visible companies, the selected company, the period keys and the raw comparison dates. It also
 * works out the findings-span heading from the synced year.
 */
#include "reports/report_page.hpp"

#include "auth/auth.hpp"
#include "reports/periods.hpp"
#include "reports/synced_year.hpp"
#include "web/frame.hpp"

namespace tarvelo::reports {

std::optional<ReportPage> open_report_page(const web::Request& request, web::Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return std::nullopt;
  ReportPage page;
  page.companies = auth::get_filtered_companies(user);
  page.company = web::_get_company_or_default(web::company_id_param(request), page.companies);
  page.period = _date_context(request);
  page.comparison_inputs = json{{"cmp_from_date", web::param(request, "cmp_from_date").value_or("")},
                                {"cmp_to_date", web::param(request, "cmp_to_date").value_or("")}};
  page.user = std::move(user);
  return page;
}

json year_findings_span(const ReportPage& page) {
  // has_company is tested first so that company_id() never reads an id from a null company.
  if (!page.has_company() || !page.date_filtered()) return nullptr;
  const auto span = synced_year_span(page.company_id());
  return span ? json(*span) : json(nullptr);
}

}  // namespace tarvelo::reports
