#pragma once
// Ledgers and drill-downs: the ledger list, one ledger's detail with its
// voucher lines, and one group with its ledgers and sub-groups.
//
// Amounts are signed as stored (negative debit, positive credit). Every
// period is inclusive at both ends, dates "YYYY-MM-DD". Each function opens
// its own store connection; a store failure throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// Rows `name`, `parent`, `primary_group`, `closing_balance`,
// `prev_year_balance`, `opening_balance`, ordered by |closing balance|
// descending. With a search text: every ledger whose name, parent or stored
// group contains it, case-insensitively (letters of any script), "%" and "_"
// acting as wildcards for any run of characters and any one character; zero
// balances included. Without one: every ledger whose closing balance or
// previous-year column is not 0.
std::vector<json> get_ledger_list(int64_t company_id, const std::string& search);

// True when `text` contains `search` as the ledger search understands it.
bool ledger_search_matches(std::string_view text, std::string_view search);

// One ledger's balances, its lines and their monthly totals.
struct LedgerDetail {
  // Snapshot: `name`, `parent`, `primary_group`, `closing_balance`,
  // `prev_year_balance`, `opening_balance`; period: the whole stored row.
  // Null when the company has no ledger of that exact name.
  json info;
  // `date`, `voucher_type`, `voucher_number`, `amount`, newest first (by date,
  // then the line stored last first).
  std::vector<json> vouchers;
  // `month` ("YYYY-MM"), `debit` (sum of |negative lines|), `credit` (sum of
  // positive lines), `net` (sum of all), oldest month first.
  std::vector<json> monthly_summary;
};

LedgerDetail get_ledger_detail(int64_t company_id, const std::string& ledger_name);
// The same over the lines dated within [from_date, to_date].
LedgerDetail get_ledger_detail_for_period(int64_t company_id, const std::string& ledger_name,
                                          const std::string& from_date, const std::string& to_date);

// {"group", "ledgers", "sub_groups"}. `group` is the stored groups_tally row
// (every column) or {name, closing_balance 0, prev_year_balance 0}; `ledgers`
// those whose parent or stored group is the name and whose closing balance or
// previous-year column is not 0 (with name, parent, primary_group,
// closing_balance, prev_year_balance, this_quarter_balance,
// prev_quarter_balance, opening_balance), by |closing balance| descending;
// `sub_groups` the stored groups whose parent is the name with a non-zero
// figure ({name, closing_balance, prev_year_balance}), in storage order.
json get_group_drilldown(int64_t company_id, const std::string& group_name);

// Over a period: each ledger's `closing_balance` is the signed sum of its
// lines in the period and `prev_year_balance` the sum over the same dates a
// year earlier (ledgers where both are 0 are left out), ordered by |period
// sum| descending. Sub-groups keep their stored year figures. Without a stored
// group row, `group` sums the listed ledgers' absolute figures.
json get_group_drilldown_for_period(int64_t company_id, const std::string& group_name, const std::string& from_date,
                                    const std::string& to_date);

}  // namespace tarvelo::reports
