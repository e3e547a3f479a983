#include "gst/gstr3b.hpp"

#include <algorithm>
#include <string>

#include "reports/figures.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

using reports::round_to;

double round2(double value) { return round_to(value, 2); }

json heads_record(const TaxHeads& heads) {
  return json{{"cgst", round2(heads.cgst)}, {"sgst", round2(heads.sgst)}, {"igst", round2(heads.igst)},
              {"total", round2(heads.total)}};
}

enum class Head { kCgst, kSgst, kIgst, kNone };

Head head_of(const std::string& lower_name) {
  auto has = [&](const char* word) { return lower_name.find(word) != std::string::npos; };
  if (has("igst")) return Head::kIgst;
  if (has("cgst")) return Head::kCgst;
  if (has("sgst") || has("utgst")) return Head::kSgst;
  return Head::kNone;
}

// True for the output side.
bool is_output(const std::string& lower_name, const std::string& lower_type, double sum) {
  auto type_has = [&](const char* word) { return lower_type.find(word) != std::string::npos; };
  auto name_has = [&](const char* word) { return lower_name.find(word) != std::string::npos; };
  if (lower_type.rfind("sales", 0) == 0 || type_has("credit note") || type_has("sales return")) return true;
  if (lower_type.rfind("purchase", 0) == 0 || type_has("debit note") || type_has("purchase return")) return false;
  if (name_has("output") || name_has("payable")) return true;
  if (name_has("input") || name_has("credit") || name_has("receivable")) return false;
  return sum > 0;
}

void add_to(TaxHeads& heads, Head head, double value) {
  switch (head) {
    case Head::kCgst: heads.cgst += value; break;
    case Head::kSgst: heads.sgst += value; break;
    case Head::kIgst: heads.igst += value; break;
    case Head::kNone: break;
  }
  heads.total += value;
}

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

struct MonthTax {
  TaxHeads output;
  TaxHeads input;
};

// Sums the month's lines on tax ledgers per (ledger, voucher type) and sorts
// each sum into output or input.
MonthTax month_tax(SQLite::Database& db, int64_t company_id, const ReturnMonth& month) {
  SQLite::Statement statement(db,
      "SELECT l.name, COALESCE(v.voucher_type, ''), SUM(v.amount) FROM ledgers l "
      "JOIN voucher_ledger_entries v ON v.company_id = l.company_id AND v.ledger_name = l.name "
      "WHERE l.company_id = ? AND lower(l.primary_group) LIKE ? AND v.date BETWEEN ? AND ? "
      "GROUP BY l.name, v.voucher_type");
  statement.bind(1, company_id);
  statement.bind(2, kTaxGroupPattern);
  statement.bind(3, month.first_day().iso());
  statement.bind(4, month.last_day().iso());
  MonthTax tax;
  while (statement.executeStep()) {
    const std::string name = statement.getColumn(0).getString();
    if (is_income_tax_ledger(name)) continue;
    const std::string lower_name = reports::lower_ascii(name);
    const std::string lower_type = trimmed(reports::lower_ascii(statement.getColumn(1).getString()));
    const double sum = statement.getColumn(2).getDouble();
    if (is_output(lower_name, lower_type, sum)) {
      add_to(tax.output, head_of(lower_name), sum);
    } else {
      add_to(tax.input, head_of(lower_name), -sum);
    }
  }
  return tax;
}

int64_t voucher_count(SQLite::Database& db, int64_t company_id, const ReturnMonth& month) {
  return store::query_one(db,
                          "SELECT COUNT(DISTINCT voucher_number) AS n FROM voucher_ledger_entries "
                          "WHERE company_id = ? AND date BETWEEN ? AND ?",
                          company_id, month.first_day().iso(), month.last_day().iso())["n"]
      .get<int64_t>();
}

}  // namespace

TaxHeads set_off(const TaxHeads& output, const TaxHeads& input) {
  const double igst_net = output.igst - input.igst;
  double igst_due = std::max(0.0, igst_net);
  double igst_credit = std::max(0.0, -igst_net);
  double cgst_left = output.cgst - input.cgst;
  double sgst_left = output.sgst - input.sgst;
  for (double* left : {&cgst_left, &sgst_left}) {
    if (*left > 0 && igst_credit > 0) {
      const double used = std::min(igst_credit, *left);
      *left -= used;
      igst_credit -= used;
    }
  }
  // CGST, then SGST, credit left over pays IGST still due.
  for (double* left : {&cgst_left, &sgst_left}) {
    if (*left < 0 && igst_due > 0) {
      const double used = std::min(-*left, igst_due);
      *left += used;
      igst_due -= used;
    }
  }
  TaxHeads payable;
  payable.cgst = std::max(0.0, cgst_left);
  payable.sgst = std::max(0.0, sgst_left);
  payable.igst = igst_due;
  payable.total = payable.cgst + payable.sgst + payable.igst;
  return payable;
}

json compute_gstr3b_estimate(int64_t company_id, const ReturnMonth& month) {
  auto db = store::get_db();
  const ReturnMonth previous = month.previous();
  const Date due = Date{month.next().year, month.next().month, 20};

  const bool any = has_tax_ledgers(db, company_id);
  const MonthTax now = any ? month_tax(db, company_id, month) : MonthTax{};
  const MonthTax before = any ? month_tax(db, company_id, previous) : MonthTax{};

  TaxHeads payable = set_off(now.output, now.input);
  payable.cgst = round2(payable.cgst);
  payable.sgst = round2(payable.sgst);
  payable.igst = round2(payable.igst);
  payable.total = round2(payable.cgst + payable.sgst + payable.igst);

  json prev = json::object();
  if (any) prev["month_name"] = previous.label();
  prev["output_total"] = round2(before.output.total);
  prev["input_total"] = round2(before.input.total);
  prev["net_total"] = round2(before.output.total - before.input.total);

  json estimate = json::object();
  estimate["month"] = month.label();
  estimate["output"] = heads_record(now.output);
  estimate["input"] = heads_record(now.input);
  estimate["net_payable"] = heads_record(payable);
  estimate["due_date"] = day_month_year(due);
  estimate["days_until_due"] = due.to_days() - today().to_days();
  estimate["interest_per_day"] = payable.total > 0 ? round2(payable.total * 0.18 / 365) : 0.0;
  estimate["prev_month"] = std::move(prev);
  estimate["voucher_count"] = any ? voucher_count(db, company_id, month) : 0;
  estimate["disclaimer"] = kGstr3bDisclaimer;
  return estimate;
}

}  // namespace tarvelo::gst
