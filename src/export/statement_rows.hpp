#pragma once
// The rows of the profit and loss and balance sheet downloads, worked out
// once so that the workbook and the CSV file carry the same rows, figure for
// figure: the workbook styles each row by its kind, the CSV writes its label,
// amounts and change text as fields.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::exports {

using json = nlohmann::ordered_json;

struct StatementRow {
  enum class Kind {
    kBlank,       // an empty row
    kBand,        // a section title ("INCOME")
    kGroup,       // a group with its figures
    kLine,        // a ledger under its group, or an item of a side
    kSubtotal,    // a section's total
    kGrandTotal,  // the statement's result
  };
  Kind kind = Kind::kBlank;
  std::string label;
  std::optional<double> current;
  std::optional<double> previous;
  std::string change;  // "" when the row shows none
};

// The column headings of the two statements; `comparison` says what the
// comparison column holds ("" gives "Previous Year").
std::vector<std::string> pl_headings(std::string_view comparison);
std::vector<std::string> bs_headings(std::string_view comparison);

// Income groups each followed by their ledgers (magnitudes), TOTAL INCOME,
// the expense groups likewise, TOTAL EXPENSES; when any stock figure of
// `trading` is not 0, Opening Stock and Closing Stock; then GROSS PROFIT /
// (LOSS) and NET PROFIT / (LOSS), the statement's own figures (pnl.gp_*,
// pnl.np_*) when stock moves, else income less expenses for the net and the
// trading account's gross profit.
std::vector<StatementRow> pl_rows(const json& data);

// Capital & Reserves, Liabilities and Assets, each a band, its items
// side-signed (capital and liabilities as stored, assets negated) and its
// total; TOTAL LIABILITIES after the first two and TOTAL ASSETS at the end.
std::vector<StatementRow> bs_rows(const json& data);

}  // namespace tarvelo::exports
