/*
 * Estimates one month's GSTR-3B from the company's voucher lines. month_tax walks the vouchers of
 * a month: it sets settlements aside, takes the reverse-charge liability per voucher, and sums the
 * other GST lines per (ledger, voucher type) before sorting each sum into output or input by head.
 * compute_gstr3b_estimate runs this for the month and the month before. It passes the month's
 * output and input to set_off, adds the reverse charge in cash, and builds the ordered record with
 * the due date, the interest per day and the not-GST duties.
 */
#include "gst/gstr3b.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "gst/return_vouchers.hpp"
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

// The order of tests matters: a name containing both "igst" and "cgst" counts as IGST, and "utgst"
// counts as SGST.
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
  // rfind(word, 0) == 0 is a starts-with test. The voucher type is tried before the ledger name,
  // so a "Sales" voucher is output even on a ledger named "Input CGST".
  if (lower_type.rfind("sales", 0) == 0 || type_has("credit note") || type_has("sales return")) return true;
  if (lower_type.rfind("purchase", 0) == 0 || type_has("debit note") || type_has("purchase return")) return false;
  if (name_has("output") || name_has("payable")) return true;
  if (name_has("input") || name_has("credit") || name_has("receivable")) return false;
  // The last fallback is the sign: a positive (credit) sum is output, and zero or a debit is
  // input.
  return sum > 0;
}

// A line with no recognised head still adds to total, which is why total can exceed cgst + sgst +
// igst.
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

// Each field is filled by month_tax. liability_of adds output and reverse_charge together to give
// the whole liability.
struct MonthTax {
  TaxHeads output;          // forward-charge liability
  TaxHeads input;
  TaxHeads reverse_charge;  // tax on inward supplies the company pays itself
  std::map<std::string, double> not_gst;  // other duties' net by ledger
};

void add_heads(TaxHeads& to, const TaxHeads& from) {
  to.cgst += from.cgst;
  to.sgst += from.sgst;
  to.igst += from.igst;
  to.total += from.total;
}

// The reverse-charge liability of one voucher: each credit (less any debit)
// on a reverse-charge ledger, in the head its name names; a ledger naming no
// head ("RCM Payable") is split over the heads of the voucher's input credit
// in their proportions, and stays in the total alone when there is none.
TaxHeads reverse_charge_of(const ReturnVoucher& voucher) {
  TaxHeads liability, unnamed, input;
  for (const ReturnLine& line : voucher.lines) {
    if (!line.gst) continue;
    const std::string lower = reports::lower_ascii(line.ledger);
    if (is_reverse_charge_ledger(line.ledger)) {
      // A reverse-charge ledger naming no head goes to unnamed, and only its total moves (add_to
      // with kNone).
      add_to(head_of(lower) == Head::kNone ? unnamed : liability, head_of(lower), line.amount);
    } else if (line.amount < 0) {
      add_to(input, head_of(lower), -line.amount);
    }
  }
  const double named_input = input.cgst + input.sgst + input.igst;
  // Example: an unnamed 180 with input CGST 90 and SGST 90 gives liability CGST 90 and SGST 90.
  // Input only on unheaded ledgers makes named_input 0, so the else branch is taken.
  if (unnamed.total != 0 && named_input > 0) {
    for (Head head : {Head::kCgst, Head::kSgst, Head::kIgst}) {
      const double share = head == Head::kCgst ? input.cgst : head == Head::kSgst ? input.sgst : input.igst;
      add_to(liability, head, unnamed.total * share / named_input);
    }
  } else {
    // With no named input to split by, the amount raises only the total, not any head.
    liability.total += unnamed.total;
  }
  return liability;
}

// The month's GST lines, voucher by voucher: settlements count nowhere; the
// reverse-charge ledgers of a reverse-charge voucher give its liability; every
// other GST line is summed per (ledger, voucher type) and each sum sorted into
// output or input. Lines on other duties are kept apart as not GST.
MonthTax month_tax(SQLite::Database& db, int64_t company_id, const GstLedgers& ledgers, const ReturnMonth& month) {
  MonthTax tax;
  std::map<std::pair<std::string, std::string>, double> sums;
  for (const ReturnVoucher& voucher :
       read_return_vouchers(db, company_id, ledgers, month.first_day().iso(), month.last_day().iso())) {
    for (const ReturnLine& line : voucher.lines) {
      // This runs before the settlement skip, so other duties on settlement vouchers still count
      // in not_gst.
      if (!line.gst && ledgers.is_duty(line.ledger)) tax.not_gst[line.ledger] += line.amount;
    }
    if (voucher.kind == VoucherKind::kSettlement) continue;
    const bool reverse_charge = voucher.kind == VoucherKind::kReverseCharge;
    if (reverse_charge) add_heads(tax.reverse_charge, reverse_charge_of(voucher));
    for (const ReturnLine& line : voucher.lines) {
      // Reverse-charge ledgers were already counted by reverse_charge_of. Skipping them here keeps
      // them out of the sums, so they are not counted twice.
      if (!line.gst || (reverse_charge && is_reverse_charge_ledger(line.ledger))) continue;
      // The raw type is the key, so "Sales" and "Sales " make separate sums. They are still
      // classified alike, since the type is trimmed and lower-cased below.
      sums[{line.ledger, voucher.type}] += line.amount;
    }
  }
  for (const auto& [key, sum] : sums) {
    const std::string lower_name = reports::lower_ascii(key.first);
    const std::string lower_type = trimmed(reports::lower_ascii(key.second));
    if (is_output(lower_name, lower_type, sum)) {
      add_to(tax.output, head_of(lower_name), sum);
    } else {
      // An input sum is negated, so a debit (negative) raises the credit.
      add_to(tax.input, head_of(lower_name), -sum);
    }
  }
  return tax;
}

// The liability of the month: forward charge and reverse charge together.
TaxHeads liability_of(const MonthTax& tax) {
  TaxHeads all = tax.output;
  add_heads(all, tax.reverse_charge);
  return all;
}

json not_gst_record(const std::map<std::string, double>& nets) {
  json rows = json::array();
  for (const auto& [name, net] : nets) {
    // Ledgers whose net rounds to 0.00 are left out, so one that nets off within the month does
    // not appear.
    if (round2(net) != 0) rows.push_back(json{{"name", name}, {"amount", round2(net)}});
  }
  return rows;
}

}  // namespace

TaxHeads set_off(const TaxHeads& output, const TaxHeads& input) {
  // Example: output IGST 100 with input IGST 150 gives no IGST due and 50 of credit. With CGST
  // left 30 and SGST left 40, the first loop leaves CGST 0 and SGST 20.
  const double igst_net = output.igst - input.igst;
  double igst_due = std::max(0.0, igst_net);
  double igst_credit = std::max(0.0, -igst_net);
  double cgst_left = output.cgst - input.cgst;
  double sgst_left = output.sgst - input.sgst;
  // CGST comes before SGST, so IGST credit too small for both goes entirely to CGST first.
  for (double* left : {&cgst_left, &sgst_left}) {
    if (*left > 0 && igst_credit > 0) {
      const double used = std::min(igst_credit, *left);
      *left -= used;
      igst_credit -= used;
    }
  }
  // CGST, then SGST, credit left over pays IGST still due.
  for (double* left : {&cgst_left, &sgst_left}) {
    // Example: IGST due 100 with CGST left -30 makes IGST due 70 and CGST 0. Any SGST credit then
    // pays part of the 70.
    if (*left < 0 && igst_due > 0) {
      const double used = std::min(-*left, igst_due);
      *left += used;
      igst_due -= used;
    }
  }
  TaxHeads payable;
  // Leftover credit (a negative remainder) is dropped. Unused credit appears nowhere in the
  // result.
  payable.cgst = std::max(0.0, cgst_left);
  payable.sgst = std::max(0.0, sgst_left);
  payable.igst = igst_due;
  payable.total = payable.cgst + payable.sgst + payable.igst;
  return payable;
}

json compute_gstr3b_estimate(int64_t company_id, const ReturnMonth& month) {
  auto db = store::get_db();
  const ReturnMonth previous = month.previous();
  // The due date is always the 20th of the month after the return month.
  const Date due = Date{month.next().year, month.next().month, 20};

  // Without tax ledgers, both months stay all-zero MonthTax and no vouchers are read.
  const bool any = has_tax_ledgers(db, company_id);
  const GstLedgers ledgers(db, company_id);
  const MonthTax now = any ? month_tax(db, company_id, ledgers, month) : MonthTax{};
  const MonthTax before = any ? month_tax(db, company_id, ledgers, previous) : MonthTax{};

  // Reverse-charge tax is paid in cash; credit sets off the forward charge.
  TaxHeads payable = set_off(now.output, now.input);
  // A negative reverse charge per head is clamped to 0, so it never lowers what set_off left
  // payable.
  payable.cgst = round2(payable.cgst + std::max(0.0, now.reverse_charge.cgst));
  payable.sgst = round2(payable.sgst + std::max(0.0, now.reverse_charge.sgst));
  payable.igst = round2(payable.igst + std::max(0.0, now.reverse_charge.igst));
  payable.total = round2(payable.cgst + payable.sgst + payable.igst);

  const TaxHeads before_liability = liability_of(before);
  json prev = json::object();
  if (any) prev["month_name"] = previous.label();
  prev["output_total"] = round2(before_liability.total);
  prev["input_total"] = round2(before.input.total);
  // The net is the whole liability (forward plus reverse charge) less input credit, with no
  // set-off applied.
  prev["net_total"] = round2(before_liability.total - before.input.total);

  json estimate = json::object();
  estimate["month"] = month.label();
  estimate["output"] = heads_record(liability_of(now));
  estimate["input"] = heads_record(now.input);
  estimate["reverse_charge"] = heads_record(now.reverse_charge);
  estimate["net_payable"] = heads_record(payable);
  estimate["due_date"] = day_month_year(due);
  // Counted from today, so the value becomes negative once the 20th has passed.
  estimate["days_until_due"] = due.to_days() - today().to_days();
  // 18% a year spread per day: a payable total of 10000 gives 10000 × 0.18 / 365 = 4.93.
  estimate["interest_per_day"] = payable.total > 0 ? round2(payable.total * 0.18 / 365) : 0.0;
  estimate["prev_month"] = std::move(prev);
  estimate["voucher_count"] = any ? count_vouchers(db, company_id, month.first_day().iso(), month.last_day().iso()) : 0;
  estimate["not_gst"] = not_gst_record(now.not_gst);
  estimate["disclaimer"] = kGstr3bDisclaimer;
  return estimate;
}

}  // namespace tarvelo::gst
