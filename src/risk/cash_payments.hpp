#pragma once
// Cash that left the business above the cash limit: the one rule behind the
// money-at-risk finding and the ask page's cash-payments question.
//
// A cash payment is a credit line on a cash ledger (see ledger_kinds.hpp) of
// a payment or purchase voucher (a voucher type whose name holds "payment" or
// "purchase", orders excepted). A voucher is known by its number, date and
// type together, so a bank payment sharing a number with a cash purchase is
// another voucher; vouchers without a number are left out (their lines cannot
// be told apart). Contra vouchers are never payments, and neither is a
// voucher whose only debits are the business's own cash, bank or tax ledgers,
// nor one that lends, repays a loan or pays a partner's drawings.
//
// The payee of the cash is the voucher's debit line on any other ledger; with
// several, the one of exactly the cash amount (freight paid in cash inside a
// credit purchase goes to the freight ledger, not to the invoice), else the
// cash is shared between them in proportion to their amounts. Tax lines of
// the voucher are not payees: the GST paid with a bill in cash is cash paid to
// the bill's payee.
//
// Cash is summed per payee per day; a payee-day counts when its sum is above
// ₹10,000, or above ₹35,000 when the payee is a transporter's freight ledger.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

namespace tarvelo::risk {

inline constexpr double kCashPaymentLimit = 10000;
inline constexpr double kTransporterCashLimit = 35000;

// A ledger for a transporter's freight: its lower-cased name holds freight,
// transport, cartage, carriage, lorry, truck or gta as a word or word start.
bool is_transporter_freight(std::string_view ledger_name);

struct CashVoucher {
  std::string type;
  std::string number;
  double amount = 0;  // this voucher's cash to the payee
};

struct CashPayment {
  std::string date;   // YYYY-MM-DD
  std::string payee;  // the ledger the cash was paid to
  double amount = 0;  // the payee's cash that day
  double limit = 0;   // kCashPaymentLimit or kTransporterCashLimit
  std::vector<CashVoucher> vouchers;  // in voucher order
};

// Payee-days of from..to (inclusive, "YYYY-MM-DD") whose cash is above the
// limit, largest first (then by date and payee). Uses the caller's
// connection; a store failure throws.
std::vector<CashPayment> cash_payments_above_limit(SQLite::Database& db, int64_t company_id,
                                                   const std::string& from, const std::string& to);

}  // namespace tarvelo::risk
