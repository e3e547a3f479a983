#pragma once
// The ask page's view of a preset answer: the list of the 25 questions and
// the answer as a table of typed cells, with the computed columns filled in
// (change %, ratio and growth from the two years' magnitudes, the 90+ days
// amount from the outstanding ageing).
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::query {

using json = nlohmann::ordered_json;

// [{id, title, href, active}] for every preset, href "/ask?q={id}&company_id={company}".
json preset_links(int64_t company_id, const std::string& active_q);

// {"headings": [{text, num}], "rows": [{"cells": [cell]}]} where a cell is
// {"value", "num", and one of "kind_text", "kind_balance" (signed, Dr/Cr),
// "kind_amount" (a magnitude)}. `days_90_plus` maps a debtor's name to its
// 90+ days amount in the ageing (used by overdue_debtors only).
json ask_table(const std::string& question_id, const json& results, const json& days_90_plus);

// Name -> days_90_plus of the company's debtors in the outstanding ageing.
json debtor_days_90_plus(int64_t company_id);

}  // namespace tarvelo::query
