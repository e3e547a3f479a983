/*
 * Builds download file names and the xlsx/csv links of report pages. A file name joins the
 * cleaned, shortened company name, the report name and a YYYYMMDD date. Links carry the page's
 * dates and extra parameters only when the page is date-filtered and the report has a period view.
 */
#include "export/downloads.hpp"

#include <fmt/format.h>

#include "export/cells.hpp"
#include "export/report_data.hpp"
#include "web/http.hpp"

namespace tarvelo::exports {

std::string download_file_name(std::string_view company_name, std::string_view report_name,
                               std::string_view extension, const Date& day) {
  std::string safe(company_name);
  for (char& c : safe) {
    // A space becomes "_" and "/" becomes "-", so "My Co/Ltd" gives "My_Co-Ltd".
    if (c == ' ') c = '_';
    if (c == '/') c = '-';
  }
  // The company part is cut to 30 characters after replacing, e.g. "My_Co-Ltd_pl_YYYYMMDD.csv".
  return fmt::format("{}_{}_{:04d}{:02d}{:02d}.{}", first_characters(safe, 30), report_name, day.year, day.month,
                     day.day, extension);
}

json download_links(std::string_view report_name, int64_t company_id, const json& period,
                    const std::vector<std::pair<std::string, std::string>>& extra) {
  const bool page_has_period = period.value("is_date_filtered", false);
  const bool follows_period = page_has_period && has_period_view(report_name);
  std::string query = "company_id=" + std::to_string(company_id);
  if (follows_period) {
    query += "&from_date=" + web::url_encode(period.value("from_date", "")) +
             "&to_date=" + web::url_encode(period.value("to_date", ""));
    // Extra parameters are added only together with the dates.
    for (const auto& [name, value] : extra) query += "&" + web::url_encode(name) + "=" + web::url_encode(value);
  }
  const std::string base = "/api/export/" + std::string(report_name) + "?" + query;
  // year_end is true exactly when the page has a period but this report cannot follow it, so its
  // links carry no dates.
  return json{{"xlsx", base}, {"csv", base + "&format=csv"}, {"year_end", page_has_period && !follows_period}};
}

}  // namespace tarvelo::exports
