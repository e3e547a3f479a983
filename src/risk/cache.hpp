#pragma once
// The cached risk summary behind the dashboard banner: one `risk_results` row
// per company, at most an hour old.
//
// `computed_at` of the row is the UTC time of the write in the store's
// "YYYY-MM-DD HH:MM:SS" form, taken from the project clock. Nothing but age
// invalidates the row: a sync within the hour shows on the banner only once
// the hour has passed (the risk report page always computes afresh).
#include <cstdint>

#include "risk/engine.hpp"

namespace tarvelo::risk {

// The company's cached result when its row was written less than an hour ago
// (and holds readable JSON); otherwise compute_money_at_risk, stored as the
// company's row in one statement. A failed write is logged and leaves the old
// row as it was; the fresh result is still returned. A failed computation
// throws.
json get_risk_summary(int64_t company_id);

}  // namespace tarvelo::risk
