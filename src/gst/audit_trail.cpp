/*
 * Builds one month's GST registers from voucher lines. get_gst_audit_trail loads the company's GST
 * ledgers and the set of party ledgers with a well-formed GSTIN, then reads the month's vouchers
 * and skips settlements. For each remaining voucher, row_of totals the tax per head, records which
 * side the tax falls on and picks the party through party_line. add_row appends a rounded record
 * to the output or input register and adds it to that register's totals. finish sorts each
 * register by date and rounds the totals, and the net payable is taken from those rounded totals.
 */
#include "gst/audit_trail.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include "gst/gstin.hpp"
#include "gst/return_vouchers.hpp"
#include "reports/classification.hpp"
#include "reports/figures.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

using reports::round_to;

double round2(double value) { return round_to(value, 2); }

// Upper-cases ASCII letters only and leaves every other byte as it is; every name test below
// compares against these upper-cased names.
std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Plain substring test, so "CGST" also matches inside a longer name such as "OUTPUT CGST 9%".
bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// The figures of one voucher. cgst, sgst and igst are positive amounts of tax on the register's
// own side, and the side flags record which kind of tax line set them.
struct Row {
  std::string party;
  double value = 0;  // invoice value
  double cgst = 0, sgst = 0, igst = 0;
  bool output_side = false, input_side = false;
  bool reverse_charge = false;
};

enum class Head { kCgst, kSgst, kIgst, kNone };

// The order of the tests decides mixed names: a name holding both "CGST" and "SGST" counts as
// CGST, and "OUTPUT UTGST 9%" counts as SGST.
Head head_of(const std::string& upper_name) {
  if (has(upper_name, "CGST")) return Head::kCgst;
  if (has(upper_name, "SGST") || has(upper_name, "UTGST")) return Head::kSgst;
  if (has(upper_name, "IGST")) return Head::kIgst;
  return Head::kNone;
}

// A substring match, so a name such as "SALES RETURN" is also excluded as a party.
bool is_party_candidate(const std::string& upper_name) {
  return !has(upper_name, "ROUND OFF") && !has(upper_name, "PURCHASE") && !has(upper_name, "SALES");
}

// What the register needs of the company's party ledgers.
struct Parties {
  // Held by reference, so a Parties must not outlive the GstLedgers it was built from; in
  // get_gst_audit_trail both are locals of the same scope.
  const GstLedgers& ledgers;
  std::unordered_set<std::string> with_gstin;  // ledger masters with a GSTIN of the right shape

  bool is_creditor(const std::string& ledger) const { return reports::is_creditor_group(ledgers.group_of(ledger)); }
};

// Blank GSTINs are dropped in SQL, and values of the wrong shape are dropped by is_gstin; only the
// ledger names are kept.
std::unordered_set<std::string> parties_with_gstin(SQLite::Database& db, int64_t company_id) {
  SQLite::Statement statement(db,
      "SELECT ledger_name, gstin FROM ledger_masters WHERE company_id = ? AND TRIM(COALESCE(gstin, '')) <> ''");
  statement.bind(1, company_id);
  std::unordered_set<std::string> names;
  while (statement.executeStep()) {
    if (is_gstin(statement.getColumn(1).getString())) names.insert(statement.getColumn(0).getString());
  }
  return names;
}

// The party of a voucher: on a sales-type voucher the largest debit (the
// customer), else the rule below; on any other the line on a Sundry
// Creditors ledger, else a line on a party with a GSTIN, else the largest
// credit. Only lines that are neither GST, nor other duties, nor round-off,
// purchase or sales ledgers take part.
const ReturnLine* party_line(const ReturnVoucher& voucher, const Parties& parties) {
  // A negative amount is a debit and a positive one a credit. The comparisons are strict, so among
  // equal amounts the earliest line wins.
  const ReturnLine *largest_debit = nullptr, *creditor = nullptr, *registered = nullptr, *largest_credit = nullptr;
  for (const ReturnLine& line : voucher.lines) {
    if (line.gst || is_income_tax_ledger(line.ledger) || parties.ledgers.is_duty(line.ledger)) continue;
    if (!is_party_candidate(upper(line.ledger))) continue;
    if (line.amount < 0 && (!largest_debit || -line.amount > -largest_debit->amount)) largest_debit = &line;
    // Takes the first qualifying line in voucher order, not the largest.
    if (!creditor && parties.is_creditor(line.ledger)) creditor = &line;
    if (!registered && parties.with_gstin.count(line.ledger)) registered = &line;
    if (line.amount > 0 && (!largest_credit || line.amount > largest_credit->amount)) largest_credit = &line;
  }
  if (voucher.kind == VoucherKind::kSales && largest_debit) return largest_debit;
  if (creditor) return creditor;
  if (registered) return registered;
  return largest_credit;
}

// Any head other than CGST or SGST, including kNone, adds to igst; callers drop kNone before
// calling.
void add_tax(Row& row, Head head, double value) {
  (head == Head::kCgst ? row.cgst : head == Head::kSgst ? row.sgst : row.igst) += value;
}

Row row_of(const ReturnVoucher& voucher, const Parties& parties) {
  Row row;
  const bool sales_type = voucher.kind == VoucherKind::kSales;
  const bool purchase_type = voucher.kind == VoucherKind::kPurchase;
  row.reverse_charge = voucher.kind == VoucherKind::kReverseCharge;
  // Only this Row's three head fields are used.
  Row charged;  // reverse-charge liability by head
  for (const ReturnLine& line : voucher.lines) {
    if (!line.gst) continue;
    const std::string name = upper(line.ledger);
    const Head head = head_of(name);
    if (head == Head::kNone) continue;
    // Credits on reverse-charge ledgers are collected in `charged`, and debits on other GST
    // ledgers become the claimed credit; credits on other GST ledgers are ignored.
    if (row.reverse_charge) {
      // The credit claimed on the supply; its liability only when no credit is booked.
      if (is_reverse_charge_ledger(line.ledger)) {
        add_tax(charged, head, line.amount);
      } else if (line.amount < 0) {
        add_tax(row, head, -line.amount);
      }
      row.input_side = true;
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
    add_tax(row, head, value);
  }
  // Example: a voucher that credits 900 to an RCM CGST ledger and debits no input tax gets cgst
  // 900 from `charged`. If any head is already above 0, the liability is not used at all.
  if (row.reverse_charge && row.cgst <= 0 && row.sgst <= 0 && row.igst <= 0) {
    row.cgst = charged.cgst;
    row.sgst = charged.sgst;
    row.igst = charged.igst;
  }
  if (const ReturnLine* party = party_line(voucher, parties)) {
    row.party = party->ledger;
    // The invoice value is the magnitude of the party line, whichever side it sits on.
    row.value = std::abs(party->amount);
  }
  return row;
}

json totals_record() {
  return json{{"taxable", 0.0}, {"cgst", 0.0}, {"sgst", 0.0}, {"igst", 0.0}, {"total", 0.0}};
}

void add_row(json& rows, json& totals, const ReturnVoucher& voucher, const Row& row) {
  const double tax = row.cgst + row.sgst + row.igst;
  // A reverse-charge supplier bills without tax: its invoice is the taxable value.
  const double taxable = row.value > 0 ? (row.reverse_charge ? row.value : std::max(0.0, row.value - tax)) : 0.0;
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
  record["reverse_charge"] = row.reverse_charge;
  // Totals add the already rounded figures, so a register's sum matches its listed rows.
  for (const char* key : {"taxable", "cgst", "sgst", "igst", "total"}) {
    totals[key] = totals[key].get<double>() + record[key].get<double>();
  }
  rows.push_back(std::move(record));
}

void finish(json& rows, json& totals) {
  // Dates are ISO strings, so comparing them as text orders them by day. stable_sort keeps
  // vouchers of the same day in the order they were read.
  std::vector<json> sorted(rows.begin(), rows.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const json& a, const json& b) {
    return a["date"].get_ref<const std::string&>() < b["date"].get_ref<const std::string&>();
  });
  rows = json(sorted);
  // Rounds away the floating-point drift built up by summing many rounded figures.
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
  const GstLedgers ledgers(db, company_id);
  const Parties parties{ledgers, parties_with_gstin(db, company_id)};
  json output_rows = json::array(), input_rows = json::array();
  json output_totals = totals_record(), input_totals = totals_record();
  for (const ReturnVoucher& voucher :
       read_return_vouchers(db, company_id, ledgers, month.first_day().iso(), month.last_day().iso())) {
    // Settlement vouchers are skipped before row_of runs, so their tax lines never count.
    if (voucher.kind == VoucherKind::kSettlement) continue;
    const Row row = row_of(voucher, parties);
    // A kOther voucher with tax lines on both sides is listed in both registers. A reverse-charge
    // voucher is only ever listed in the input register.
    const bool in_output = voucher.kind == VoucherKind::kSales || (voucher.kind == VoucherKind::kOther && row.output_side);
    const bool in_input = voucher.kind == VoucherKind::kPurchase || voucher.kind == VoucherKind::kReverseCharge ||
                          (voucher.kind == VoucherKind::kOther && row.input_side);
    // Applied after row_of, so a voucher whose tax nets to 0 or below on every head is dropped, as
    // a credit note is.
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
  // Can be negative when input credit exceeds output tax.
  trail["net_payable"] = round2(tax_of(trail["output_totals"]) - tax_of(trail["input_totals"]));
  return trail;
}

}  // namespace tarvelo::gst
