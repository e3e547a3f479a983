#pragma once
// CMA data (credit monitoring arrangement) for a bank loan proposal: operating
// statement, balance-sheet analysis, working-capital assessment and lending
// ratios, from the year-end snapshot of one company.
//
// Three columns: the previous year, the synced year, and a projection for the
// next year at the growth rate of the company's profile (15 % when none is
// set). Each projected row is scaled on its own, so projected rows need not
// add up. Amounts are not rounded; ratios are rounded as stated per ratio.
#include <cstdint>

#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// {"company_name", "profile", "operating_statement",
// "balance_sheet_sources", "balance_sheet_application", "working_capital",
// "ratios", "growth_pct"}. A company with no stored groups gives zeros; an
// unknown company gives an empty name and an empty profile. Opens its own
// store connection; a store failure throws.
json get_cma_data(int64_t company_id);

}  // namespace tarvelo::reports
