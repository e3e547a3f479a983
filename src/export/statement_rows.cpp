/*
 * Turns report JSON into ordered StatementRow lists for the profit and loss and the balance sheet;
 * the vector order is the display order. pl_rows runs income and then expenses through pl_section.
 * bs_rows runs the three balance-sheet sides through bs_section. Both section helpers append to
 * the caller's vector and return Totals, which the caller turns into subtotal rows and the
 * statement's result.
 */
#include "export/statement_rows.hpp"

#include <cmath>

#include "export/cells.hpp"

namespace tarvelo::exports {
namespace {

using Kind = StatementRow::Kind;

// Running sums of one section's current and previous columns, returned so the caller can write
// subtotals and the net without going over the JSON again.
struct Totals {
  double current = 0;
  double previous = 0;
};

// Amounts default to empty and change to "", so bands and blanks carry only a label and a kind.
void push(std::vector<StatementRow>& rows, Kind kind, std::string label, std::optional<double> current = std::nullopt,
          std::optional<double> previous = std::nullopt, std::string change = "") {
  rows.push_back(StatementRow{kind, std::move(label), current, previous, std::move(change)});
}

// Group rows carry the group's signed figures and change text. Ledger rows below them are indented
// two spaces, shown as magnitudes and get no change text. Totals add the group figures, never the
// ledgers.
Totals pl_section(std::vector<StatementRow>& rows, const json& groups) {
  Totals totals;
  for (const json& group : groups) {
    const double closing = number_at(group, "closing"), prev_year = number_at(group, "prev_year");
    totals.current += closing;
    totals.previous += prev_year;
    push(rows, Kind::kGroup, text_at(group, "group"), closing, prev_year, change_text(closing, prev_year));
    for (const json& ledger : list_at(group, "ledgers")) {
      push(rows, Kind::kLine, "  " + text_at(ledger, "name"), std::fabs(number_at(ledger, "closing_balance")),
           std::fabs(number_at(ledger, "prev_year_balance")));
    }
  }
  return totals;
}

// `sign` multiplies each item before it is shown and summed: with -1, an asset stored as -500
// shows 500 and adds 500 to the total.
Totals bs_section(std::vector<StatementRow>& rows, const std::string& title, const json& items, double sign) {
  push(rows, Kind::kBand, title);
  Totals totals;
  for (const json& item : items) {
    const double closing = sign * number_at(item, "closing"), prev_year = sign * number_at(item, "prev_year");
    totals.current += closing;
    totals.previous += prev_year;
    push(rows, Kind::kLine, "  " + text_at(item, "group"), closing, prev_year);
  }
  push(rows, Kind::kSubtotal, "Total " + title, totals.current, totals.previous);
  push(rows, Kind::kBlank, "");
  return totals;
}

}  // namespace

std::vector<std::string> pl_headings(std::string_view comparison) {
  return {"Particulars", "Current Year (₹)", comparison_heading(comparison, "Previous Year") + " (₹)", "Change %"};
}

std::vector<std::string> bs_headings(std::string_view comparison) {
  return {"Particulars", "Current Year (₹)", comparison_heading(comparison, "Previous Year") + " (₹)"};
}

// The net starts as income less expenses, for example 1000 − 700 = 300.
std::vector<StatementRow> pl_rows(const json& data) {
  std::vector<StatementRow> rows;
  push(rows, Kind::kBand, "INCOME");
  const Totals income = pl_section(rows, list_at(data, "income"));
  push(rows, Kind::kSubtotal, "TOTAL INCOME", income.current, income.previous);
  push(rows, Kind::kBlank, "");
  push(rows, Kind::kBand, "EXPENSES");
  const Totals expenses = pl_section(rows, list_at(data, "expenses"));
  push(rows, Kind::kSubtotal, "TOTAL EXPENSES", expenses.current, expenses.previous);

  // The groups leave stock out; when stock moves, show it and take the
  // statement's own net profit so the rows agree with the page.
  double net_current = income.current - expenses.current, net_previous = income.previous - expenses.previous;
  // A missing trading or pnl object falls back to an empty object, so the lookups below find no
  // keys.
  const json& trading = data.contains("trading") ? data["trading"] : json::object();
  const json& pnl = data.contains("pnl") ? data["pnl"] : json::object();
  const double stock[] = {number_at(trading, "opening_stock_curr"), number_at(trading, "opening_stock_prev"),
                          number_at(trading, "closing_stock_curr"), number_at(trading, "closing_stock_prev")};
  // Any one nonzero stock figure, current or previous, adds the two stock rows and replaces both
  // nets with pnl's np figures; with all four at 0, the nets stay income less expenses.
  if (stock[0] != 0 || stock[1] != 0 || stock[2] != 0 || stock[3] != 0) {
    push(rows, Kind::kBlank, "");
    push(rows, Kind::kLine, "Opening Stock", stock[0], stock[1]);
    push(rows, Kind::kLine, "Closing Stock", stock[2], stock[3]);
    net_current = number_at(pnl, "np_curr");
    net_previous = number_at(pnl, "np_prev");
  }
  push(rows, Kind::kBlank, "");
  // Gross profit is always read from pnl, whether or not stock moved.
  const double gross_current = number_at(pnl, "gp_curr"), gross_previous = number_at(pnl, "gp_prev");
  push(rows, Kind::kSubtotal, "GROSS PROFIT / (LOSS)", gross_current, gross_previous,
       change_text(gross_current, gross_previous));
  push(rows, Kind::kGrandTotal, "NET PROFIT / (LOSS)", net_current, net_previous, change_text(net_current, net_previous));
  return rows;
}

std::vector<StatementRow> bs_rows(const json& data) {
  std::vector<StatementRow> rows;
  const Totals capital = bs_section(rows, "Capital & Reserves", list_at(data, "capital"), 1);
  const Totals liabilities = bs_section(rows, "Liabilities", list_at(data, "liabilities"), 1);
  // Adds the two section totals as returned. bs_section already ended the Liabilities section with
  // a blank row, so this total sits between two blank rows.
  push(rows, Kind::kGrandTotal, "TOTAL LIABILITIES", capital.current + liabilities.current,
       capital.previous + liabilities.previous);
  push(rows, Kind::kBlank, "");
  const Totals assets = bs_section(rows, "Assets", list_at(data, "assets"), -1);
  push(rows, Kind::kGrandTotal, "TOTAL ASSETS", assets.current, assets.previous);
  return rows;
}

}  // namespace tarvelo::exports
