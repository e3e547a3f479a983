#pragma once
// How report downloads are named and how the report pages link to them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/local_time.hpp"

namespace tarvelo::exports {

using json = nlohmann::ordered_json;

// The company name with every blank made "_" and every "/" made "-", cut to
// its first 30 characters, then "_{report}_{YYYYMMDD}.{extension}":
// "A/B Traders Pvt Ltd", pl, 5 April 2026 -> "A-B_Traders_Pvt_Ltd_pl_20260405.xlsx".
// The name is UTF-8 and may hold any character; web::attachment_disposition
// makes it safe for the header.
std::string download_file_name(std::string_view company_name, std::string_view report_name,
                               std::string_view extension, const Date& day);

// The page links of a report: {"xlsx": url, "csv": url, "year_end": bool}.
// The links carry the company and, when the page shows a chosen period
// (`period` holds the page's period keys) and the report has a period view,
// from_date, to_date and the `extra` parameters (pl's manual stock). On a
// report without a period view the links stay year-end and "year_end" says so
// while the page shows a period.
json download_links(std::string_view report_name, int64_t company_id, const json& period,
                    const std::vector<std::pair<std::string, std::string>>& extra = {});

}  // namespace tarvelo::exports
