/*
 * Computes one company's ratio analysis in two independent shapes. The snapshot path reads
 * GroupFigures once and derives sales, cost of goods sold, gross and net profit from the profit
 * and loss groups and the stock group. It pairs these with balance-sheet group figures in numeric
 * entries, where ratio_or_none, percent_or_none and turnover_days give null for a zero divisor.
 * The period path sums voucher lines per ledger once and refiles them under the profit and loss
 * groups. It computes profit through PlColumn with period stock, takes primary heads from the
 * balance sheet on to_date and debtors and stock from group_balances_on, and writes each ratio as
 * text.
 */
#include "reports/ratios.hpp"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include <fmt/format.h>

#include "reports/balance_sheet.hpp"
#include "reports/classification.hpp"
#include "reports/figures.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "reports/snapshot_figures.hpp"
#include "reports/statement_figures.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// A ratio with no basis (nothing to divide by) is null, shown as a dash.
json entry(const char* name, json curr, json prev, const char* unit, const char* good,
           const char* benchmark = nullptr) {
  // curr_known and prev_known mirror whether each value is non-null, so a reader need not test for
  // null; benchmark is added only when one is passed.
  json e = json::object();
  e["name"] = name;
  e["curr"] = curr;
  e["prev"] = prev;
  e["curr_known"] = !curr.is_null();
  e["prev_known"] = !prev.is_null();
  e["unit"] = unit;
  e["good"] = good;
  if (benchmark != nullptr) e["benchmark"] = benchmark;
  return e;
}

// Days from a turnover already rounded to 2 decimals; null (no basis) when
// either side of the turnover is 0 or the rounded turnover is 0.
json turnover_days(double numerator, double denominator) {
  // Testing the raw sides first keeps a zero divisor away from ratio_or_zero. Example: 1000 over
  // 400 is a turnover of 2.5, and 365 / 2.5 gives 146 days; 1 over 1000 rounds to a turnover of 0
  // and yields null instead of a division by 0.
  if (numerator == 0 || denominator == 0) return nullptr;
  double turnover = ratio_or_zero(numerator, denominator);
  if (turnover == 0) return nullptr;
  return round_whole(365 / turnover);
}

// a / b rounded, or null when b is 0 (a ratio with no basis).
json ratio_or_none(double a, double b, int decimals = 2) { return b == 0 ? json(nullptr) : json(round_to(a / b, decimals)); }
// Example: 25 over 200 gives 12.5; a zero divisor gives null.
json percent_or_none(double a, double b, int decimals = 1) {
  return b == 0 ? json(nullptr) : json(round_to(a / b * 100, decimals));
}

constexpr const char* kNoBasis = "\u2014";
// Text counterparts of ratio_or_none and percent_or_none: the quotient is written by fixed_text
// with 2 decimals, or 1 plus "%", and a zero divisor gives kNoBasis.
std::string ratio_text(double a, double b) { return b == 0 ? kNoBasis : fixed_text(a / b, 2); }
std::string percent_text(double a, double b) { return b == 0 ? kNoBasis : fixed_text(a / b * 100, 1) + "%"; }

// Every period ratio passes both benchmark and detail as free text.
json text_ratio(const char* name, std::string value, const char* benchmark, std::string detail) {
  json r = json::object();
  r["name"] = name;
  r["value"] = std::move(value);
  r["benchmark"] = benchmark;
  r["detail"] = std::move(detail);
  return r;
}

json section(const char* title, json ratios) {
  json s = json::object();
  s["title"] = title;
  s["ratios"] = std::move(ratios);
  return s;
}

// Balance of every stored group on `to_date`: the opening balances of the
// ledgers filed under it plus all their lines dated on or before that day.
// Lines of ledgers not in the ledger table count under the empty group name.
std::map<std::string, double> group_balances_on(SQLite::Database& db, int64_t company_id,
                                                const std::string& to_date) {
  // Openings are summed per stored group in SQL; TOTAL gives 0.0, not NULL, when every opening is
  // null, and ledgers without a group fall under the empty name.
  std::map<std::string, double> balances;
  SQLite::Statement openings(db,
                             "SELECT COALESCE(primary_group, ''), TOTAL(opening_balance) FROM ledgers"
                             " WHERE company_id = ? GROUP BY 1");
  openings.bind(1, company_id);
  while (openings.executeStep()) balances[openings.getColumn(0).getString()] += openings.getColumn(1).getDouble();
  // Summed per ledger first, then filed under each ledger's stored group.
  LedgerGroups groups = _get_ledger_groups_map(db, company_id);
  // With no start date, ledger_sums covers every line up to to_date, so adding them to the
  // openings gives each group's balance on that day.
  for (const LedgerSum& sum : ledger_sums(db, company_id, std::nullopt, to_date)) {
    auto it = groups.find(sum.ledger);
    // Balances stay signed here; the caller's balance lambda takes the absolute value.
    balances[it == groups.end() ? std::string() : it->second] += sum.amount;
  }
  return balances;
}

struct PeriodOthers {
  double indirect_income = 0;  // credits positive
  double interest = 0;         // expense positive
};

// Indirect income and interest over the period, from the sums of the ledgers
// of the three groups involved.
PeriodOthers indirect_income_and_interest(const std::vector<LedgerTotal>& totals) {
  // Indirect income keeps the sign of net_total, while interest is negated, so an interest ledger
  // total of -1200 becomes 1200 of interest.
  PeriodOthers others;
  for (const LedgerTotal& ledger : totals) {
    // Interest counts only ledgers under Indirect Expenses or Direct Expenses whose name
    // contains_lower matches "interest"; other expense ledgers add nothing.
    if (ledger.primary_group == "Indirect Incomes") {
      others.indirect_income += ledger.net_total;
    } else if ((ledger.primary_group == "Indirect Expenses" || ledger.primary_group == "Direct Expenses") &&
               contains_lower(ledger.name, "interest")) {
      others.interest -= ledger.net_total;
    }
  }
  return others;
}

}  // namespace

// Works on the whole-number text from fixed_text, so rounding is whatever fixed_text does; the
// minus sign is set aside while digits are grouped and restored at the end.
std::string western_grouped(double amount) {
  std::string digits = fixed_text(amount, 0);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  std::string out;
  int count = 0;
  // Walks the digits right to left and puts a comma before each new group of three, so "1234567"
  // becomes "1,234,567".
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (count > 0 && count % 3 == 0) out.insert(out.begin(), ',');
    out.insert(out.begin(), *it);
    ++count;
  }
  return negative ? "-" + out : out;
}

json get_ratio_analysis(int64_t company_id) {
  GroupFigures g;
  {
    // The store handle lives only inside this block, so it is out of scope before any ratio is
    // computed.
    auto db = store::get_db();
    g = GroupFigures::read(db, company_id);
  }
  // Sales count Direct Incomes together with Sales Accounts, in both years.
  double sales = g.curr("Sales Accounts") + g.curr("Direct Incomes");
  double sales_prev = g.prev("Sales Accounts") + g.prev("Direct Incomes");
  double purchases = g.curr("Purchase Accounts"), purchases_prev = g.prev("Purchase Accounts");
  double direct = g.curr("Direct Expenses"), direct_prev = g.prev("Direct Expenses");
  double indirect = g.curr("Indirect Expenses"), indirect_prev = g.prev("Indirect Expenses");
  double income = g.curr("Indirect Incomes"), income_prev = g.prev("Indirect Incomes");

  double closing_stock = g.curr("Stock-in-Hand");
  // The stored previous-year Stock-in-Hand serves as this year's opening stock. Example: purchases
  // 800, direct 100, opening 300 and closing 200 give cogs 1000.
  double opening_stock = g.prev("Stock-in-Hand");
  double cogs = purchases + direct + opening_stock - closing_stock;
  // The previous year closed with this year's opening stock and opened with
  // the stock the sync fetched for its first day.
  double cogs_prev = purchases_prev + direct_prev + g["Stock-in-Hand"].prev_opening - opening_stock;
  double gross_profit = sales - cogs, gross_profit_prev = sales_prev - cogs_prev;
  double net_profit = gross_profit + income - indirect;
  double net_profit_prev = gross_profit_prev + income_prev - indirect_prev;

  double ca = g.curr("Current Assets"), ca_prev = g.prev("Current Assets");
  double cl = g.curr("Current Liabilities"), cl_prev = g.prev("Current Liabilities");
  double fixed = g.curr("Fixed Assets");
  double capital = g.curr("Capital Account"), capital_prev = g.prev("Capital Account");
  double loans = g.curr("Loans (Liability)");
  // stored builds a lookup for debt_and_equity that returns std::nullopt for a group the snapshot
  // lacks and the current or previous figure otherwise; previous is copied into the inner lambda,
  // so the two lookups stay apart.
  auto stored = [&](bool previous) {
    return [&g, previous](const std::string& name) -> std::optional<double> {
      if (!g.has(name)) return std::nullopt;
      return previous ? g.prev(name) : g.curr(name);
    };
  };
  const DebtAndEquity leverage = debt_and_equity(stored(false)), leverage_prev = debt_and_equity(stored(true));
  // The comparison stock is the opening stock, the figure the previous year closed with.
  double stock = closing_stock, stock_prev = opening_stock;
  double debtors = g.curr("Sundry Debtors");
  double creditors = g.curr("Sundry Creditors");
  double cash_bank = g.curr("Cash-in-Hand") + g.curr("Bank Accounts");

  json record = json::object();
  record["profitability"] = json::array({
      entry("Gross Profit Margin", percent_or_none(gross_profit, sales), percent_or_none(gross_profit_prev, sales_prev),
            "%", "higher"),
      entry("Net Profit Margin", percent_or_none(net_profit, sales), percent_or_none(net_profit_prev, sales_prev), "%",
            "higher"),
      entry("Operating Expense Ratio", percent_or_none(indirect, sales), percent_or_none(indirect_prev, sales_prev),
            "%", "lower"),
      entry("Return on Capital", percent_or_none(net_profit, capital), percent_or_none(net_profit_prev, capital_prev),
            "%", "higher"),
  });
  // Quick Ratio subtracts the closing stock for the current year and the opening stock for the
  // previous year.
  record["liquidity"] = json::array({
      entry("Current Ratio", ratio_or_none(ca, cl), ratio_or_none(ca_prev, cl_prev), "x", "higher", "2.0"),
      entry("Quick Ratio", ratio_or_none(ca - stock, cl), ratio_or_none(ca_prev - stock_prev, cl_prev), "x", "higher",
            "1.0"),
      entry("Cash Ratio", ratio_or_none(cash_bank, cl), nullptr, "x", "higher"),
  });
  record["leverage"] = json::array({
      // Every page reads debt and equity alike: "Loans (Liability)" (with the
      // overdraft) against "Capital Account" (with its reserves).
      entry(kTotalDebtToEquity, ratio_or_none(leverage.debt, leverage.equity),
            ratio_or_none(leverage_prev.debt, leverage_prev.equity), "x", "lower", "2.0"),
      entry("Proprietary Ratio", percent_or_none(capital, ca + fixed), nullptr, "%", "higher"),
  });
  record["activity"] = json::array({
      // Last year's debtors and creditors are not stored: no basis.
      entry("Debtor Turnover", ratio_or_none(sales, debtors), nullptr, "x", "higher"),
      entry("Creditor Turnover", ratio_or_none(purchases, creditors), nullptr, "x", "higher"),
      entry("Stock Turnover", ratio_or_none(purchases, stock), nullptr, "x", "higher"),
      entry("Debtor Days", turnover_days(sales, debtors), nullptr, "days", "lower"),
      entry("Creditor Days", turnover_days(purchases, creditors), nullptr, "days", "lower"),
  });
  json summary = json::object();
  summary["sales"] = sales;
  summary["sales_prev"] = sales_prev;
  summary["gross_profit"] = gross_profit;
  summary["gross_profit_prev"] = gross_profit_prev;
  summary["net_profit"] = net_profit;
  summary["net_profit_prev"] = net_profit_prev;
  // Total assets here are current plus fixed assets; the period path also adds investments.
  summary["total_assets"] = ca + fixed;
  summary["total_liabilities"] = cl + loans;
  summary["net_worth"] = capital;
  record["summary"] = std::move(summary);
  return record;
}

json get_ratio_analysis_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date) {
  auto db = store::get_db();
  // One pass of per-ledger sums serves the profit figures and the others.
  std::vector<LedgerTotal> totals = _voucher_totals_by_ledger(db, company_id, from_date, to_date);
  // Refiling in place must happen before pl and others read totals, so a ledger under a user
  // sub-group counts under its primary group in both.
  file_under_profit_and_loss_groups(db, company_id, totals);
  VoucherPl pl = pl_from_ledger_totals(totals);
  PeriodOthers others = indirect_income_and_interest(totals);
  // Signed balances of ledgers filed directly under each group; balance turns them absolute and
  // reads 0 for a group without ledgers.
  std::map<std::string, double> balances = group_balances_on(db, company_id, to_date);
  auto balance = [&](const std::string& group) {
    auto it = balances.find(group);
    return it == balances.end() ? 0.0 : std::fabs(it->second);
  };

  double sales = pl.sales, purchases = pl.purchases, total_expenses = pl.total_expenses;
  // Gross and net profit as the profit and loss statement has them for the
  // same period: the synced stock enters only a whole financial year.
  PlGroups pl_groups;
  pl_groups.sales = pl.sales;  // with direct income
  // Indirect income comes from others, and direct_income is left as constructed because sales
  // already carries direct income.
  pl_groups.indirect_income = others.indirect_income;
  pl_groups.purchases = pl.purchases;
  pl_groups.direct_expenses = pl.direct_expenses;
  pl_groups.indirect_expenses = pl.indirect_expenses;
  // period_stocks gets the snapshot group figures and the range, and only its current opening and
  // closing stock are used here.
  const StockFigures stock_ends = period_stocks(db, company_id, read_group_figures(db, company_id), from_date, to_date).curr;
  const PlColumn statement{pl_groups, stock_ends};
  double gross_profit = statement.gross_profit();
  double net_profit = statement.net_profit();
  double interest = others.interest;
  // The primary heads as the balance sheet states them on to_date (each with
  // its sub-groups), so a ratio here reads the sheet's own figures.
  const json sheet = get_balance_sheet_as_of(company_id, to_date);
  auto head = [&](std::string_view group) {
    // Sides are searched in the order capital, liabilities, assets, and the first line with a
    // matching group wins; a missing head reads 0, and each figure is taken absolute.
    for (const char* side : {"capital", "liabilities", "assets"}) {
      for (const json& line : sheet[side]) {
        if (line["group"].get<std::string>() == group) return std::fabs(line["closing"].get<double>());
      }
    }
    return 0.0;
  };
  double ca = head(kCurrentAssets), cl = head(kCurrentLiabilities);
  double fixed = head(kFixedAssets), capital = head(kCapitalAccount);
  // Debtors and stock come from direct ledger balances, not from the sheet's heads, so ledgers
  // under their sub-groups are not included.
  double debtors = balance("Sundry Debtors"), stock = balance("Stock-in-Hand");
  double loans = head(kLoansLiability), investments = head(kInvestments);
  // Total assets include investments on this path.
  double total_assets = ca + fixed + investments;
  double equity = capital, total_debt = loans;
  // w shortens the detail strings; each amount is written whole with a comma every three digits.
  auto w = [](double amount) { return western_grouped(amount); };

  json sections = json::array();
  sections.push_back(section(
      "Liquidity Ratios",
      json::array({text_ratio("Current Ratio", ratio_text(ca, cl), "> 1.5",
                              "Current Assets (" + w(ca) + ") / Current Liabilities (" + w(cl) + ")"),
                   text_ratio("Quick Ratio", ratio_text(ca - stock, cl), "> 1.0",
                              "(Current Assets - Stock) / Current Liabilities")})));
  sections.push_back(section(
      "Profitability Ratios",
      json::array({text_ratio("Gross Profit Margin", percent_text(gross_profit, sales), "Industry-specific",
                              "Gross Profit (" + w(gross_profit) + ") / Revenue (" + w(sales) + ")"),
                   text_ratio("Net Profit Margin", percent_text(net_profit, sales), "> 10%",
                              "Net Profit (" + w(net_profit) + ") / Revenue (" + w(sales) + ")"),
                   text_ratio("Return on Equity (ROE)", percent_text(net_profit, equity), "> 15%",
                              "Net Profit / Equity (" + w(equity) + ")"),
                   text_ratio("Return on Assets (ROA)", percent_text(net_profit, total_assets), "> 5%",
                              "Net Profit / Total Assets (" + w(total_assets) + ")")})));
  sections.push_back(section(
      "Efficiency Ratios",
      json::array({text_ratio("Debtor Turnover", ratio_text(sales, debtors), "Higher is better",
                              "Revenue / Avg Debtors (" + w(debtors) + ")"),
                   text_ratio("Asset Turnover", ratio_text(sales, total_assets), "Industry-specific",
                              "Revenue / Total Assets")})));
  // Interest coverage divides profit plus interest by interest; when no interest ledger has lines,
  // interest is 0 and the value is kNoBasis.
  sections.push_back(section(
      "Leverage Ratios",
      json::array({text_ratio(kTotalDebtToEquity, ratio_text(total_debt, equity), "< 2.0",
                              "Total Debt (" + w(total_debt) + ") / Equity (" + w(equity) + ")"),
                   text_ratio("Interest Coverage", ratio_text(net_profit + interest, interest), "> 3.0",
                              "(Profit + Interest) / Interest Expense (" + w(interest) + ")")})));
  // Total expenses are pl.total_expenses as pl_from_ledger_totals computed them from the refiled
  // totals.
  sections.push_back(section(
      "Operating Ratios",
      json::array({text_ratio("Operating Expense Ratio", percent_text(total_expenses, sales), "Lower is better",
                              "Total Expenses (" + w(total_expenses) + ") / Revenue (" + w(sales) + ")"),
                   text_ratio("Purchase-to-Sales", percent_text(purchases, sales), "Industry-specific",
                              "Purchases (" + w(purchases) + ") / Revenue (" + w(sales) + ")")})));
  return sections;
}

}  // namespace tarvelo::reports
