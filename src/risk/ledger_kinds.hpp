#pragma once
// The kinds of ledger the risk checks tell apart, read once per computation
// from the company's ledgers and its stored group tree: a ledger is of a kind
// when its parent or stored primary group is one of the kind's groups or any
// group below them.
//
//  - cash: under Cash-in-Hand (or a group named "Cash"), a ledger named
//    "Cash", or one filed straight under Current Assets whose name says cash;
//  - bank: under Bank Accounts, Bank OD A/c or Bank OCC A/c;
//  - tax: under Duties & Taxes;
//  - loans taken: under Loans (Liability), Secured Loans or Unsecured Loans,
//    bank overdrafts excluded (loans and advances given are assets, not here);
//  - expense: under Indirect Expenses, Direct Expenses, Purchase Accounts or
//    Misc. Expenses;
//  - not spending: loans taken, Loans & Advances (Asset), Deposits (Asset)
//    and Capital Account, where money paid out is lent, repaid, deposited or
//    drawn, not spent.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <SQLiteCpp/Database.h>

namespace tarvelo::risk {

struct LedgerKinds {
  std::unordered_set<std::string> cash, bank, tax, loans_taken, expense, not_spending;

  bool is_cash(const std::string& ledger) const { return cash.count(ledger) > 0; }
  bool is_bank(const std::string& ledger) const { return bank.count(ledger) > 0; }
  bool is_tax(const std::string& ledger) const { return tax.count(ledger) > 0; }
  // Money that only moves between the business's own cash and bank, or goes
  // to the tax authorities: never a payee of a cash payment.
  bool is_own_money_or_tax(const std::string& ledger) const {
    return is_cash(ledger) || is_bank(ledger) || is_tax(ledger);
  }
  // Not a payee of a cash payment either: money lent, repaid or drawn.
  bool is_not_spending(const std::string& ledger) const { return not_spending.count(ledger) > 0; }
};

// Uses the caller's connection; a store failure throws.
LedgerKinds ledger_kinds(SQLite::Database& db, int64_t company_id);

// True when `word` starts a word of the lower-cased ledger name: "rent" in
// "office rent" and "rental", not in "torrent" or "current".
bool has_word_start(std::string_view lowered_name, std::string_view word);

}  // namespace tarvelo::risk
