/*
 * Builds the cash and bank report records and the CashAndBank figures that other pages total. The
 * balance functions select ledgers with the kCashOrBank SQL filter and turn each one into a JSON
 * row paired with its stored group. split_and_total then sorts those rows into cash and bank
 * lists, and balances_record totals them. Quarter balances come from a second balances_on call at
 * the last quarter end, matched back to the rows by ledger name. The CashAndBank path first adds
 * up ledger balances and then lets the stored balances of the three reserved groups overwrite
 * them, so the ledger pass must run before the group pass.
 */
#include "reports/cash_bank.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "common/local_time.hpp"
#include "reports/classification.hpp"
#include "reports/figures.hpp"
#include "reports/ledger_sums.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// Ledgers whose group names cash or bank (the bank test completed in C++,
// where the "od" exclusion is applied).
const char* const kCashOrBank =
    "(LOWER(primary_group) LIKE '%cash%' OR LOWER(primary_group) LIKE '%bank%')";

json balances_record(std::vector<json> cash, std::vector<json> bank) {
  // Totals use absolute values, so a cash ledger at -300 and another at +50 give a total of 350,
  // not 250.
  auto total = [](const std::vector<json>& rows) {
    double sum = 0;
    for (const json& row : rows) sum += std::fabs(row["closing_balance"].get<double>());
    return sum;
  };
  json record = json::object();
  record["total_cash"] = total(cash);
  record["total_bank"] = total(bank);
  record["cash_ledgers"] = std::move(cash);
  record["bank_ledgers"] = std::move(bank);
  // Key order as the page expects it.
  json ordered = json::object();
  // ordered_json keeps insertion order, and the totals had to be inserted before the lists were
  // moved out of cash and bank, so the keys are inserted again in the wanted order.
  for (const char* key : {"cash_ledgers", "bank_ledgers", "total_cash", "total_bank"}) ordered[key] = record[key];
  return ordered;
}

// Splits rows (each with a "primary_group" the row keeps only here) into the
// cash and bank selections, in the given order.
json split_and_total(std::vector<std::pair<std::string, json>> rows) {
  std::vector<json> cash, bank;
  for (auto& [group, row] : rows) {
    // The two tests are not exclusive. A group such as "Cash at Bank" puts the row in both lists,
    // and a bank group containing "od" puts it in neither.
    if (is_cash_group(group)) cash.push_back(row);
    if (is_bank_group(group, true)) bank.push_back(row);
  }
  return balances_record(std::move(cash), std::move(bank));
}

// The last quarter end (31 March, 30 June, 30 September, 31 December) on or
// before the date.
Date quarter_end_on_or_before(const Date& date) {
  // Subtracting month % 3 gives the quarter-end month at or below the month: May (5) gives 3, so
  // 10 May 2025 yields 31 March 2025, while 30 June is itself returned.
  const int month = date.month - date.month % 3;  // 3, 6, 9, 12, or 0 in January and February
  if (month == date.month && date.day == days_in_month(date.year, month)) return date;
  // In a quarter-end month before its last day, the previous quarter is meant. 15 June gives
  // end_month 3, so 31 March. 10 March gives 0 and falls to 31 December of the year before, as
  // January and February do.
  const int end_month = month == date.month ? month - 3 : month;
  if (end_month <= 0) return Date{date.year - 1, 12, 31};
  return Date{date.year, end_month, days_in_month(date.year, end_month)};
}

// Declared ahead so that set_quarter_balances can call it. The definition comes after the public
// functions, in the same unnamed namespace.
json balances_on(int64_t company_id, const std::string& to_date);

// Sets each row's this_quarter_balance to its balance at the last quarter end
// on or before `reference`, and the record's quarter_end to that date.
void set_quarter_balances(int64_t company_id, json& record, const Date& reference) {
  const std::string quarter_end = quarter_end_on_or_before(reference).iso();
  const json at_quarter_end = balances_on(company_id, quarter_end);
  std::unordered_map<std::string, double> balance;
  for (const char* list : {"cash_ledgers", "bank_ledgers"}) {
    // Names are collected from both lists, so a ledger listed as both cash and bank maps to one
    // balance.
    for (const json& row : at_quarter_end[list]) balance[row["name"].get<std::string>()] = row["closing_balance"].get<double>();
  }
  for (const char* list : {"cash_ledgers", "bank_ledgers"}) {
    for (json& row : record[list]) {
      auto it = balance.find(row["name"].get<std::string>());
      // A row whose name is absent from the quarter-end record gets 0, replacing whatever
      // this_quarter_balance it had.
      row["this_quarter_balance"] = it == balance.end() ? 0.0 : it->second;
    }
  }
  record["quarter_end"] = quarter_end;
}

}  // namespace

namespace {

// Adds one ledger to its company's figures (its group chosen as the page
// chooses it).
void add_cash_or_bank_ledger(CashAndBank& figures, const std::string& name, const std::string& group, double closing) {
  if (is_cash_group(group)) {
    // Stored debits are negative, so subtracting makes held cash positive: a closing of -1200 adds
    // 1200. Testing cash first makes a group naming both cash and bank count as cash only.
    figures.cash -= closing;
  } else if (is_bank_group(group, true)) {
    figures.bank -= closing;
  } else if (is_bank_group(group, false)) {
    figures.overdraft += closing;
    if (closing != 0) figures.overdraft_ledgers.push_back(json{{"name", name}, {"closing_balance", closing}});
  }
}

// The groups whose own balance, where Tally gave it, is the figure.
const char* const kCashBankGroups = "name IN ('Cash-in-Hand', 'Bank Accounts', 'Bank OD A/c')";

// Where Tally gave the group's own balance (which includes its sub-groups),
// that is the figure.
void apply_cash_or_bank_group(CashAndBank& figures, const std::string& name, double closing) {
  // Assignment, not addition: the group's figure replaces the ledger sum for that kind, so this
  // must run after every ledger has been added. The query yields only the three names, so the
  // final branch is "Bank OD A/c".
  if (name == "Cash-in-Hand") figures.cash = -closing;
  else if (name == "Bank Accounts") figures.bank = -closing;
  else figures.overdraft = closing;
}

void snap(CashAndBank& figures) {
  // Applied only after both passes, so the figure snapped is the group's own balance where one was
  // stored.
  figures.cash = snapped_to_paisa(figures.cash);
  figures.bank = snapped_to_paisa(figures.bank);
  figures.overdraft = snapped_to_paisa(figures.overdraft);
}

}  // namespace

CashAndBank read_cash_and_bank(SQLite::Database& db, int64_t company_id) {
  CashAndBank figures;
  // Ordered by absolute balance, largest first, then by id, which is the order overdraft_ledgers
  // keeps.
  SQLite::Statement ledgers(db, std::string("SELECT name, COALESCE(primary_group, ''), COALESCE(closing_balance, 0)"
                                            " FROM ledgers WHERE company_id = ? AND ") +
                                    kCashOrBank + " ORDER BY ABS(COALESCE(closing_balance, 0)) DESC, id");
  ledgers.bind(1, company_id);
  while (ledgers.executeStep()) {
    add_cash_or_bank_ledger(figures, ledgers.getColumn(0).getString(), ledgers.getColumn(1).getString(),
                            ledgers.getColumn(2).getDouble());
  }
  // A kind whose group is not stored for the company keeps its ledger-based figure.
  SQLite::Statement groups(
      db, std::string("SELECT name, COALESCE(closing_balance, 0) FROM groups_tally WHERE company_id = ? AND ") +
              kCashBankGroups);
  groups.bind(1, company_id);
  while (groups.executeStep()) {
    apply_cash_or_bank_group(figures, groups.getColumn(0).getString(), groups.getColumn(1).getDouble());
  }
  snap(figures);
  return figures;
}

void CashAndBankByCompany::add(int64_t company_id, const std::string& primary_group, double closing_sum) {
  // A summed row has no ledger name, and any overdraft entries this pushes are cleared in finish.
  add_cash_or_bank_ledger(figures_[company_id], "", primary_group, closing_sum);
}

std::map<int64_t, CashAndBank> CashAndBankByCompany::finish(SQLite::Database& db) {
  // There is no company filter, so every company with one of the three groups gets an entry, even
  // one that add never saw.
  SQLite::Statement groups(
      db, std::string("SELECT company_id, name, COALESCE(closing_balance, 0) FROM groups_tally WHERE ") + kCashBankGroups);
  while (groups.executeStep()) {
    apply_cash_or_bank_group(figures_[groups.getColumn(0).getInt64()], groups.getColumn(1).getString(),
                             groups.getColumn(2).getDouble());
  }
  for (auto& [id, one] : figures_) {
    one.overdraft_ledgers.clear();
    snap(one);
  }
  return std::move(figures_);
}

json get_cashbank_closing_balances(int64_t company_id) {
  auto db = store::get_db();
  // The group column goes only into the pair's first element, so it drives the split but does not
  // appear in the row.
  SQLite::Statement statement(db, std::string("SELECT name, COALESCE(primary_group, ''),"
                                              " COALESCE(closing_balance, 0), COALESCE(prev_year_balance, 0),"
                                              " COALESCE(this_quarter_balance, 0)"
                                              " FROM ledgers WHERE company_id = ? AND ") +
                                      kCashOrBank + " ORDER BY ABS(COALESCE(closing_balance, 0)) DESC, id");
  statement.bind(1, company_id);
  std::vector<std::pair<std::string, json>> rows;
  while (statement.executeStep()) {
    json row = json::object();
    row["name"] = statement.getColumn(0).getString();
    row["closing_balance"] = statement.getColumn(2).getDouble();
    row["prev_year_balance"] = statement.getColumn(3).getDouble();
    row["this_quarter_balance"] = statement.getColumn(4).getDouble();
    rows.emplace_back(statement.getColumn(1).getString(), std::move(row));
  }
  return split_and_total(std::move(rows));
}

json get_cashbank_balances(int64_t company_id) {
  json record = get_cashbank_closing_balances(company_id);
  // Replaces each row's stored this_quarter_balance, as read by get_cashbank_closing_balances,
  // with the balance computed from the lines.
  set_quarter_balances(company_id, record, today());
  return record;
}

json get_cashbank_balances_as_of(int64_t company_id, const std::string& to_date) {
  json record = balances_on(company_id, to_date);
  // When to_date does not parse, the record has no quarter_end key and its rows keep their stored
  // this_quarter_balance.
  if (auto date = Date::parse(to_date)) set_quarter_balances(company_id, record, *date);
  return record;
}

namespace {

json balances_on(int64_t company_id, const std::string& to_date) {
  auto db = store::get_db();
  std::unordered_map<std::string, double> voucher_nets;
  // There is no start date, so every line up to to_date counts. Sums are keyed by ledger name, so
  // ledgers are matched by name, not by id.
  for (const LedgerSum& sum : ledger_sums(db, company_id, std::nullopt, to_date)) voucher_nets[sum.ledger] = sum.amount;
  SQLite::Statement statement(
      db, std::string("SELECT l.name, COALESCE(l.primary_group, ''), COALESCE(l.prev_year_balance, 0),"
                      " COALESCE(l.this_quarter_balance, 0), COALESCE(l.opening_balance, 0)"
                      " FROM ledgers l WHERE l.company_id = ? AND ") +
              kCashOrBank + " ORDER BY l.id");
  statement.bind(1, company_id);
  std::vector<std::pair<std::string, json>> rows;
  while (statement.executeStep()) {
    double opening = statement.getColumn(4).getDouble();
    auto net = voucher_nets.find(statement.getColumn(0).getString());
    double voucher_net = net == voucher_nets.end() ? 0.0 : net->second;
    json row = json::object();
    row["name"] = statement.getColumn(0).getString();
    // Example: an opening of -5000 and lines netting -1500 give a closing balance of -6500. A
    // ledger with no lines keeps its opening.
    row["closing_balance"] = opening + voucher_net;
    row["prev_year_balance"] = statement.getColumn(2).getDouble();
    row["this_quarter_balance"] = statement.getColumn(3).getDouble();
    row["opening_balance"] = opening;
    row["voucher_net"] = voucher_net;
    rows.emplace_back(statement.getColumn(1).getString(), std::move(row));
  }
  // The query orders by id, and the stable sort keeps id order among equal absolute balances. This
  // matches the ABS DESC, id order of the stored-balance query.
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return std::fabs(a.second["closing_balance"].template get<double>()) >
           std::fabs(b.second["closing_balance"].template get<double>());
  });
  return split_and_total(std::move(rows));
}

}  // namespace

std::vector<json> get_monthly_cashbank_trend(int64_t company_id) {
  auto db = store::get_db();
  // Each ledger's kind: cash first, then bank (overdraft groups left out).
  enum class Kind { cash, bank };
  std::unordered_map<std::string, Kind> kinds;
  SQLite::Statement ledgers(db, std::string("SELECT name, COALESCE(primary_group, '') FROM ledgers"
                                            " WHERE company_id = ? AND ") +
                                    kCashOrBank);
  ledgers.bind(1, company_id);
  while (ledgers.executeStep()) {
    const std::string group = ledgers.getColumn(1).getString();
    // Cash is tested first, so a group naming both counts as cash. A bank group containing "od"
    // matches neither branch, and its ledger is left out of the trend.
    if (is_cash_group(group)) {
      kinds[ledgers.getColumn(0).getString()] = Kind::cash;
    } else if (is_bank_group(group, true)) {
      kinds[ledgers.getColumn(0).getString()] = Kind::bank;
    }
  }
  // Without any cash or bank ledger, no month is listed, even if the company has lines.
  if (kinds.empty()) return {};
  // Every month with any line is listed, with the cash and bank ledgers' sums.
  std::map<std::string, std::pair<double, double>> by_month;
  for (const LedgerMonthSum& sum : ledger_month_sums(db, company_id, std::nullopt, std::nullopt)) {
    // The month entry is made before the kind test, so a month whose lines are all on other
    // ledgers still appears, with cash and bank at 0.
    auto& month = by_month[sum.month];
    auto kind = kinds.find(sum.ledger);
    if (kind == kinds.end()) continue;
    (kind->second == Kind::cash ? month.first : month.second) += sum.amount;
  }
  std::vector<json> months;
  // std::map yields the months in ascending order of their key text.
  for (const auto& [ym, amounts] : by_month) {
    auto [cash, bank] = amounts;
    json month = json::object();
    month["month"] = month_label(ym);
    month["cash"] = round_to(cash, 2);
    month["bank"] = round_to(bank, 2);
    // The total is rounded from the unrounded sums, so it can differ by a paisa from the shown
    // cash plus bank.
    month["total"] = round_to(cash + bank, 2);
    months.push_back(std::move(month));
  }
  return months;
}

}  // namespace tarvelo::reports
