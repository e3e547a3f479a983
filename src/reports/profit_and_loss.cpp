#include "reports/profit_and_loss.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "reports/classification.hpp"
#include "reports/periods.hpp"
#include "reports/store_reads.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// The order in which the statement lists its groups.
constexpr std::string_view kIncomeOrder[] = {kSalesAccounts, kIndirectIncomes, kDirectIncomes};
constexpr std::string_view kExpenseOrder[] = {kPurchaseAccounts, kDirectExpenses, kIndirectExpenses};

// The current and comparison figure of each of the six groups.
struct Figures {
  std::map<std::string, double, std::less<>> curr;
  std::map<std::string, double, std::less<>> prev;
  double get_curr(std::string_view group) const {
    auto it = curr.find(group);
    return it == curr.end() ? 0.0 : it->second;
  }
  double get_prev(std::string_view group) const {
    auto it = prev.find(group);
    return it == prev.end() ? 0.0 : it->second;
  }
};

struct Stock {
  double opening = 0;
  double closing = 0;
};

// Stock-in-Hand as synced: closing balance and opening balance (its
// previous-year column), as magnitudes.
Stock synced_stock(const std::map<std::string, GroupFigure>& groups) {
  return Stock{abs_prev_year(groups, kStockInHand), abs_closing(groups, kStockInHand)};
}

json group_entry(std::string_view group, double closing, double prev_year, json ledgers) {
  return json{{"group", group}, {"closing", closing}, {"prev_year", prev_year}, {"ledgers", std::move(ledgers)}};
}

// trading and pnl maps from the six group figures and the stocks.
void fill_statement(json& record, const Figures& f, const Stock& stock) {
  const double sales_curr = f.get_curr(kSalesAccounts), sales_prev = f.get_prev(kSalesAccounts);
  const double di_curr = f.get_curr(kDirectIncomes), di_prev = f.get_prev(kDirectIncomes);
  const double purch_curr = f.get_curr(kPurchaseAccounts), purch_prev = f.get_prev(kPurchaseAccounts);
  const double de_curr = f.get_curr(kDirectExpenses), de_prev = f.get_prev(kDirectExpenses);
  const double ii_curr = f.get_curr(kIndirectIncomes), ii_prev = f.get_prev(kIndirectIncomes);
  const double ie_curr = f.get_curr(kIndirectExpenses), ie_prev = f.get_prev(kIndirectExpenses);

  const double revenue_curr = sales_curr + di_curr, revenue_prev = sales_prev + di_prev;
  // The comparison year: opening stock unknown (0), closing stock = this year's opening.
  const double opening_prev = 0, closing_prev = stock.opening;
  const double cogs_curr = stock.opening + purch_curr + de_curr - stock.closing;
  const double cogs_prev = opening_prev + purch_prev + de_prev - closing_prev;
  const double gp_curr = revenue_curr - cogs_curr, gp_prev = revenue_prev - cogs_prev;

  json trading = json::object();
  trading["sales_curr"] = sales_curr;
  trading["sales_prev"] = sales_prev;
  trading["direct_income_curr"] = di_curr;
  trading["direct_income_prev"] = di_prev;
  trading["revenue_curr"] = revenue_curr;
  trading["revenue_prev"] = revenue_prev;
  trading["opening_stock_curr"] = stock.opening;
  trading["opening_stock_prev"] = opening_prev;
  trading["purchases_curr"] = purch_curr;
  trading["purchases_prev"] = purch_prev;
  trading["direct_exp_curr"] = de_curr;
  trading["direct_exp_prev"] = de_prev;
  trading["closing_stock_curr"] = stock.closing;
  trading["closing_stock_prev"] = closing_prev;
  trading["cogs_curr"] = cogs_curr;
  trading["cogs_prev"] = cogs_prev;
  trading["gp_curr"] = gp_curr;
  trading["gp_prev"] = gp_prev;

  json pnl = json::object();
  pnl["gp_curr"] = gp_curr;
  pnl["gp_prev"] = gp_prev;
  pnl["indirect_income_curr"] = ii_curr;
  pnl["indirect_income_prev"] = ii_prev;
  pnl["indirect_exp_curr"] = ie_curr;
  pnl["indirect_exp_prev"] = ie_prev;
  pnl["np_curr"] = gp_curr + ii_curr - ie_curr;
  pnl["np_prev"] = gp_prev + ii_prev - ie_prev;

  record["trading"] = trading;
  record["pnl"] = pnl;
}

json latest_line_date(SQLite::Database& db, int64_t company_id) {
  json row = store::query_one(db, "SELECT MAX(date) AS d FROM voucher_ledger_entries WHERE company_id = ?", company_id);
  return row.is_null() ? json(nullptr) : row["d"];
}

}  // namespace

json get_pl_data(int64_t company_id) {
  auto db = store::get_db();
  const auto groups = read_group_figures(db, company_id);
  const auto ledgers = read_ledgers(db, company_id);  // largest |closing| first

  Figures figures;
  auto entry_for = [&](std::string_view group) {
    const double closing = abs_closing(groups, group), prev_year = abs_prev_year(groups, group);
    figures.curr[std::string(group)] = closing;
    figures.prev[std::string(group)] = prev_year;
    json rows = json::array();
    for (const auto& ledger : ledgers) {
      if (ledger.primary_group != group || (ledger.closing_balance == 0 && ledger.prev_year_balance == 0)) continue;
      rows.push_back(json{{"name", ledger.name},
                          {"parent", ledger.parent},
                          {"closing_balance", ledger.closing_balance},
                          {"prev_year_balance", ledger.prev_year_balance}});
    }
    return group_entry(group, closing, prev_year, rows);
  };

  json record = json::object();
  json income = json::array(), expenses = json::array();
  for (std::string_view group : kIncomeOrder) income.push_back(entry_for(group));
  for (std::string_view group : kExpenseOrder) expenses.push_back(entry_for(group));
  record["income"] = income;
  record["expenses"] = expenses;
  fill_statement(record, figures, synced_stock(groups));

  json latest = latest_line_date(db, company_id);
  record["fy_labels"] = _fy_labels_from_date(latest.is_string() ? std::optional<std::string>(latest.get<std::string>())
                                                                : std::nullopt);
  return record;
}

json get_pl_data_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                            std::optional<double> manual_opening_stock, std::optional<double> manual_closing_stock) {
  const Date from = parse_report_date(from_date, "from date");
  const Date to = parse_report_date(to_date, "to date");
  auto db = store::get_db();
  const std::set<std::string> pl_groups(kProfitAndLossGroups.begin(), kProfitAndLossGroups.end());
  const auto current = _voucher_totals_by_ledger(db, company_id, from_date, to_date, pl_groups);
  const auto comparison = _voucher_totals_by_ledger(db, company_id, _shift_year_back(from).iso(),
                                                    _shift_year_back(to).iso(), pl_groups);

  std::map<std::string, double> comparison_abs;
  for (const auto& ledger : comparison) comparison_abs[ledger.name] = std::fabs(ledger.net_total);

  Figures figures;
  auto entry_for = [&](std::string_view group, double sign) {
    double closing = 0, prev_year = 0;
    std::set<std::string> in_current;
    json rows = json::array();
    for (const auto& ledger : current) {
      if (ledger.primary_group != group) continue;
      in_current.insert(ledger.name);
      auto prev = comparison_abs.find(ledger.name);
      const double prev_amount = prev == comparison_abs.end() ? 0.0 : prev->second;
      closing += sign * ledger.net_total;
      prev_year += prev_amount;
      rows.push_back(json{{"name", ledger.name},
                          {"closing_balance", sign * ledger.net_total},
                          {"prev_year_balance", prev_amount}});
    }
    // Ledgers seen only in the comparison period add their signed sum.
    for (const auto& ledger : comparison) {
      if (ledger.primary_group == group && !in_current.count(ledger.name)) prev_year += sign * ledger.net_total;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
      return a["closing_balance"].get<double>() > b["closing_balance"].get<double>();
    });
    figures.curr[std::string(group)] = closing;
    figures.prev[std::string(group)] = prev_year;
    return group_entry(group, closing, prev_year, rows);
  };

  json record = json::object();
  json income = json::array(), expenses = json::array();
  for (std::string_view group : kIncomeOrder) income.push_back(entry_for(group, +1.0));
  for (std::string_view group : kExpenseOrder) expenses.push_back(entry_for(group, -1.0));
  record["income"] = income;
  record["expenses"] = expenses;

  const bool aligned = is_whole_financial_year(from_date, to_date);
  Stock stock;
  std::string source = "none";
  if (manual_opening_stock || manual_closing_stock) {
    stock = Stock{manual_opening_stock.value_or(0.0), manual_closing_stock.value_or(0.0)};
    source = "manual";
  } else if (aligned) {
    stock = synced_stock(read_group_figures(db, company_id));
    source = "tally";
  }
  fill_statement(record, figures, stock);

  if (aligned) {
    record["fy_labels"] = _fy_labels_from_date(from_date);
  } else {
    record["fy_labels"] = json{{"curr", from_date + " to " + to_date},
                               {"prev", "Same period prev year"},
                               {"curr_range", from_date + " to " + to_date},
                               {"prev_range", "(prior 12-month shifted)"}};
  }
  record["stock_period_aligned"] = aligned;
  record["stock_source"] = source;
  return record;
}

}  // namespace tarvelo::reports
