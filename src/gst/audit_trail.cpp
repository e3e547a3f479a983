#include "gst/audit_trail.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "reports/figures.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

using reports::round_to;

double round2(double value) { return round_to(value, 2); }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

struct Line {
  std::string ledger;
  double amount = 0;
};

struct Voucher {
  std::string date;
  std::string type;
  std::string number;
  std::vector<Line> lines;
};

struct Row {
  std::string party;
  double value = 0;  // invoice value
  double cgst = 0, sgst = 0, igst = 0;
  bool output_side = false, input_side = false;
};

enum class Head { kCgst, kSgst, kIgst, kNone };

Head head_of(const std::string& upper_name) {
  if (has(upper_name, "CGST")) return Head::kCgst;
  if (has(upper_name, "SGST") || has(upper_name, "UTGST")) return Head::kSgst;
  if (has(upper_name, "IGST")) return Head::kIgst;
  return Head::kNone;
}

bool is_party_candidate(const std::string& upper_name) {
  return !has(upper_name, "ROUND OFF") && !has(upper_name, "PURCHASE") && !has(upper_name, "SALES");
}

// The month's lines in date and voucher order, grouped into vouchers by
// (date, type, number) in order of first appearance.
std::vector<Voucher> read_vouchers(SQLite::Database& db, int64_t company_id, const ReturnMonth& month) {
  SQLite::Statement statement(db,
      "SELECT date, ledger_name, amount, COALESCE(voucher_type, ''), COALESCE(voucher_number, '') "
      "FROM voucher_ledger_entries WHERE company_id = ? AND date BETWEEN ? AND ? "
      "ORDER BY date, voucher_number, id");
  statement.bind(1, company_id);
  statement.bind(2, month.first_day().iso());
  statement.bind(3, month.last_day().iso());
  std::vector<Voucher> vouchers;
  std::map<std::tuple<std::string, std::string, std::string>, size_t> index;
  while (statement.executeStep()) {
    std::string date = statement.getColumn(0).getString();
    std::string type = statement.getColumn(3).getString();
    std::string number = statement.getColumn(4).getString();
    auto key = std::make_tuple(date, type, number);
    auto [it, fresh] = index.try_emplace(std::move(key), vouchers.size());
    if (fresh) vouchers.push_back(Voucher{std::move(date), std::move(type), std::move(number), {}});
    vouchers[it->second].lines.push_back(Line{statement.getColumn(1).getString(), statement.getColumn(2).getDouble()});
  }
  return vouchers;
}

Row row_of(const Voucher& voucher, bool sales_type, bool purchase_type) {
  Row row;
  const Line* largest_debit = nullptr;
  const Line* last_credit = nullptr;
  for (const Line& line : voucher.lines) {
    if (is_income_tax_ledger(line.ledger)) continue;
    const std::string name = upper(line.ledger);
    const Head head = head_of(name);
    if (head == Head::kNone) {
      if (!is_party_candidate(name)) continue;
      if (line.amount > 0) last_credit = &line;
      if (line.amount < 0 && (!largest_debit || -line.amount > -largest_debit->amount)) largest_debit = &line;
      continue;
    }
    double value = 0;
    if (sales_type) {
      value = line.amount;
      row.output_side = true;
    } else if (purchase_type) {
      value = -line.amount;
      row.input_side = true;
    } else if (has(name, "OUTPUT") || has(name, "PAYABLE")) {
      value = line.amount;
      row.output_side = true;
    } else if (has(name, "INPUT") || has(name, "RECEIVABLE") || has(name, "RCM")) {
      value = -line.amount;
      row.input_side = true;
    } else {
      continue;
    }
    (head == Head::kCgst ? row.cgst : head == Head::kSgst ? row.sgst : row.igst) += value;
  }
  const Line* party = sales_type && largest_debit ? largest_debit : last_credit;
  if (party) {
    row.party = party->ledger;
    row.value = std::abs(party->amount);
  }
  return row;
}

json totals_record() {
  return json{{"taxable", 0.0}, {"cgst", 0.0}, {"sgst", 0.0}, {"igst", 0.0}, {"total", 0.0}};
}

void add_row(json& rows, json& totals, const Voucher& voucher, const Row& row) {
  const double tax = row.cgst + row.sgst + row.igst;
  const double taxable = row.value > 0 ? std::max(0.0, row.value - tax) : 0.0;
  json record = json::object();
  record["date"] = voucher.date;
  record["voucher_number"] = voucher.number;
  record["voucher_type"] = voucher.type;
  record["party"] = row.party;
  record["taxable"] = round2(taxable);
  record["cgst"] = round2(row.cgst);
  record["sgst"] = round2(row.sgst);
  record["igst"] = round2(row.igst);
  record["total"] = round2(row.value);
  for (const char* key : {"taxable", "cgst", "sgst", "igst", "total"}) {
    totals[key] = totals[key].get<double>() + record[key].get<double>();
  }
  rows.push_back(std::move(record));
}

void finish(json& rows, json& totals) {
  std::vector<json> sorted(rows.begin(), rows.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const json& a, const json& b) {
    return a["date"].get_ref<const std::string&>() < b["date"].get_ref<const std::string&>();
  });
  rows = json(sorted);
  for (auto& [key, value] : totals.items()) value = round2(value.get<double>());
}

double tax_of(const json& totals) {
  return totals["cgst"].get<double>() + totals["sgst"].get<double>() + totals["igst"].get<double>();
}

}  // namespace

json empty_audit_trail() {
  return json{{"output_rows", json::array()},
              {"input_rows", json::array()},
              {"output_totals", totals_record()},
              {"input_totals", totals_record()},
              {"net_payable", 0.0}};
}

json get_gst_audit_trail(int64_t company_id, const ReturnMonth& month) {
  auto db = store::get_db();
  json output_rows = json::array(), input_rows = json::array();
  json output_totals = totals_record(), input_totals = totals_record();
  for (const Voucher& voucher : read_vouchers(db, company_id, month)) {
    const std::string type = upper(voucher.type);
    const bool sales_type = type.rfind("SALES", 0) == 0 || has(type, "CREDIT NOTE") || has(type, "SALES RETURN");
    const bool purchase_type =
        !sales_type && (type.rfind("PURCHASE", 0) == 0 || has(type, "DEBIT NOTE") || has(type, "PURCHASE RETURN"));
    const Row row = row_of(voucher, sales_type, purchase_type);
    const bool in_output = sales_type || (!purchase_type && row.output_side);
    const bool in_input = purchase_type || (!sales_type && row.input_side);
    if (!(row.cgst > 0 || row.sgst > 0 || row.igst > 0)) continue;
    if (in_output) add_row(output_rows, output_totals, voucher, row);
    if (in_input) add_row(input_rows, input_totals, voucher, row);
  }
  finish(output_rows, output_totals);
  finish(input_rows, input_totals);
  json trail = json::object();
  trail["output_rows"] = std::move(output_rows);
  trail["input_rows"] = std::move(input_rows);
  trail["output_totals"] = std::move(output_totals);
  trail["input_totals"] = std::move(input_totals);
  trail["net_payable"] = round2(tax_of(trail["output_totals"]) - tax_of(trail["input_totals"]));
  return trail;
}

}  // namespace tarvelo::gst
