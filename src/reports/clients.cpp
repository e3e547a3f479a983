/*
 * Builds the clients overview rows. After picking the companies, it reads the group balances of
 * every company in one grouped query and the ledger totals of every company in another. From those
 * two maps it derives each company's profit figures, receivables, payables and cash and bank. Both
 * maps are keyed by company id and indexed once per listed company, so a company missing from
 * either still gets a row built from default-constructed figures. The company list is read first,
 * and an empty list returns before either grouped query runs.
 */
#include "reports/clients.hpp"

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "demo/demo_data.hpp"
#include "reports/cash_bank.hpp"
#include "reports/figures.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// Ledger totals of one company: debtors in debit, creditors in credit, and
// the bank ledgers' money held (overdrafts included, reducing it).
struct LedgerTotals {
  double receivables = 0;
  double payables = 0;
  double cash_bank = 0;  // net of overdrafts, as the dashboard states it
};

// Keeps only the magnitude of each group's closing and previous-year balances, so signs play no
// part later. A company gets an entry as soon as it has any of the listed groups, and each row is
// handed to GroupFigures::set under its group name.
std::map<int64_t, GroupFigures> group_figures_by_company(SQLite::Database& db) {
  std::map<int64_t, GroupFigures> figures;
  SQLite::Statement statement(db,
                              "SELECT company_id, name, ABS(COALESCE(closing_balance, 0)),"
                              " ABS(COALESCE(prev_year_balance, 0)) FROM groups_tally"
                              " WHERE name IN ('Sales Accounts', 'Direct Incomes', 'Purchase Accounts',"
                              " 'Direct Expenses', 'Indirect Expenses', 'Indirect Incomes', 'Stock-in-Hand',"
                              " 'Cash-in-Hand')");
  while (statement.executeStep()) {
    figures[statement.getColumn(0).getInt64()].set(
        statement.getColumn(1).getString(),
        GroupSnapshot{statement.getColumn(2).getDouble(), statement.getColumn(3).getDouble()});
  }
  return figures;
}

// Case-insensitive substring test: "Sundry Debtors" lowers to "sundry debtors", which contains
// "debtor". The word is compared as given, so it must already be lower-case.
bool names(const std::string& group, std::string_view word) {
  std::string lowered = group;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered.find(word) != std::string::npos;
}

// One pass over every ledger, summed by company and primary group (a plain
// scan and a sort: cheaper than walking the name index and matching group
// names on every ledger); each group is then read once for what it holds.
std::map<int64_t, LedgerTotals> ledger_totals_by_company(SQLite::Database& db) {
  std::map<int64_t, LedgerTotals> totals;
  CashAndBankByCompany money;
  SQLite::Statement statement(db,
                              "SELECT company_id, COALESCE(primary_group, ''),"
                              " TOTAL(CASE WHEN closing_balance < 0 THEN closing_balance END),"
                              " TOTAL(CASE WHEN closing_balance > 0 THEN closing_balance END),"
                              " TOTAL(closing_balance)"
                              " FROM ledgers NOT INDEXED GROUP BY company_id, primary_group");
  while (statement.executeStep()) {
    const int64_t id = statement.getColumn(0).getInt64();
    const std::string group = statement.getColumn(1).getString();
    LedgerTotals& company = totals[id];
    // Debtors count only their negative (debit) balances, negated: ledgers of -500 and +200 under
    // a debtor group add 500, and the +200 is left out. TOTAL gives 0.0 when no row matches, so a
    // group whose ledgers are all in credit adds nothing.
    if (names(group, "debtor")) company.receivables -= statement.getColumn(2).getDouble();
    // Creditors take only their positive (credit) total, so a creditor in debit does not reduce
    // payables.
    if (names(group, "creditor")) company.payables += statement.getColumn(3).getDouble();
    // Every group's net total is offered to the cash-and-bank accumulator, whatever its group,
    // with the company id so that finish can split the result by company.
    money.add(id, group, statement.getColumn(4).getDouble());
  }
  // totals[id] inserts an entry, so a company that only has cash or bank figures still gets one.
  for (auto& [id, figures] : money.finish(db)) totals[id].cash_bank = figures.net();
  return totals;
}

// Example: a loss of any size is "bad"; net profit 20 on sales 1000 is 2 %, so "warn"; 50 on 1000
// is 5 %, so "good". Testing sales for 0 first keeps the division off a zero divisor.
const char* health_of(double net_profit, double sales) {
  if (net_profit < 0) return "bad";
  if (sales == 0 || net_profit / sales * 100 < 3) return "warn";
  return "good";
}

json overview_row(const json& company, const GroupFigures& g, const LedgerTotals& ledgers) {
  // Opening stock is the stock group's previous-year figure. Example: purchases 600, direct
  // expenses 100, opening stock 200 and closing stock 300 give cogs 600. On sales 1000 that leaves
  // gross profit 400, and indirect income 20 with indirect expenses 250 leaves net profit 170.
  double sales = g.curr("Sales Accounts") + g.curr("Direct Incomes");
  double opening_stock = g.prev("Stock-in-Hand"), closing_stock = g.curr("Stock-in-Hand");
  double cogs = opening_stock + g.curr("Purchase Accounts") + g.curr("Direct Expenses") - closing_stock;
  double gross_profit = sales - cogs;
  double net_profit = gross_profit + g.curr("Indirect Incomes") - g.curr("Indirect Expenses");
  json row = json::object();
  row["id"] = company["id"];
  row["name"] = company["name"];
  row["sales"] = sales;
  row["gross_profit"] = gross_profit;
  row["gross_profit_pct"] = percent_or_zero(gross_profit, sales);
  row["net_profit"] = net_profit;
  row["net_profit_pct"] = percent_or_zero(net_profit, sales);
  row["receivables"] = ledgers.receivables;
  row["payables"] = ledgers.payables;
  row["cash_bank"] = ledgers.cash_bank;
  row["closing_stock"] = closing_stock;
  row["last_synced_at"] = company["last_synced_at"];
  row["health"] = health_of(net_profit, sales);
  return row;
}

}  // namespace

std::vector<json> get_clients_overview(const std::optional<std::vector<int64_t>>& company_ids) {
  auto db = store::get_db();
  std::vector<json> companies;
  if (company_ids) {
    // Duplicate ids collapse in the set, and ids of no stored company match nothing. On this path
    // neither activity nor the demo name is checked.
    std::set<int64_t> wanted(company_ids->begin(), company_ids->end());
    if (wanted.empty()) return {};
    for (json& company : store::query(db, "SELECT id, name, last_synced_at FROM companies ORDER BY name")) {
      // Rows keep the query's name order, not the order in which the ids were given.
      if (wanted.count(company["id"].get<int64_t>())) companies.push_back(std::move(company));
    }
  } else {
    // The firm's own clients: the demo company stays out of them.
    companies = store::query(db, "SELECT id, name, last_synced_at FROM companies WHERE is_active = 1 AND name != ? "
                             "ORDER BY name", demo::DEMO_COMPANY_NAME);
  }
  if (companies.empty()) return {};
  // Two grouped queries cover every company at once.
  std::map<int64_t, GroupFigures> groups = group_figures_by_company(db);
  std::map<int64_t, LedgerTotals> ledgers = ledger_totals_by_company(db);
  std::vector<json> rows;
  rows.reserve(companies.size());
  for (const json& company : companies) {
    int64_t id = company["id"].get<int64_t>();
    // operator[] inserts default-constructed figures for a company with no stored groups or
    // ledgers, so its row is still built.
    rows.push_back(overview_row(company, groups[id], ledgers[id]));
  }
  return rows;
}

}  // namespace tarvelo::reports
