/*
 * Finds cash paid out above the limit per payee per day. cash_vouchers picks the vouchers with a
 * cash credit and returns all their lines grouped by voucher. payees_of splits each voucher's cash
 * among its debit ledgers. cash_payments_above_limit adds the shares into payee-day totals,
 * applies each payee's limit and sorts the result. The ledger kinds are read once and passed to
 * both helpers.
 */
#include "risk/cash_payments.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

#include <nlohmann/json.hpp>

#include "risk/ledger_kinds.hpp"

namespace tarvelo::risk {
namespace {

struct Line {
  std::string ledger;
  double amount = 0;  // stored sign: credit positive
};

struct Voucher {
  std::string date, type, number;
  std::vector<Line> lines;
};

// Lines of the period's payment and purchase vouchers that credit a cash
// ledger, grouped by voucher (date, type and number), in store order.
std::vector<Voucher> cash_vouchers(SQLite::Database& db, int64_t company_id, const std::string& from,
                                   const std::string& to, const LedgerKinds& kinds) {
  // The cash ledger names are bound to :cash as one JSON array and expanded by json_each, so any
  // number of names fits one statement.
  nlohmann::json cash_names = nlohmann::json::array();
  for (const std::string& name : kinds.cash) cash_names.push_back(name);
  SQLite::Statement s(
      db,
      "WITH paid AS (SELECT DISTINCT date, voucher_type, voucher_number FROM voucher_ledger_entries"
      "   WHERE company_id = :company AND date BETWEEN :from AND :to AND amount > 0"
      "     AND COALESCE(voucher_number, '') <> ''"
      "     AND (instr(lower(voucher_type), 'payment') > 0 OR instr(lower(voucher_type), 'purchase') > 0)"
      "     AND instr(lower(voucher_type), 'order') = 0"
      "     AND ledger_name IN (SELECT value FROM json_each(:cash)))"
      " SELECT e.date, e.voucher_type, e.voucher_number, e.ledger_name, e.amount FROM voucher_ledger_entries e"
      " JOIN paid p ON e.date = p.date AND e.voucher_type = p.voucher_type AND e.voucher_number = p.voucher_number"
      " WHERE e.company_id = :company ORDER BY e.date, e.voucher_type, e.voucher_number, e.id");
  s.bind(":company", company_id);
  s.bind(":from", from);
  s.bind(":to", to);
  s.bind(":cash", cash_names.dump());
  std::vector<Voucher> vouchers;
  while (s.executeStep()) {
    std::string date = s.getColumn(0).getString(), type = s.getColumn(1).getString(),
                number = s.getColumn(2).getString();
    // Rows arrive ordered by date, type and number, so equal keys are adjacent and a change in any
    // of the three starts a new voucher.
    if (vouchers.empty() || vouchers.back().date != date || vouchers.back().type != type ||
        vouchers.back().number != number) {
      vouchers.push_back(Voucher{std::move(date), std::move(type), std::move(number), {}});
    }
    vouchers.back().lines.push_back(Line{s.getColumn(3).getString(), s.getColumn(4).getDouble()});
  }
  return vouchers;
}

// The voucher's cash split between its payees: (payee, cash) pairs.
std::vector<std::pair<std::string, double>> payees_of(const Voucher& v, const LedgerKinds& kinds) {
  double cash = 0;
  bool lent_or_drawn = false;
  std::vector<const Line*> debits;
  for (const Line& line : v.lines) {
    if (kinds.is_cash(line.ledger)) {
      // Cash lines of a payment are credits, so they add positively; a cash debit on the same
      // voucher reduces the total.
      cash += line.amount;
    } else if (line.amount < 0 && !kinds.is_own_money_or_tax(line.ledger)) {
      debits.push_back(&line);
      if (kinds.is_not_spending(line.ledger)) lent_or_drawn = true;
    }
  }
  // Cash lent, repaid or drawn is not spending (loans have their own check).
  if (cash <= 0 || debits.empty() || lent_or_drawn) return {};
  for (const Line* d : debits) {
    // A debit matching the cash within 0.005 takes all of it: cash 2,000 with debits of 50,000 and
    // 2,000 goes wholly to the 2,000 ledger.
    if (std::fabs(-d->amount - cash) < 0.005) return {{d->ledger, cash}};
  }
  double total = 0;
  for (const Line* d : debits) total -= d->amount;
  std::vector<std::pair<std::string, double>> shares;
  // Otherwise the cash is shared in proportion: cash 3,000 with debits of 1,000 and 2,000 gives
  // shares of 1,000 and 2,000.
  for (const Line* d : debits) shares.emplace_back(d->ledger, cash * (-d->amount) / total);
  return shares;
}

}  // namespace

bool is_transporter_freight(std::string_view ledger_name) {
  std::string name(ledger_name);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view word : {"freight", "transport", "cartage", "carriage", "lorry", "truck", "gta"}) {
    if (has_word_start(name, word)) return true;
  }
  return false;
}

std::vector<CashPayment> cash_payments_above_limit(SQLite::Database& db, int64_t company_id,
                                                   const std::string& from, const std::string& to) {
  const LedgerKinds kinds = ledger_kinds(db, company_id);
  if (kinds.cash.empty()) return {};
  std::map<std::pair<std::string, std::string>, CashPayment> by_payee_day;
  for (const Voucher& v : cash_vouchers(db, company_id, from, to, kinds)) {
    for (auto& [payee, cash] : payees_of(v, kinds)) {
      // Keyed by (date, payee), so several vouchers to one payee on the same day add up, and the
      // map iterates by date then payee.
      CashPayment& p = by_payee_day[{v.date, payee}];
      p.date = v.date;
      p.payee = payee;
      p.amount += cash;
      p.vouchers.push_back(CashVoucher{v.type, v.number, cash});
    }
  }
  std::vector<CashPayment> above;
  for (auto& [key, p] : by_payee_day) {
    // The limit depends only on the payee's name, so it is set once per payee-day after summing.
    p.limit = is_transporter_freight(p.payee) ? kTransporterCashLimit : kCashPaymentLimit;
    // Paisa-exact: a sum of shares may carry a binary fraction.
    if (std::round(p.amount * 100) > p.limit * 100) above.push_back(std::move(p));
  }
  // stable_sort keeps the map's date-then-payee order among equal amounts.
  std::stable_sort(above.begin(), above.end(),
                   [](const CashPayment& a, const CashPayment& b) { return a.amount > b.amount; });
  return above;
}

}  // namespace tarvelo::risk
