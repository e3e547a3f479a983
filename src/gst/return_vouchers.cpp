/*
 * Turns a period's stored lines into vouchers and classifies each one. read_return_vouchers runs
 * one ordered query, groups lines by (date, type, number), marks each line's GST flag once per
 * ledger name, and only after all lines are in calls kind_of, since a kind depends on every line
 * of the voucher. count_vouchers counts the same grouping in SQL without building it.
 */
#include "gst/return_vouchers.hpp"

#include <map>
#include <tuple>

#include "reports/figures.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Order matters: a sales type wins even with a reverse-charge credit, and reverse charge is tested
// before the purchase type so a purchase invoice carrying that credit becomes reverse charge.
VoucherKind kind_of(const ReturnVoucher& voucher, const GstLedgers& ledgers) {
  const std::string type = reports::lower_ascii(voucher.type);
  if (starts_with(type, "sales") || holds(type, "credit note") || holds(type, "sales return")) return VoucherKind::kSales;
  bool any_gst = false;
  for (const ReturnLine& line : voucher.lines) {
    if (!line.gst) continue;
    any_gst = true;
    if (line.amount > 0 && is_reverse_charge_ledger(line.ledger)) return VoucherKind::kReverseCharge;
  }
  if (starts_with(type, "purchase") || holds(type, "debit note") || holds(type, "purchase return")) {
    return VoucherKind::kPurchase;
  }
  // A voucher with no GST line is other even when all its ledgers are duties.
  if (!any_gst) return VoucherKind::kOther;
  // Zero-amount lines pass. A payment debiting GST payable -5,000 and crediting Bank +5,000 is a
  // settlement; one debiting Rent is other.
  for (const ReturnLine& line : voucher.lines) {
    const bool duty = line.gst || ledgers.is_duty(line.ledger);
    if (line.amount < 0 && !duty) return VoucherKind::kOther;
    if (line.amount > 0 && !duty && !ledgers.is_cash_or_bank(line.ledger)) return VoucherKind::kOther;
  }
  return VoucherKind::kSettlement;
}

std::vector<ReturnVoucher> read_return_vouchers(SQLite::Database& db, int64_t company_id, const GstLedgers& ledgers,
                                                const std::string& from, const std::string& to) {
  SQLite::Statement statement(db,
      "SELECT date, ledger_name, amount, COALESCE(voucher_type, ''), COALESCE(voucher_number, '') "
      "FROM voucher_ledger_entries WHERE company_id = ? AND date BETWEEN ? AND ? "
      "ORDER BY date, voucher_number, id");
  statement.bind(1, company_id);
  statement.bind(2, from);
  statement.bind(3, to);
  std::vector<ReturnVoucher> vouchers;
  // Type is in the key but not the sort, so lines of two types sharing a date and number may
  // interleave in the query yet land in separate vouchers.
  std::map<std::tuple<std::string, std::string, std::string>, size_t> index;
  std::map<std::string, bool> gst_of;  // by ledger name, judged once
  while (statement.executeStep()) {
    std::string date = statement.getColumn(0).getString();
    std::string type = statement.getColumn(3).getString();
    std::string number = statement.getColumn(4).getString();
    // The position recorded is the vector's size before the push, the index the new voucher takes.
    auto [it, fresh] = index.try_emplace(std::make_tuple(date, type, number), vouchers.size());
    if (fresh) vouchers.push_back(ReturnVoucher{std::move(date), std::move(type), std::move(number), {}, {}});
    ReturnLine line{statement.getColumn(1).getString(), statement.getColumn(2).getDouble(), false};
    // Caches is_gst per ledger name, so each ledger is judged once per read.
    auto [known, unseen] = gst_of.try_emplace(line.ledger, false);
    if (unseen) known->second = ledgers.is_gst(line.ledger);
    line.gst = known->second;
    vouchers[it->second].lines.push_back(std::move(line));
  }
  for (ReturnVoucher& voucher : vouchers) voucher.kind = kind_of(voucher, ledgers);
  return vouchers;
}

int64_t count_vouchers(SQLite::Database& db, int64_t company_id, const std::string& from, const std::string& to) {
  // COALESCE gives the same grouping key as read_return_vouchers, so a null type or number counts
  // like an empty one.
  return store::query_one(db,
                          "SELECT COUNT(*) AS n FROM (SELECT DISTINCT date, COALESCE(voucher_type, ''), "
                          "COALESCE(voucher_number, '') FROM voucher_ledger_entries "
                          "WHERE company_id = ? AND date BETWEEN ? AND ?)",
                          company_id, from, to)["n"]
      .get<int64_t>();
}

}  // namespace tarvelo::gst
