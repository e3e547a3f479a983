/*
 * Turns a preset question's result set into the ask page's question links and answer table.
 * ask_table walks each result row's fields in their stored order and types each one through
 * cell_of as text, a signed balance or a magnitude. It then appends the question's computed column
 * from computed_cell and trims the row to the number of columns. Each heading's "num" flag is
 * copied from the first row's cell in the same position. For overdue_debtors, the name map from
 * debtor_days_90_plus must be built first and passed in; other questions may pass any object.
 */
#include "query/ask_page.hpp"

#include <cmath>
#include <set>

#include <fmt/format.h>

#include "format/indian.hpp"
#include "query/presets.hpp"
#include "reports/outstanding.hpp"

namespace tarvelo::query {
namespace {

// Fields that hold an amount signed as stored (shown with Dr / Cr).
const std::set<std::string> kSignedFields = {"closing_balance", "prev_year_balance", "amount"};
// Fields that hold a magnitude.
const std::set<std::string> kMagnitudeFields = {"amt", "total", "net_balance", "this_quarter_balance",
                                                "prev_quarter_balance"};

// Anything that is not a JSON number, including null and strings, reads as 0, so a missing balance
// gives a 0 amount cell instead of throwing.
double number(const json& value) { return value.is_number() ? value.get<double>() : 0.0; }

json text_cell(const json& value) {
  // Null becomes an empty string so the cell always has something to print; any other value keeps
  // its JSON type.
  return json{{"value", value.is_null() ? json("") : value}, {"num", false}, {"kind_text", true}};
}

json amount_cell(double value, bool is_signed) {
  // Exactly one kind key is present and set to true, which is how the page tells a signed Dr/Cr
  // balance from a plain magnitude.
  return json{{"value", value}, {"num", true}, {is_signed ? "kind_balance" : "kind_amount", true}};
}

json cell_of(const std::string& question_id, const std::string& field, const json& value) {
  // The value is kept as given but flagged numeric, so its heading is numeric while the cell is
  // still shown as text.
  if (field == "change_pct") return json{{"value", value}, {"num", true}, {"kind_text", true}};
  // Wrong-side balances are listed by their size; the expected side is a column of its own.
  if (field == "closing_balance" && question_id == "negative_ledgers") return amount_cell(number(value), false);
  // Order matters: the negative_ledgers check above runs first, because this lookup would
  // otherwise claim closing_balance as a signed amount.
  if (kSignedFields.count(field)) return amount_cell(number(value), true);
  if (kMagnitudeFields.count(field)) return amount_cell(number(value), false);
  return text_cell(value);
}

// Computed values arrive as finished strings but are flagged numeric, so their column heading
// reads as numeric.
json computed_text(const std::string& text) { return json{{"value", text}, {"num", true}, {"kind_text", true}}; }

// The computed column of a row, for the questions that have one.
std::optional<json> computed_cell(const std::string& question_id, const json& row, const json& days_90_plus) {
  // Both years are taken as magnitudes, so a debit of 5000 and a credit of 5000 compare equal; a
  // missing field reads as 0.
  const double current = std::fabs(number(row.value("closing_balance", json(0))));
  const double previous = std::fabs(number(row.value("prev_year_balance", json(0))));
  if (question_id == "top_expenses" || question_id == "high_growth") {
    // With no previous-year figure there is no change to compute, so a dash is shown instead of
    // dividing by zero.
    if (previous == 0) return computed_text("—");
    // The sign is always printed and one decimal kept, so a fall shows with "-" and a rise with
    // "+".
    return computed_text(fmt::format("{:+.1f}%", format::pct_change(current, previous)));
  }
  if (question_id == "low_expenses") {
    if (previous == 0) return computed_text("—");
    // For example, 3000 this year against 4000 last year gives "0.75".
    return computed_text(fmt::format("{:.2f}", current / previous));
  }
  if (question_id == "overdue_debtors") {
    const std::string name = row.value("name", "");
    // A debtor missing from the ageing map gets 0, so every overdue_debtors row still gets its
    // extra cell.
    const double overdue = days_90_plus.contains(name) ? number(days_90_plus[name]) : 0.0;
    return amount_cell(overdue, false);
  }
  // Questions without a computed column add nothing here.
  return std::nullopt;
}

}  // namespace

json preset_links(int64_t company_id, const std::string& active_q) {
  json links = json::array();
  // Each link's active flag is set only for the id equal to active_q, so an empty or unknown
  // active_q marks none.
  for (const auto& id : preset_ids()) {
    links.push_back(json{{"id", id},
                         {"title", preset_title(id)},
                         {"href", "/ask?q=" + id + "&company_id=" + std::to_string(company_id)},
                         {"active", id == active_q}});
  }
  return links;
}

json ask_table(const std::string& question_id, const json& results, const json& days_90_plus) {
  json headings = json::array();
  const json& columns = results["columns"];
  json rows = json::array();
  for (const json& row : results["rows"]) {
    json cells = json::array();
    // With ordered_json the fields come in insertion order, so cells line up with the columns only
    // if the query returns its fields in the columns' order.
    for (const auto& [field, value] : row.items()) {
      if (question_id == "overdue_debtors" && field == "note") continue;  // the page fills the 90+ column instead
      cells.push_back(cell_of(question_id, field, value));
    }
    // The computed cell always goes after the row's own fields.
    if (auto computed = computed_cell(question_id, row, days_90_plus)) cells.push_back(*computed);
    while (cells.size() > columns.size()) cells.erase(cells.end() - 1);
    rows.push_back(json{{"cells", cells}});
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    bool numeric = false;
    // With no rows every heading is non-numeric, and so is any heading past the end of the first
    // row's cells.
    if (!rows.empty() && i < rows[0]["cells"].size()) numeric = rows[0]["cells"][i]["num"].get<bool>();
    headings.push_back(json{{"text", columns[i]}, {"num", numeric}});
  }
  return json{{"headings", headings}, {"rows", rows}};
}

json debtor_days_90_plus(int64_t company_id) {
  json map = json::object();
  // The ageing is fetched once for the whole company rather than once per row.
  const json aging = reports::get_outstanding_with_aging(company_id);
  for (const json& debtor : aging["debtors"]) {
    // Debtors without a string name are skipped, and a later debtor with the same name overwrites
    // an earlier one.
    if (debtor.contains("name") && debtor["name"].is_string()) {
      map[debtor["name"].get<std::string>()] = debtor.value("days_90_plus", json(0.0));
    }
  }
  return map;
}

}  // namespace tarvelo::query
