#include "reports/balance_sheet.hpp"

#include <cmath>
#include <map>

#include "reports/classification.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "reports/store_reads.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// The side each primary group is shown on.
const char* side_of(std::string_view group) {
  if (group == kCapitalAccount) return "capital";
  if (group == kCurrentLiabilities || group == kLoansLiability || group == kSuspense) return "liabilities";
  return "assets";
}

json empty_sheet() {
  return json{{"assets", json::array()}, {"liabilities", json::array()}, {"capital", json::array()}};
}

void add_group_line(json& sheet, std::string_view group, double closing, double prev_year) {
  if (closing == 0 && prev_year == 0) return;
  sheet[side_of(group)].push_back(json{{"group", group}, {"closing", closing}, {"prev_year", prev_year}});
}

void add_computed_line(json& sheet, const char* name, double closing, double prev_year) {
  sheet["capital"].push_back(json{{"group", name}, {"closing", closing}, {"prev_year", prev_year}, {"is_computed", true}});
}

constexpr const char* kCurrentPeriodLine = "Profit & Loss A/c (Current Period)";
constexpr const char* kBroughtForwardLine = "Profit & Loss A/c (Brought Forward)";

// Profit from signed group figures: income credits count as they are,
// expense debits are negated.
double profit_of(const std::map<std::string, double, std::less<>>& figure_by_group) {
  double income = 0, expense = 0;
  for (std::string_view group : kIncomeGroups) {
    auto it = figure_by_group.find(group);
    if (it != figure_by_group.end()) income += it->second;
  }
  for (std::string_view group : kExpenseGroups) {
    auto it = figure_by_group.find(group);
    if (it != figure_by_group.end()) expense -= it->second;
  }
  return income - expense;
}

struct Stock {
  double opening = 0;
  double closing = 0;
};

// Stock from one ledger filed under Stock-in-Hand (the first the store
// returns) when it carries a figure, else from the stock items' values.
Stock snapshot_stock(SQLite::Database& db, int64_t company_id) {
  json ledger = store::query_one(db,
                                 "SELECT COALESCE(closing_balance, 0) AS c, COALESCE(prev_year_balance, 0) AS p "
                                 "FROM ledgers WHERE company_id = ? AND primary_group = ? ORDER BY id LIMIT 1",
                                 company_id, std::string(kStockInHand));
  if (!ledger.is_null() && (ledger["c"].get<double>() != 0 || ledger["p"].get<double>() != 0)) {
    return Stock{std::fabs(ledger["p"].get<double>()), std::fabs(ledger["c"].get<double>())};
  }
  auto name = company_name(db, company_id);
  if (!name) return Stock{};
  json items = store::query_one(db,
                                "SELECT COALESCE(SUM(closing_value), 0) AS c, COALESCE(SUM(opening_value), 0) AS o "
                                "FROM stock_items WHERE company_name = ?",
                                *name);
  return Stock{std::fabs(items["o"].get<double>()), std::fabs(items["c"].get<double>())};
}

}  // namespace

json get_balance_sheet_data(int64_t company_id) {
  auto db = store::get_db();
  const auto groups = read_group_figures(db, company_id);
  json sheet = empty_sheet();
  for (std::string_view group : kBalanceSheetGroups) {
    auto it = groups.find(std::string(group));
    if (it == groups.end()) continue;
    add_group_line(sheet, group, it->second.closing, it->second.prev_year);
  }

  std::map<std::string, double, std::less<>> closing, prev_year;
  for (std::string_view group : kProfitAndLossGroups) {
    auto it = groups.find(std::string(group));
    if (it == groups.end()) continue;
    closing[std::string(group)] = it->second.closing;
    prev_year[std::string(group)] = it->second.prev_year;
  }
  const Stock stock = snapshot_stock(db, company_id);
  const double profit = profit_of(closing) + (stock.closing - stock.opening);
  const double profit_prev = profit_of(prev_year);  // no stock movement known for last year
  if (profit != 0 || profit_prev != 0) add_computed_line(sheet, kCurrentPeriodLine, profit, profit_prev);

  // What the ledgers' opening balances leave unbalanced is the P&L balance carried in.
  json opening = store::query_one(db, "SELECT COALESCE(SUM(opening_balance), 0) AS s FROM ledgers WHERE company_id = ?",
                                  company_id);
  const double brought_forward = -opening["s"].get<double>();
  if (std::fabs(brought_forward) > 10) add_computed_line(sheet, kBroughtForwardLine, brought_forward, brought_forward);
  return sheet;
}

json get_balance_sheet_as_of(int64_t company_id, const std::string& date) {
  const std::string earlier = _shift_year_back(parse_report_date(date, "date")).iso();
  auto db = store::get_db();

  // Opening balances by the ledgers' stored group.
  std::map<std::string, double, std::less<>> opening;
  {
    SQLite::Statement statement(db,
                                "SELECT COALESCE(primary_group, ''), SUM(COALESCE(opening_balance, 0)) FROM ledgers "
                                "WHERE company_id = ? GROUP BY primary_group");
    statement.bind(1, company_id);
    while (statement.executeStep()) opening[statement.getColumn(0).getString()] += statement.getColumn(1).getDouble();
  }

  // Lines up to the date and up to the date a year earlier, each ledger's
  // sum filed under its stored group (lines of unknown ledgers left out).
  const LedgerGroups groups = _get_ledger_groups_map(db, company_id);
  auto moved_by_group = [&](const std::string& up_to) {
    std::map<std::string, double, std::less<>> moved;
    for (const LedgerSum& sum : ledger_sums(db, company_id, std::nullopt, up_to)) {
      auto group = groups.find(sum.ledger);
      if (group != groups.end()) moved[group->second] += sum.amount;
    }
    return moved;
  };
  const auto moved = moved_by_group(date);
  const auto moved_earlier = moved_by_group(earlier);
  auto figure = [](const std::map<std::string, double, std::less<>>& map, std::string_view group) {
    auto it = map.find(group);
    return it == map.end() ? 0.0 : it->second;
  };

  json sheet = empty_sheet();
  for (std::string_view group : kBalanceSheetGroups) {
    const double open = figure(opening, group);
    add_group_line(sheet, group, open + figure(moved, group), open + figure(moved_earlier, group));
  }
  const double profit = profit_of(moved);
  const double profit_prev = profit_of(moved_earlier);
  if (profit != 0 || profit_prev != 0) add_computed_line(sheet, kCurrentPeriodLine, profit, profit_prev);
  return sheet;
}

}  // namespace tarvelo::reports
