/*
 * Writes each report as a one-sheet xlsx workbook through Sheet. Every writer builds a Sheet with
 * a name and a column count, calls _setup_sheet for the heading and column headers, and writes
 * rows from the row that call returns. It ends with _finalize, whose string it returns. Helpers in
 * the anonymous namespace paint bands, subtotals, grand totals and detail lists in the shared
 * Style constants. statement_rows lays out the rows from statement_rows.hpp for the P&L and
 * balance sheet, and export_to_excel picks a writer by report name.
 */
#include "export/workbooks.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "export/cells.hpp"
#include "export/report_data.hpp"
#include "export/sheet.hpp"
#include "export/statement_rows.hpp"
#include "format/indian.hpp"

namespace tarvelo::exports {
namespace {

// The report's rows themselves (never a copy: a copy of 100,000 ledgers is
// most of a download's memory), or an empty list when the data is not one.
const json& rows_of(const json& data) {
  // A function-local static, so the reference returned for non-array data stays valid after the
  // call returns; a temporary array here would leave it dangling.
  static const json kNone = json::array();
  return data.is_array() ? data : kNone;
}

// Row styles of the layouts.
constexpr Style kNormal{};
constexpr Style kBold{.font = Font::kBold};
constexpr Style kDetailFirst{.font = Font::kNormal, .rule = Rule::kThin};
constexpr Style kBand{.font = Font::kBold, .fill = Fill::kHighlight};
constexpr Style kBandFill{.fill = Fill::kHighlight};
constexpr Style kSubtotal{.font = Font::kBold, .fill = Fill::kTotal, .rule = Rule::kBottom};
constexpr Style kGroupRow{.font = Font::kBold, .fill = Fill::kTotal};
constexpr Style kRightNormal{.cell = Cell::kRight};

// A stored -250 and a stored 250 both show as 250.
double magnitude(const json& record, std::string_view key) { return std::fabs(number_at(record, key)); }

// Paints the whole row with the highlight first so the band runs across every column, then writes
// the bold title in column 1 over it.
void band_row(Sheet& sheet, int row, std::string_view title) {
  sheet.paint_row(row, kBandFill);
  sheet.text(row, 1, title, kBand);
}

// First cell bold, amounts bold, every cell with the medium bottom rule on
// the total fill (or the highlight fill for the P&L totals).
void subtotal_row(Sheet& sheet, int row, std::string_view label, const std::vector<std::optional<double>>& amounts,
                  Fill fill = Fill::kTotal) {
  // One style serves the fill, the label and the amounts so they match. Amounts start in column 2,
  // and an empty optional leaves its cell painted but blank.
  const Style style{.font = Font::kBold, .fill = fill, .rule = Rule::kBottom};
  sheet.paint_row(row, style);
  sheet.text(row, 1, label, style);
  for (size_t i = 0; i < amounts.size(); ++i) {
    if (amounts[i]) sheet.amount(row, static_cast<int>(i) + 2, amounts[i], style);
  }
}

// A grand-total row: all cells on the grand-total fill with `rule`; the label
// in `label_font`, the amounts bold.
void grand_total_row(Sheet& sheet, int row, std::string_view label, Font label_font,
                     const std::vector<double>& amounts, Rule rule) {
  // The row paint carries only fill and rule; each cell written over it adds its font. Unlike
  // subtotal_row, every amount is written, zeros included.
  const Style fill{.fill = Fill::kGrandTotal, .rule = rule};
  sheet.paint_row(row, fill);
  sheet.text(row, 1, label, {.font = label_font, .fill = Fill::kGrandTotal, .rule = rule});
  for (size_t i = 0; i < amounts.size(); ++i) {
    sheet.amount(row, static_cast<int>(i) + 2, amounts[i], {.font = Font::kBold, .fill = Fill::kGrandTotal, .rule = rule});
  }
}

// Name, then the magnitudes of the named balances.
int detail_rows(Sheet& sheet, int row, const json& list, std::initializer_list<const char*> balances,
                const char* indent = "") {
  // Writes one row per item and returns the next free row. Balances go to columns 2, 3, … in the
  // order given, each as a magnitude. An empty list writes nothing and returns `row` unchanged.
  for (const json& item : list) {
    sheet.text(row, 1, indent + text_at(item, "name"), kDetailFirst);
    int column = 2;
    for (const char* key : balances) sheet.amount(row, column++, magnitude(item, key), kNormal);
    ++row;
  }
  return row;
}

}  // namespace

std::string export_dashboard_summary(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  // Every writer begins its data at the row _setup_sheet returns, below the heading and column
  // headers.
  Sheet sheet("Dashboard Summary", 4);
  int row = sheet._setup_sheet(company, "Dashboard Summary", {"Metric", "Current Year", comparison_heading(comparison, "Previous Year"), "Change %"},
                               period);
  struct Metric {
    const char* label;
    const char* current;
    const char* previous;  // nullptr: 0
  };
  static const Metric kMetrics[] = {{"Total Sales", "sales", "sales_prev"},
                                    {"Total Expenses", "expenses", "expenses_prev"},
                                    {"Net Profit", "profit", "profit_prev"},
                                    {"Cash & Bank", "cash_bank", nullptr},
                                    {"Total Receivable", "total_receivable", nullptr},
                                    {"Total Payable", "total_payable", nullptr}};
  for (const Metric& metric : kMetrics) {
    const double curr = number_at(data, metric.current);
    // Metrics without a previous key show 0 in column 3, and their change text is worked out
    // against that 0.
    const double prev = metric.previous ? number_at(data, metric.previous) : 0.0;
    sheet.text(row, 1, metric.label, {.font = Font::kBold, .rule = Rule::kThin});
    sheet.amount(row, 2, curr);
    sheet.amount(row, 3, prev);
    sheet.text(row, 4, change_text(curr, prev), kRightNormal);
    ++row;
  }
  // Each list gets a blank row, then a title merged over columns 1 to 4, then its parties from the
  // next row. detail_rows is given two balances, so it fills columns 2 and 3 only.
  for (const auto& [title, key] : {std::pair{"Top Debtors (Receivable)", "debtors"},
                                   std::pair{"Top Creditors (Payable)", "creditors"}}) {
    ++row;  // blank
    sheet.merge(row, 1, 4, title, kGroupRow);
    row = detail_rows(sheet, row + 1, list_at(data, key), {"closing_balance", "prev_year_balance"});
  }
  return sheet._finalize();
}

namespace {

// Writes statement rows from `row` on; subtotals take `subtotal_fill`, the
// grand total is bold on the grand-total fill between double rules.
void statement_rows(Sheet& sheet, int row, const std::vector<StatementRow>& rows, Fill subtotal_fill,
                    Font grand_total_font) {
  using Kind = StatementRow::Kind;
  // `row` advances once per StatementRow, blank rows included, so the sheet keeps exactly the
  // spacing the row list was built with.
  for (const StatementRow& r : rows) {
    switch (r.kind) {
      case Kind::kBlank: break;
      case Kind::kBand: band_row(sheet, row, r.label); break;
      case Kind::kGroup:
        sheet.text(row, 1, r.label, kGroupRow);
        // Group amounts are written with their stored sign. The ledger lines under them already
        // arrive as magnitudes from pl_rows.
        sheet.amount(row, 2, r.current);
        sheet.amount(row, 3, r.previous);
        break;
      case Kind::kLine:
        sheet.text(row, 1, r.label, kDetailFirst);
        sheet.amount(row, 2, r.current, kNormal);
        sheet.amount(row, 3, r.previous, kNormal);
        break;
      case Kind::kSubtotal: subtotal_row(sheet, row, r.label, {r.current, r.previous}, subtotal_fill); break;
      case Kind::kGrandTotal:
        // grand_total_row takes plain doubles, so a missing amount is written as 0 rather than
        // left blank.
        grand_total_row(sheet, row, r.label, grand_total_font, {r.current.value_or(0), r.previous.value_or(0)},
                        Rule::kDouble);
        break;
    }
    // Only pl_rows sets change text (on groups, gross profit and net profit), so the three-column
    // balance sheet never gets a fourth cell. The change cell copies its row's font, fill and rule
    // so totals look unbroken.
    if (!r.change.empty()) {
      Style style = kRightNormal;
      if (r.kind == Kind::kGrandTotal) {
        style = {.font = Font::kBold, .fill = Fill::kGrandTotal, .rule = Rule::kDouble, .cell = Cell::kRight};
      } else if (r.kind == Kind::kSubtotal) {
        style = {.font = Font::kBold, .fill = subtotal_fill, .rule = Rule::kBottom, .cell = Cell::kRight};
      }
      sheet.text(row, 4, r.change, style);
    }
    ++row;
  }
}

}  // namespace

std::string export_pl(const json& data, std::string_view company, std::string_view period, std::string_view comparison) {
  Sheet sheet("Profit and Loss", 4);
  const int row = sheet._setup_sheet(company, "Profit & Loss Statement", pl_headings(comparison), period);
  // P&L subtotals take the highlight fill and the grand total its own font; the balance sheet
  // below keeps the total fill and a bold grand-total label.
  statement_rows(sheet, row, pl_rows(data), Fill::kHighlight, Font::kGrandTotal);
  return sheet._finalize();
}

std::string export_bs(const json& data, std::string_view company, std::string_view period, std::string_view comparison) {
  Sheet sheet("Balance Sheet", 3);
  const int row = sheet._setup_sheet(company, "Balance Sheet", bs_headings(comparison), period);
  statement_rows(sheet, row, bs_rows(data), Fill::kTotal, Font::kBold);
  return sheet._finalize();
}

std::string export_expenses(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  Sheet sheet("Expense Comparison", 6);
  int row = sheet._setup_sheet(
      company, "Expense Comparison Report",
      {"Ledger Name", "Group", "Current Year (₹)", comparison_heading(comparison, "Previous Year") + " (₹)", "Change (₹)",
       "Change %"}, period);
  // Holds the last group header written. A header goes in whenever primary_group differs from the
  // previous ledger's, so groups A, A, B, A produce three headers: A, B and A again.
  std::optional<std::string> current_group;
  for (const json& ledger : rows_of(data)) {
    const std::string group = text_at(ledger, "primary_group");
    if (!current_group || *current_group != group) {
      sheet.paint_row(row, {.fill = Fill::kTotal});
      sheet.text(row++, 1, group, kGroupRow);
      current_group = group;
    }
    // Both amounts are magnitudes, so the change column measures the change in size: closing -1200
    // and previous -1000 give 1200, 1000 and a change of 200.
    const double curr = magnitude(ledger, "closing_balance"), prev = magnitude(ledger, "prev_year_balance");
    sheet.text(row, 1, text_at(ledger, "name"), kDetailFirst);
    sheet.text(row, 2, text_at(ledger, "parent"));
    sheet.amount(row, 3, curr);
    sheet.amount(row, 4, prev);
    sheet.amount(row, 5, curr - prev);
    sheet.text(row, 6, change_text(curr, prev), {.font = expense_change_font(curr, prev), .cell = Cell::kRight});
    ++row;
  }
  return sheet._finalize();
}

std::string export_outstanding(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  Sheet sheet("Outstanding", 4);
  int row = sheet._setup_sheet(company, "Outstanding Report — Debtors & Creditors",
                               {"Party Name", "Current Balance (₹)", comparison_heading(comparison, "Previous Year") + " (₹)", "Change (₹)"}, period);
  struct Side {
    const char* band;
    const char* list;
    const char* total_label;
    const char* total;
  };
  // Each side writes a band, its parties, a subtotal and a blank row. The subtotal is the data's
  // own total key, not a sum of the rows above it.
  static const Side kSides[] = {{"SUNDRY DEBTORS (Receivable)", "debtors", "Total Receivable", "total_receivable"},
                                {"SUNDRY CREDITORS (Payable)", "creditors", "Total Payable", "total_payable"}};
  for (const Side& side : kSides) {
    band_row(sheet, row++, side.band);
    for (const json& party : list_at(data, side.list)) {
      const double curr = magnitude(party, "closing_balance"), prev = magnitude(party, "prev_year_balance");
      sheet.text(row, 1, text_at(party, "name"), kDetailFirst);
      sheet.amount(row, 2, curr);
      sheet.amount(row, 3, prev);
      sheet.amount(row, 4, curr - prev);
      ++row;
    }
    subtotal_row(sheet, row++, side.total_label, {number_at(data, side.total)});
    ++row;  // blank
  }
  // Uses the two stored totals, for example receivable 800 and payable 300 give 500. Rule::kNone
  // leaves it without the double rule the statements use.
  grand_total_row(sheet, row, "NET POSITION (Receivable - Payable)", Font::kGrandTotal,
                  {number_at(data, "total_receivable") - number_at(data, "total_payable")}, Rule::kNone);
  return sheet._finalize();
}

std::string export_cashbank(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  Sheet sheet("Cash and Bank", 4);
  int row = sheet._setup_sheet(company, "Cash & Bank Position",
                               {"Account Name", "Current Balance (₹)", comparison_heading(comparison, "Previous Year") + " (₹)",
                                "Quarter Balance (₹)"},
                               period);
  // Same shape as the outstanding sides, but detail_rows writes three balances per account into
  // columns 2 to 4. The grand total adds the two stored totals, for example 40 + 160 = 200.
  for (const auto& [band, list, label, total] :
       {std::tuple{"CASH ACCOUNTS", "cash_ledgers", "Total Cash", "total_cash"},
        std::tuple{"BANK ACCOUNTS", "bank_ledgers", "Total Bank", "total_bank"}}) {
    band_row(sheet, row++, band);
    row = detail_rows(sheet, row, list_at(data, list), {"closing_balance", "prev_year_balance", "this_quarter_balance"});
    subtotal_row(sheet, row++, label, {number_at(data, total)});
    ++row;  // blank
  }
  grand_total_row(sheet, row, "TOTAL CASH & BANK", Font::kGrandTotal,
                  {number_at(data, "total_cash") + number_at(data, "total_bank")}, Rule::kNone);
  return sheet._finalize();
}

std::string export_ledgers(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  Sheet sheet("All Ledgers", 6);
  int row = sheet._setup_sheet(company, "All Ledgers",
                               {"Ledger Name", "Parent Group", "Primary Group", "Closing Balance (₹)",
                                comparison_heading(comparison, "Previous Year") + " (₹)", "Opening Balance (₹)"},
                               period);
  // Unlike the other ledger lists, no group headers are inserted and the amounts keep their stored
  // sign.
  for (const json& ledger : rows_of(data)) {
    sheet.text(row, 1, text_at(ledger, "name"), kDetailFirst);
    sheet.text(row, 2, text_at(ledger, "parent"));
    sheet.text(row, 3, text_at(ledger, "primary_group"));
    // The store's sign: a debit balance shows negative.
    sheet.amount(row, 4, number_at(ledger, "closing_balance"));
    sheet.amount(row, 5, number_at(ledger, "prev_year_balance"));
    sheet.amount(row, 6, number_at(ledger, "opening_balance"));
    ++row;
  }
  return sheet._finalize();
}

std::string export_ratios(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  Sheet sheet("Ratio Analysis", 5);
  int row = sheet._setup_sheet(company, "Financial Ratio Analysis",
                               {"Ratio", "Current Year", comparison_heading(comparison, "Previous Year"), "Unit", "Ideal Direction"}, period);
  for (const auto& [key, band] : {std::pair{"profitability", "PROFITABILITY RATIOS"},
                                  std::pair{"liquidity", "LIQUIDITY RATIOS"}, std::pair{"leverage", "LEVERAGE RATIOS"},
                                  std::pair{"activity", "ACTIVITY RATIOS"}}) {
    const json& list = list_at(data, key);
    // A category with no ratios gets neither a band nor its trailing blank row.
    if (list.empty()) continue;
    band_row(sheet, row++, band);
    for (const json& ratio : list) {
      sheet.text(row, 1, text_at(ratio, "name"), kDetailFirst);
      int column = 2;
      for (const char* side : {"curr", "prev"}) {
        // Unchanged, not magnitudes; a null leaves the cell empty.
        if (!(ratio.contains(side) && ratio[side].is_null())) sheet.amount(row, column, number_at(ratio, side));
        ++column;
      }
      sheet.text(row, 4, text_at(ratio, "unit"), {.cell = Cell::kCentre});
      std::string direction = text_at(ratio, "good");
      const std::string benchmark = text_at(ratio, "benchmark");
      // The benchmark is appended only when non-empty, so "Higher" with benchmark "2" becomes
      // "Higher (benchmark: 2)", and with no benchmark stays "Higher".
      if (!benchmark.empty()) direction += " (benchmark: " + benchmark + ")";
      sheet.text(row, 5, direction, {.font = Font::kNote});
      ++row;
    }
    ++row;  // blank
  }
  // The summary section is written only when `summary` is an object with at least one key;
  // otherwise it is left out entirely.
  const json& summary = data.contains("summary") && data["summary"].is_object() ? data["summary"] : json::object();
  if (!summary.empty()) {
    ++row;  // one more blank
    sheet.paint_row(row, {.fill = Fill::kGrandTotal});
    sheet.text(row++, 1, "FINANCIAL SUMMARY", {.font = Font::kBold, .fill = Fill::kGrandTotal});
    struct Line {
      const char* label;
      const char* current;
      const char* previous;  // nullptr: 0
    };
    static const Line kLines[] = {{"Total Sales", "sales", "sales_prev"},
                                  {"Gross Profit", "gross_profit", "gross_profit_prev"},
                                  {"Net Profit", "net_profit", "net_profit_prev"},
                                  {"Total Assets", "total_assets", nullptr},
                                  {"Total Liabilities", "total_liabilities", nullptr},
                                  {"Net Worth", "net_worth", nullptr}};
    for (const Line& line : kLines) {
      sheet.text(row, 1, line.label, kDetailFirst);
      sheet.amount(row, 2, number_at(summary, line.current));
      // Lines without a previous key write 0 in column 3.
      sheet.amount(row, 3, line.previous ? number_at(summary, line.previous) : 0.0);
      ++row;
    }
  }
  return sheet._finalize();
}

std::string export_gst(const json& data, std::string_view company, std::string_view period,
                         std::string_view comparison) {
  Sheet sheet("GST Summary", 4);
  int row = sheet._setup_sheet(
      company, "GST Summary",
      {"Particulars", "Amount (₹)", comparison_heading(comparison, "Previous Year") + " (₹)", "Counted as"}, period);
  sheet.text(row, 1, "Output Tax (Collected)", kBold);
  sheet.amount(row++, 2, number_at(data, "output_tax"));
  sheet.text(row, 1, "Input Tax (Paid)", kBold);
  sheet.amount(row++, 2, number_at(data, "input_tax"));
  // Net payable is read from the data's own key, not worked out here as output less input tax.
  grand_total_row(sheet, row++, "Net GST Payable / (Receivable)", Font::kGrandTotal, {number_at(data, "net_payable")},
                  Rule::kDouble);
  // The pre-increment leaves one blank row after the grand total. The band takes the next row, and
  // the ledger details start on the row after it.
  band_row(sheet, ++row, "TAX LEDGER DETAILS");
  ++row;
  for (const json& ledger : list_at(data, "tax_ledgers")) {
    sheet.text(row, 1, text_at(ledger, "name"), kDetailFirst);
    // Tax ledger balances keep their stored sign, unlike the magnitude-based lists.
    sheet.amount(row, 2, number_at(ledger, "closing_balance"));
    sheet.amount(row, 3, number_at(ledger, "prev_year_balance"));
    sheet.text(row, 4, text_at(ledger, "counted_as"));
    ++row;
  }
  return sheet._finalize();
}

std::string export_party_directory(const json& data, std::string_view company, std::string_view period,
                                   std::string_view /*comparison: none*/) {
  Sheet sheet("Party Directory", 15);
  int row = sheet._setup_sheet(company, "Party Directory",
                               {"Party Name", "Group", "GSTIN", "PAN", "State", "Address", "Phone", "Email",
                                "GST Registration Type", "Bank Name", "Account Number", "IFSC Code", "Credit Period",
                                "Credit Limit (Rs)", "Balance (Rs)"},
                               period);
  // Thirteen text fields fill columns 1 to 13 in key order. Credit limit and balance follow as
  // amounts in columns 14 and 15, matching the fifteen headers.
  for (const json& party : rows_of(data)) {
    int column = 1;
    for (const char* key : {"ledger_name", "primary_group", "gstin", "pan", "state_name", "address", "phone", "email",
                            "gst_registration_type", "bank_name", "bank_account_number", "ifsc_code",
                            "credit_period"}) {
      sheet.text(row, column, text_at(party, key), column == 1 ? kDetailFirst : kNormal);
      ++column;
    }
    sheet.amount(row, 14, number_at(party, "credit_limit"));
    sheet.amount(row, 15, number_at(party, "balance"));
    ++row;
  }
  return sheet._finalize();
}

Font expense_change_font(double current, double previous) {
  // A previous of 0 gives 0 before pct_change is called, so a new expense shows in the normal
  // font. Both tests are strict, so exactly 50 or exactly -20 also stays normal.
  const double pct = previous == 0 ? 0 : format::pct_change(current, previous);
  return pct > 50 ? Font::kRed : (pct < -20 ? Font::kGreen : Font::kNormal);
}

std::string export_to_excel(std::string_view report_name, const json& data, std::string_view company_name,
                            std::string_view period_label, std::string_view comparison) {
  using Writer = std::string (*)(const json&, std::string_view, std::string_view, std::string_view);
  // A linear scan of ten name and writer pairs. Names compare as whole, case-sensitive strings,
  // and the first match writes the workbook.
  static const std::pair<std::string_view, Writer> kExporters[] = {
      {"dashboard_summary", export_dashboard_summary}, {"pl", export_pl},
      {"bs", export_bs},                               {"expenses", export_expenses},
      {"outstanding", export_outstanding},             {"cashbank", export_cashbank},
      {"ledgers", export_ledgers},                     {"ratios", export_ratios},
      {"gst", export_gst},                             {"party_directory", export_party_directory}};
  for (const auto& [name, writer] : kExporters) {
    if (name == report_name) return writer(data, company_name, period_label, comparison);
  }
  // Reached only when no name matched; the message appends report_name_list to the requested name.
  throw std::invalid_argument("Unknown report: " + std::string(report_name) + ". Available: " + report_name_list());
}

}  // namespace tarvelo::exports
