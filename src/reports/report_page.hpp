#pragma once
// The first steps every report page shares: the sign-in guard, the visible
// companies, the selected company and the reporting period.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/ledger_sums.hpp"
#include "web/http.hpp"

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

struct ReportPage {
  json user;
  std::vector<json> companies;
  json company;  // null when the user sees no company
  json period;   // the seven period keys
  // The comparison dates exactly as the visitor typed them (empty when not
  // given): the period form shows these, never the computed fallback, so a
  // new period is not compared with the old one's dates by accident.
  json comparison_inputs;
  // Every block of the page shares one read of each period's ledger sums.
  std::shared_ptr<SharedLedgerSums> shared_sums = std::make_shared<SharedLedgerSums>();
  bool has_company() const { return !company.is_null(); }
  int64_t company_id() const { return company["id"].get<int64_t>(); }
  bool date_filtered() const { return period["is_date_filtered"].get<bool>(); }
  std::string from_date() const { return period["from_date"].get<std::string>(); }
  std::string to_date() const { return period["to_date"].get<std::string>(); }
};

// Nothing when the visitor was sent to sign in (the redirect is written).
// A period date that is not YYYY-MM-DD, or a period that ends before it
// starts, throws web::BadRequest (400); a
// company_id that is not a whole number throws web::ParamError (422).
std::optional<ReportPage> open_report_page(const web::Request& request, web::Response& response);

// The span findings worked out on the synced year cover ("FY 2026-27 to
// date"), for their heading on a page showing a chosen period; null when the
// page shows the year itself or has no company, and the heading says
// "Findings" alone.
json year_findings_span(const ReportPage& page);

}  // namespace tarvelo::reports
