#pragma once
// Cash and bank: the cash ledgers and the bank ledgers with their balances,
// and the monthly net movement of both.
//
// A cash ledger's stored group contains "cash"; a bank ledger's contains
// "bank" and not "od" (which leaves bank overdraft groups out), both compared
// in lower case. The two selections of the balance functions are independent,
// so a ledger under a group such as "Cash at Bank" is in both lists. Each
// function opens its own store connection; a store failure throws.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// Year-end balances: {"cash_ledgers", "bank_ledgers", "total_cash",
// "total_bank", "quarter_end"}. Rows carry `name`, `closing_balance` (signed,
// as stored), `prev_year_balance` and `this_quarter_balance` (the balance on
// `quarter_end`, the last quarter end on or before today, as
// get_cashbank_balances_as_of gives it), ordered by |closing balance|
// descending, zero balances included. Each total is the sum of |closing
// balance| over its rows, so a cash ledger in credit raises the total.
json get_cashbank_balances(int64_t company_id);

// The same record without the balances on the quarter end, for callers that
// need only the closing balances and totals (the query bar): no quarter_end
// key, and each row's this_quarter_balance as the ledger table stores it.
json get_cashbank_closing_balances(int64_t company_id);

// Balances on `to_date`: the same record, where each row's `closing_balance`
// is its stored opening balance plus every stored line dated on or before
// `to_date` (lines of both synced years), with the extra keys
// `opening_balance` and `voucher_net` (that sum, 0 without lines); the
// quarter balance is the balance on the last quarter end on or before
// `to_date`.
json get_cashbank_balances_as_of(int64_t company_id, const std::string& to_date);

// Monthly records `month` ("Apr 2025"), `cash`, `bank`, `total`, oldest first,
// for every month in which the company has any line. Amounts are signed as
// stored (money coming in is a debit, so a month in which cash grows is
// negative) and rounded to 2 decimals. Here a ledger whose group names both
// cash and bank counts as cash only. Empty when the company has neither kind.
std::vector<json> get_monthly_cashbank_trend(int64_t company_id);

// A company's cash and bank as every page that totals it states it: the money
// held in cash ledgers and bank accounts less what is drawn on overdraft
// accounts (ledgers under a bank group whose name contains "od"), which are
// listed. Year-end balances: the groups "Cash-in-Hand", "Bank Accounts" and
// "Bank OD A/c" as Tally reports them where stored, else the ledgers of each
// kind (a ledger whose group names both cash and bank counts as cash). Uses
// the caller's connection.
struct CashAndBank {
  double cash = 0;       // held: debit balances positive
  double bank = 0;       // held in bank accounts
  double overdraft = 0;  // drawn: credit balances positive
  std::vector<json> overdraft_ledgers;  // {name, closing_balance} as stored
  double net() const { return cash + bank - overdraft; }
};
CashAndBank read_cash_and_bank(SQLite::Database& db, int64_t company_id);
// The same figures for many companies at once, from their ledgers' closing
// balances summed by company and primary group: `add` once for each such
// sum (any group: only cash and bank groups count), then `finish` applies
// the groups' own balances as read_cash_and_bank does and gives each
// company's figures by id (overdraft_ledgers left empty).
class CashAndBankByCompany {
 public:
  void add(int64_t company_id, const std::string& primary_group, double closing_sum);
  std::map<int64_t, CashAndBank> finish(SQLite::Database& db);

 private:
  std::map<int64_t, CashAndBank> figures_;
};

}  // namespace tarvelo::reports
