#pragma once
// Clients overview: one row per company with its year-end figures side by
// side, so that a firm sees all its clients at once.
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// Rows `id`, `name`, `sales`, `gross_profit`, `gross_profit_pct`,
// `net_profit`, `net_profit_pct`, `receivables`, `payables`, `cash_bank`,
// `closing_stock`, `last_synced_at`, `health` ("bad" for a loss; "warn"
// without sales or with a net margin below 3 %; else "good"), ordered by
// company name. `company_ids` names the companies to show (those that exist);
// nothing means every active company but the demo. The whole list costs three queries
// however many companies there are. Opens its own store connection; a store
// failure throws.
std::vector<json> get_clients_overview(const std::optional<std::vector<int64_t>>& company_ids);

}  // namespace tarvelo::reports
