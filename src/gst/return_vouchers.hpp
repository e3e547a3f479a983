#pragma once
// The vouchers of a return period as the GSTR-3B estimate and the audit trail
// read them: the period's lines grouped into vouchers by (date, type,
// number), each voucher sorted into the kind of GST event it records.
//
// Kinds, tested in this order (types upper-cased):
//   sales           the type starts with "SALES" or holds "CREDIT NOTE" /
//                   "SALES RETURN": outward supply.
//   reverse charge  a GST line on a reverse-charge ledger (tax_ledgers.hpp) is
//                   a credit: the tax on an inward supply the company pays
//                   itself (a journal debiting input CGST/SGST and crediting
//                   RCM payable, or a purchase invoice carrying that credit).
//   purchase        the type starts with "PURCHASE" or holds "DEBIT NOTE" /
//                   "PURCHASE RETURN": inward supply.
//   settlement      any other voucher (payment, contra, journal) that has a
//                   GST line, whose every debit is on a ledger under Duties &
//                   Taxes and whose every credit is on such a ledger or on a
//                   cash or bank ledger: the monthly set-off of credit against
//                   liability, or tax paid to the government. It is neither
//                   outward nor inward supply and counts in no head.
//   other           the rest (an expense bill paid with input tax, a journal
//                   raising output tax): its GST lines count by their names.
#include <cstdint>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "gst/tax_ledgers.hpp"

namespace tarvelo::gst {

enum class VoucherKind { kSales, kReverseCharge, kPurchase, kSettlement, kOther };

struct ReturnLine {
  std::string ledger;
  double amount = 0;  // the store's sign: negative debit, positive credit
  bool gst = false;   // GstLedgers::is_gst
};

struct ReturnVoucher {
  std::string date;
  std::string type;
  std::string number;
  std::vector<ReturnLine> lines;  // in stored order
  VoucherKind kind = VoucherKind::kOther;
};

// The company's lines dated from..to ("YYYY-MM-DD", inclusive) as vouchers,
// in date order and, within a date, in order of first appearance by voucher
// number; each with its kind. Uses the caller's connection.
std::vector<ReturnVoucher> read_return_vouchers(SQLite::Database& db, int64_t company_id, const GstLedgers& ledgers,
                                                const std::string& from, const std::string& to);

// The kind of a voucher whose lines carry their `gst` marks.
VoucherKind kind_of(const ReturnVoucher& voucher, const GstLedgers& ledgers);

// Vouchers (distinct date, type and number) among the company's lines dated
// from..to: purchases, payments and receipts keep number series of their own,
// so a number alone does not tell two vouchers apart.
int64_t count_vouchers(SQLite::Database& db, int64_t company_id, const std::string& from, const std::string& to);

}  // namespace tarvelo::gst
