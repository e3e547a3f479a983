#pragma once
// The 25 preset questions of the ask page: each a fixed store query over one
// company with a fixed title and column headings.
//
// Amount fields carry balances signed as stored (negative = debit) unless a
// question says it returns magnitudes (amt, total, net_balance, the quarter
// balances, and closing_balance of negative_ledgers).
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::query {

using json = nlohmann::ordered_json;

// The question ids in the order the ask page lists them.
const std::vector<std::string>& preset_ids();

// The title a question is listed under ("This quarter vs previous quarter"
// for the quarter comparison, whose answer's title names the dates); empty
// for an unknown id.
std::string preset_title(const std::string& question_id);

// {"title", "columns", "rows"}: the rows' fields in column order (the page
// computes the change, ratio, growth and 90+ columns that rows do not carry).
// An unknown id gives an empty title, no columns and no rows.
json get_ask_results(int64_t company_id, const std::string& question_id);

}  // namespace tarvelo::query
