/*
 * Builds the profit and loss record two ways: from the synced year-end group figures
 * (get_pl_data), and from voucher-line sums over a date range compared with the same dates a year
 * back (get_pl_data_for_period). Two lighter entry points return only the current column. Both
 * full builders walk the six groups in kIncomeOrder then kExpenseOrder through a local entry_for
 * lambda. That lambda returns a group entry and also writes the group's figure into a shared
 * Figures. fill_statement then turns those figures and the stock into the trading and pnl maps, so
 * it must run after both loops; headings are added last.
 */
#include "reports/profit_and_loss.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "reports/classification.hpp"
#include "reports/periods.hpp"
#include "reports/snapshot_figures.hpp"
#include "reports/store_reads.hpp"
#include "reports/synced_year.hpp"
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

  // Builds one side of the statement from curr or prev; a group missing from the map reads as 0.
  PlGroups column(bool current) const {
    const auto& m = current ? curr : prev;
    auto get = [&](std::string_view group) {
      auto it = m.find(group);
      return it == m.end() ? 0.0 : it->second;
    };
    PlGroups g;
    g.sales = get(kSalesAccounts);
    g.direct_income = get(kDirectIncomes);
    g.indirect_income = get(kIndirectIncomes);
    g.purchases = get(kPurchaseAccounts);
    g.direct_expenses = get(kDirectExpenses);
    g.indirect_expenses = get(kIndirectExpenses);
    return g;
  }
};

// The ledgers array is taken by value and moved into the entry, so the caller's rows are not
// needed afterwards.
json group_entry(std::string_view group, double closing, double prev_year, json ledgers) {
  return json{{"group", group}, {"closing", closing}, {"prev_year", prev_year}, {"ledgers", std::move(ledgers)}};
}

// trading and pnl maps from the six group figures and the stocks.
void fill_statement(json& record, const Figures& f, const StockFigures& stock, const StockFigures& prev_stock) {
  // Each year is paired with its own stock, so the comparison column's cost of goods sold uses
  // prev_stock and not the current stock.
  const PlColumn curr{f.column(true), stock};
  const PlColumn prev{f.column(false), prev_stock};

  // Every trading key comes as a _curr/_prev pair so the two columns render side by side; revenue,
  // cogs and gross profit come from PlColumn, not from sums written here.
  json trading = json::object();
  trading["sales_curr"] = curr.groups.sales;
  trading["sales_prev"] = prev.groups.sales;
  trading["direct_income_curr"] = curr.groups.direct_income;
  trading["direct_income_prev"] = prev.groups.direct_income;
  trading["revenue_curr"] = curr.revenue();
  trading["revenue_prev"] = prev.revenue();
  trading["opening_stock_curr"] = curr.stock.opening;
  trading["opening_stock_prev"] = prev.stock.opening;
  trading["purchases_curr"] = curr.groups.purchases;
  trading["purchases_prev"] = prev.groups.purchases;
  trading["direct_exp_curr"] = curr.groups.direct_expenses;
  trading["direct_exp_prev"] = prev.groups.direct_expenses;
  trading["closing_stock_curr"] = curr.stock.closing;
  trading["closing_stock_prev"] = prev.stock.closing;
  trading["cogs_curr"] = curr.cogs();
  trading["cogs_prev"] = prev.cogs();
  trading["gp_curr"] = curr.gross_profit();
  trading["gp_prev"] = prev.gross_profit();

  // Gross profit opens the pnl map as well, carried down from trading, so this account reads on
  // its own.
  json pnl = json::object();
  pnl["gp_curr"] = curr.gross_profit();
  pnl["gp_prev"] = prev.gross_profit();
  pnl["indirect_income_curr"] = curr.groups.indirect_income;
  pnl["indirect_income_prev"] = prev.groups.indirect_income;
  pnl["indirect_exp_curr"] = curr.groups.indirect_expenses;
  pnl["indirect_exp_prev"] = prev.groups.indirect_expenses;
  pnl["np_curr"] = curr.net_profit();
  pnl["np_prev"] = prev.net_profit();

  // Assigning replaces any trading or pnl already on the record.
  record["trading"] = trading;
  record["pnl"] = pnl;
}

// A group's figure over a period: its ledgers' sums, in the order given,
// signed so that a normal income or expense is positive.
double period_group_figure(const std::vector<LedgerTotal>& totals, std::string_view group, double sign) {
  // Example: two kPurchaseAccounts ledgers with net_total -300 and -200 and sign -1 give 500;
  // ledgers of other groups are skipped, and an empty list gives 0.
  double figure = 0;
  for (const auto& ledger : totals) {
    if (ledger.primary_group == group) figure += sign * ledger.net_total;
  }
  return figure;
}

// Gives the same six figures as the period path's entry_for uses for its current column, income
// with sign +1 and expenses with -1, but builds no ledger rows and no comparison.
PlGroups period_column_groups(const std::vector<LedgerTotal>& totals) {
  PlGroups g;
  g.sales = period_group_figure(totals, kSalesAccounts, +1.0);
  g.indirect_income = period_group_figure(totals, kIndirectIncomes, +1.0);
  g.direct_income = period_group_figure(totals, kDirectIncomes, +1.0);
  g.purchases = period_group_figure(totals, kPurchaseAccounts, -1.0);
  g.direct_expenses = period_group_figure(totals, kDirectExpenses, -1.0);
  g.indirect_expenses = period_group_figure(totals, kIndirectExpenses, -1.0);
  return g;
}

// The newest voucher-line date of the company as a JSON value, or null when the query yields no
// row; callers use it only when it is a string.
json latest_line_date(SQLite::Database& db, int64_t company_id) {
  json row = store::query_one(db, "SELECT MAX(date) AS d FROM voucher_ledger_entries WHERE company_id = ?", company_id);
  return row.is_null() ? json(nullptr) : row["d"];
}

}  // namespace

json get_pl_data(int64_t company_id) {
  auto db = store::get_db();
  // One read of group figures feeds the six group figures and both stock figures (synced_stock,
  // previous_year_stock).
  const auto groups = read_group_figures(db, company_id);
  const auto ledgers = read_ledgers(db, company_id);  // largest |closing| first

  Figures figures;
  auto entry_for = [&](std::string_view group) {
    // Both figures come from the absolute snapshot values, so the current and comparison columns
    // share one positive sense.
    const double closing = abs_closing(groups, group), prev_year = abs_prev_year(groups, group);
    figures.curr[std::string(group)] = closing;
    figures.prev[std::string(group)] = prev_year;
    json rows = json::array();
    for (const auto& ledger : ledgers) {
      // Only ledgers whose primary_group equals this group are listed, skipping those with both
      // balances zero; rows keep the order read_ledgers returned.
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
  // Income groups first, then expenses, each in its fixed order; these loops also fill figures,
  // which fill_statement reads next.
  for (std::string_view group : kIncomeOrder) income.push_back(entry_for(group));
  for (std::string_view group : kExpenseOrder) expenses.push_back(entry_for(group));
  record["income"] = income;
  record["expenses"] = expenses;
  fill_statement(record, figures, synced_stock(groups), previous_year_stock(groups));

  json latest = latest_line_date(db, company_id);
  // With no voucher lines the date is not a string, and the labels are built from std::nullopt.
  json labels = _fy_labels_from_date(latest.is_string() ? std::optional<std::string>(latest.get<std::string>())
                                                        : std::nullopt);
  // Beside a year still running, the comparison column is the whole previous year.
  const auto year = read_synced_year(db, company_id);
  if (year && year->unfinished()) labels["prev"] = full_year_heading(labels["prev"].get<std::string>());
  record["fy_labels"] = labels;
  return record;
}

json get_pl_data_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                            std::optional<double> manual_opening_stock, std::optional<double> manual_closing_stock) {
  // Both dates are parsed before the store is opened, so a malformed date throws before any query
  // runs.
  const Date from = parse_report_date(from_date, "from date");
  const Date to = parse_report_date(to_date, "to date");
  auto db = store::get_db();
  // Ledgers under user sub-groups count under the group above them, as on the year-end path.
  const auto current = profit_and_loss_totals(db, company_id, from_date, to_date);
  const auto comparison =
      profit_and_loss_totals(db, company_id, _shift_year_back(from).iso(), _shift_year_back(to).iso());

  // Comparison amounts are keyed by ledger name and made absolute; a name seen twice keeps the
  // later total.
  std::map<std::string, double> comparison_abs;
  for (const auto& ledger : comparison) comparison_abs[ledger.name] = std::fabs(ledger.net_total);

  Figures figures;
  auto entry_for = [&](std::string_view group, double sign) {
    // The current figure is the group's signed ledger sum, while prev_year is built up below from
    // the rows and the comparison-only ledgers.
    const double closing = period_group_figure(current, group, sign);
    double prev_year = 0;
    std::set<std::string> in_current;
    json rows = json::array();
    for (const auto& ledger : current) {
      if (ledger.primary_group != group) continue;
      in_current.insert(ledger.name);
      auto prev = comparison_abs.find(ledger.name);
      // A ledger with no comparison total adds 0 to prev_year and shows 0 as its
      // prev_year_balance.
      const double prev_amount = prev == comparison_abs.end() ? 0.0 : prev->second;
      prev_year += prev_amount;
      rows.push_back(json{{"name", ledger.name},
                          {"closing_balance", sign * ledger.net_total},
                          {"prev_year_balance", prev_amount}});
    }
    // Ledgers seen only in the comparison period add their signed sum.
    for (const auto& ledger : comparison) {
      if (ledger.primary_group == group && !in_current.count(ledger.name)) prev_year += sign * ledger.net_total;
    }
    // stable_sort keeps the totals order among equal closing balances, so ties list in the order
    // profit_and_loss_totals returned them.
    std::stable_sort(rows.begin(), rows.end(), [](const json& a, const json& b) {
      return a["closing_balance"].get<double>() > b["closing_balance"].get<double>();
    });
    // Recorded in figures for fill_statement, which runs only after all six groups are built.
    figures.curr[std::string(group)] = closing;
    figures.prev[std::string(group)] = prev_year;
    return group_entry(group, closing, prev_year, rows);
  };

  json record = json::object();
  json income = json::array(), expenses = json::array();
  for (std::string_view group : kIncomeOrder) income.push_back(entry_for(group, +1.0));
  // Expenses use sign -1, so a normal expense's negative net_total becomes a positive figure.
  for (std::string_view group : kExpenseOrder) expenses.push_back(entry_for(group, -1.0));
  record["income"] = income;
  record["expenses"] = expenses;

  // aligned decides both the stock fallback and the heading style below.
  const bool aligned = is_whole_financial_year(from_date, to_date);
  PeriodStocks stock;
  std::string source = "none";
  // Manual figures win over the synced stock even for a whole financial year. Example: an opening
  // of 1000 given alone yields curr {1000, 0} and prev {0, 1000}.
  if (manual_opening_stock || manual_closing_stock) {
    stock.curr = StockFigures{manual_opening_stock.value_or(0.0), manual_closing_stock.value_or(0.0)};
    // The comparison closes where the period opens; its own opening is not known.
    stock.prev = StockFigures{0, stock.curr.opening};
    source = "manual";
  } else if (aligned) {
    // Only a whole financial year reads the synced Stock-in-Hand; otherwise, with no manual
    // figures, stock keeps its default-constructed value and source stays "none".
    stock = period_stocks(db, company_id, read_group_figures(db, company_id), from_date, to_date);
    source = "tally";
  }
  fill_statement(record, figures, stock.curr, stock.prev);

  if (aligned) {
    // A whole year takes the standard financial-year labels from from_date.
    record["fy_labels"] = _fy_labels_from_date(from_date);
  } else {
    // Headed as people name periods ("Apr–Jun 2025"), the exact days in the title.
    const Date from = parse_report_date(from_date, "from_date"), to = parse_report_date(to_date, "to_date");
    // The comparison headings use the same one-year shift as the comparison totals, so the labels
    // name the dates that were summed.
    const Date prev_from = _shift_year_back(from), prev_to = _shift_year_back(to);
    record["fy_labels"] = json{{"curr", period_heading(from, to)},
                               {"prev", period_heading(prev_from, prev_to)},
                               {"curr_range", _range_label(from, to)},
                               {"prev_range", _range_label(prev_from, prev_to)}};
  }
  // Tells the caller whether the synced stock could apply and which stock was used.
  record["stock_period_aligned"] = aligned;
  record["stock_source"] = source;
  return record;
}

// The current column of get_pl_data without ledger rows or a comparison; stock_source is always
// "tally" because the snapshot stock is always used.
PlCurrentColumn get_pl_current_column(int64_t company_id) {
  auto db = store::get_db();
  const auto groups = read_group_figures(db, company_id);
  PlCurrentColumn current;
  current.column = PlColumn{snapshot_groups(groups, false), synced_stock(groups)};
  current.stock_source = "tally";
  json latest = latest_line_date(db, company_id);
  // The heading is the curr label of the fy_labels get_pl_data would build, using std::nullopt
  // when there are no voucher lines.
  current.heading = _fy_labels_from_date(latest.is_string() ? std::optional<std::string>(latest.get<std::string>())
                                                            : std::nullopt)["curr"]
                        .get<std::string>();
  return current;
}

PlCurrentColumn get_pl_current_column_for_period(int64_t company_id, const std::string& from_date,
                                                 const std::string& to_date) {
  // Parsed up front so a bad date is rejected before the store opens; the non-aligned heading also
  // needs the parsed dates.
  const Date from = parse_report_date(from_date, "from date");
  const Date to = parse_report_date(to_date, "to date");
  auto db = store::get_db();
  PlCurrentColumn current;
  current.column.groups = period_column_groups(profit_and_loss_totals(db, company_id, from_date, to_date));
  // Matches get_pl_data_for_period without manual stock: the stock and the "tally" source apply
  // only to a whole financial year; otherwise stock and stock_source keep their defaults.
  if (is_whole_financial_year(from_date, to_date)) {
    current.column.stock = period_stocks(db, company_id, read_group_figures(db, company_id), from_date, to_date).curr;
    current.stock_source = "tally";
    current.heading = _fy_labels_from_date(from_date)["curr"].get<std::string>();
  } else {
    current.heading = period_heading(from, to);
  }
  return current;
}

}  // namespace tarvelo::reports
