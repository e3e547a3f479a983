/*
 * Builds the GST summary record in one of two ways: from stored closing and previous-year
 * balances, or from voucher lines summed over a date range and the same range a year earlier. Both
 * paths gather TaxRow values and pass them to summarise. summarise orders the rows, puts each on
 * the output side, the input side or neither through summary_side, and adds up the totals.
 * summary_side and side_label are also used by the routes, which label the same rows for display.
 */
#include "gst/summary.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "gst/tax_ledgers.hpp"
#include "reports/figures.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

using reports::contains_lower;

// One tax ledger as summarise needs it: closing is the amount that counts toward the totals, while
// prev_year is only listed.
struct TaxRow {
  std::string name;
  double closing = 0;
  double prev_year = 0;
};

json summarise(std::vector<TaxRow> rows) {
  // Largest absolute balance comes first, with ties broken by name; for example, a balance of -500
  // sorts ahead of 300.
  std::stable_sort(rows.begin(), rows.end(), [](const TaxRow& a, const TaxRow& b) {
    const double x = std::abs(a.closing), y = std::abs(b.closing);
    return x != y ? x > y : a.name < b.name;
  });
  double output = 0, input = 0;
  json ledgers = json::array();
  for (const TaxRow& row : rows) {
    switch (summary_side(row.name, row.closing)) {
      case SummarySide::kOutput: output += row.closing; break;
      // Debits are stored as negative, so negating turns an input ledger at -1200 into a credit of
      // 1200.
      case SummarySide::kInput: input += -row.closing; break;
      case SummarySide::kNotCounted:
      case SummarySide::kNotGst: break;
    }
    ledgers.push_back(json{{"name", row.name},
                           {"closing_balance", row.closing},
                           {"prev_year_balance", row.prev_year},
                           {"counted_as", side_label(summary_side(row.name, row.closing))}});
  }
  json summary = json::object();
  summary["output_tax"] = output;
  summary["input_tax"] = input;
  summary["net_payable"] = output - input;
  summary["tax_ledgers"] = std::move(ledgers);
  return summary;
}

// Net of each tax ledger's lines in the range, by ledger name. The join starts
// from the company's tax ledgers and seeks each one's lines through the
// (company, ledger, date, amount) index (CROSS JOIN keeps that order: read
// from the dates first, a quarter would be every line of the quarter).
std::map<std::string, double> period_nets(SQLite::Database& db, int64_t company_id, const std::string& from,
                                          const std::string& to) {
  // This is an inner join, so a ledger with no lines in the range forms no group and is missing
  // from the returned map.
  SQLite::Statement statement(db,
      "SELECT l.name, SUM(v.amount) FROM ledgers l "
      "CROSS JOIN voucher_ledger_entries v ON v.company_id = l.company_id AND v.ledger_name = l.name "
      "AND v.date BETWEEN ? AND ? WHERE l.company_id = ? AND lower(l.primary_group) LIKE ? "
      "GROUP BY l.name");
  statement.bind(1, from);
  statement.bind(2, to);
  statement.bind(3, company_id);
  statement.bind(4, kTaxGroupPattern);
  std::map<std::string, double> nets;
  while (statement.executeStep()) nets[statement.getColumn(0).getString()] = statement.getColumn(1).getDouble();
  return nets;
}

}  // namespace

const char* side_label(SummarySide side) {
  switch (side) {
    case SummarySide::kOutput: return "Output tax";
    case SummarySide::kInput: return "Input credit";
    case SummarySide::kNotGst: return "Not GST";
    case SummarySide::kNotCounted: break;
  }
  return "Not counted";
}

SummarySide summary_side(std::string_view ledger_name, double balance) {
  // The non-GST test runs first, so "TDS Payable" never reaches the "payable" rule below.
  if (!is_gst_ledger(ledger_name)) return SummarySide::kNotGst;
  const std::string name = reports::lower_ascii(ledger_name);
  auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
  if (has("output") || has("payable")) return SummarySide::kOutput;
  if (has("input") || has("credit") || has("receivable")) return SummarySide::kInput;
  // A bare tax-head name takes its side from the sign of its balance; for example, "CGST" at 400
  // is output tax, while at -400 it is an input credit of 400, and 0 goes to input.
  if (has("cgst") || has("sgst") || has("igst")) return balance > 0 ? SummarySide::kOutput : SummarySide::kInput;
  return SummarySide::kNotCounted;
}

json get_gst_summary(int64_t company_id) {
  auto db = store::get_db();
  // COALESCE turns missing balances into 0, so summarise never sees null.
  SQLite::Statement statement(db,
      "SELECT name, COALESCE(closing_balance, 0), COALESCE(prev_year_balance, 0) FROM ledgers "
      "WHERE company_id = ? AND lower(primary_group) LIKE ?");
  statement.bind(1, company_id);
  statement.bind(2, kTaxGroupPattern);
  std::vector<TaxRow> rows;
  while (statement.executeStep()) {
    rows.push_back(TaxRow{statement.getColumn(0).getString(), statement.getColumn(1).getDouble(),
                          statement.getColumn(2).getDouble()});
  }
  return summarise(std::move(rows));
}

json get_gst_summary_for_period_alone(int64_t company_id, const std::string& from_date, const std::string& to_date) {
  // Both dates are checked before a connection is opened, and an invalid one throws; the parsed
  // results are not kept.
  reports::parse_report_date(from_date, "from_date");
  reports::parse_report_date(to_date, "to_date");
  auto db = store::get_db();
  std::vector<TaxRow> rows;
  for (const auto& [name, net] : period_nets(db, company_id, from_date, to_date)) rows.push_back(TaxRow{name, net, 0.0});
  return summarise(std::move(rows));
}

json get_gst_summary_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date) {
  reports::parse_report_date(from_date, "from_date");
  reports::parse_report_date(to_date, "to_date");
  auto db = store::get_db();
  const auto current = period_nets(db, company_id, from_date, to_date);
  // Year-earlier nets are only looked up for ledgers present in the current range, so a ledger
  // with lines only last year is not listed.
  const auto earlier =
      period_nets(db, company_id, reports::_shift_year_back(from_date), reports::_shift_year_back(to_date));
  std::vector<TaxRow> rows;
  for (const auto& [name, net] : current) {
    auto it = earlier.find(name);
    rows.push_back(TaxRow{name, net, it == earlier.end() ? 0.0 : it->second});
  }
  return summarise(std::move(rows));
}

}  // namespace tarvelo::gst
