#include "reports/balance_sheet.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "reports/classification.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "reports/snapshot_figures.hpp"
#include "reports/synced_year.hpp"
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
constexpr const char* kOpeningDifferenceLine = "Difference in opening balances";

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

// Stock at the two ends of the synced year, and whether a ledger carries it.
struct Stock {
  double opening = 0;
  double closing = 0;
  bool in_ledger = false;  // a ledger under Stock-in-Hand holds it (its opening is among the ledgers')
};

// The stock the profit and loss statement uses: the "Stock-in-Hand" group as
// Tally reports it (with integrated inventory no ledger holds the stock);
// else one ledger filed under Stock-in-Hand (the first the store returns)
// when it carries a figure; else the stock items' values.
Stock snapshot_stock(SQLite::Database& db, int64_t company_id, const std::map<std::string, GroupFigure>& groups) {
  const StockFigures group = synced_stock(groups);
  if (group.opening != 0 || group.closing != 0) {
    json held = store::query_one(db, "SELECT COUNT(*) AS n FROM ledgers WHERE company_id = ? AND primary_group = ?",
                                 company_id, std::string(kStockInHand));
    return Stock{group.opening, group.closing, held["n"].get<int64_t>() > 0};
  }
  json ledger = store::query_one(db,
                                 "SELECT COALESCE(closing_balance, 0) AS c, COALESCE(prev_year_balance, 0) AS p "
                                 "FROM ledgers WHERE company_id = ? AND primary_group = ? ORDER BY id LIMIT 1",
                                 company_id, std::string(kStockInHand));
  if (!ledger.is_null() && (ledger["c"].get<double>() != 0 || ledger["p"].get<double>() != 0)) {
    return Stock{std::fabs(ledger["p"].get<double>()), std::fabs(ledger["c"].get<double>()), true};
  }
  auto name = company_name(db, company_id);
  if (!name) return Stock{};
  json items = store::query_one(db,
                                "SELECT COALESCE(SUM(closing_value), 0) AS c, COALESCE(SUM(opening_value), 0) AS o "
                                "FROM stock_items WHERE company_name = ?",
                                *name);
  return Stock{std::fabs(items["o"].get<double>()), std::fabs(items["c"].get<double>()), false};
}

// Whether the books ran in the year before the synced one: its lines are
// stored or its profit and loss groups carry figures. Books that begin in the
// synced year brought no profit forward.
bool previous_year_known(SQLite::Database& db, int64_t company_id, const std::map<std::string, GroupFigure>& groups) {
  for (std::string_view group : kProfitAndLossGroups) {
    auto it = groups.find(std::string(group));
    if (it != groups.end() && it->second.prev_year != 0) return true;
  }
  const auto year = read_synced_year(db, company_id);
  return year && year->has_previous_lines;
}

// What the synced year starts from, beside its ledgers.
struct YearStart {
  Stock stock;
  double profit = 0;       // the synced year's profit, stock movement included
  double profit_prev = 0;  // the previous year's, with its stock movement when its opening stock was synced
  double carried = 0;      // brought into the synced year outside the ledgers (credit positive)
  bool previous_known = false;
};

YearStart year_start(SQLite::Database& db, int64_t company_id, const std::map<std::string, GroupFigure>& groups) {
  YearStart y;
  std::map<std::string, double, std::less<>> closing, prev_year;
  for (std::string_view group : kProfitAndLossGroups) {
    auto it = groups.find(std::string(group));
    if (it == groups.end()) continue;
    closing[std::string(group)] = it->second.closing;
    prev_year[std::string(group)] = it->second.prev_year;
  }
  y.stock = snapshot_stock(db, company_id, groups);
  y.profit = snapped_to_paisa(profit_of(closing) + (y.stock.closing - y.stock.opening));
  // Last year's stock movement, when its opening stock came with the sync.
  auto stock_group = groups.find(std::string(kStockInHand));
  const bool prev_stock_known = stock_group != groups.end() && stock_group->second.prev_year_opening.has_value();
  const double prev_movement = prev_stock_known ? y.stock.opening - previous_year_stock(groups).opening : 0.0;
  y.profit_prev = snapped_to_paisa(profit_of(prev_year) + prev_movement);

  // The opening trial balance: the ledgers' opening balances against the
  // opening stock (a debit that no ledger holds when the stock is valued from
  // inventory). What it leaves unbalanced was carried into the year outside
  // the ledgers: the profit and loss of the years before when the store knows
  // the previous year, else a difference in the opening balances as entered.
  json opening = store::query_one(db,
                                  "SELECT COALESCE(SUM(opening_balance), 0) AS s FROM ledgers WHERE company_id = ? "
                                  "AND (? OR COALESCE(primary_group, '') != ?)",
                                  company_id, y.stock.in_ledger ? 1 : 0, std::string(kStockInHand));
  const double stock_outside = y.stock.in_ledger ? 0.0 : y.stock.opening;
  y.carried = snapped_to_paisa(-(opening["s"].get<double>() - stock_outside));
  y.previous_known = previous_year_known(db, company_id, groups);
  return y;
}

// The carried line: "Profit & Loss A/c (Brought Forward)" when the previous
// year is known (into it came what came into this year, less its profit),
// else "Difference in opening balances".
void add_carried_line(json& sheet, const YearStart& y, double closing, double prev_year) {
  if (y.previous_known) {
    if (closing != 0 || prev_year != 0) add_computed_line(sheet, kBroughtForwardLine, closing, prev_year);
  } else if (closing != 0 || prev_year != 0) {
    add_computed_line(sheet, kOpeningDifferenceLine, closing, prev_year);
  }
}

// Tally's predefined groups below a primary group, for books whose group
// tree was not stored.
const std::map<std::string, std::string, std::less<>>& predefined_parents() {
  static const std::map<std::string, std::string, std::less<>> parents = {
      {"Bank Accounts", "Current Assets"},       {"Cash-in-Hand", "Current Assets"},
      {"Deposits (Asset)", "Current Assets"},    {"Loans & Advances (Asset)", "Current Assets"},
      {"Stock-in-Hand", "Current Assets"},       {"Sundry Debtors", "Current Assets"},
      {"Bank OD A/c", "Loans (Liability)"},      {"Secured Loans", "Loans (Liability)"},
      {"Unsecured Loans", "Loans (Liability)"},  {"Duties & Taxes", "Current Liabilities"},
      {"Provisions", "Current Liabilities"},     {"Sundry Creditors", "Current Liabilities"},
      {"Reserves & Surplus", "Capital Account"},
  };
  return parents;
}

bool is_primary_head(std::string_view group) {
  for (std::string_view g : kBalanceSheetGroups) {
    if (g == group) return true;
  }
  return is_profit_and_loss_group(group);
}

// The primary group (one of the nine balance-sheet heads or the six profit
// and loss groups) a stored group sits under, through the stored group tree,
// else Tally's predefined tree; empty when there is none.
std::string primary_head(std::string group, const std::map<std::string, std::string>& parent_of) {
  for (int step = 0; step < 32 && !group.empty(); ++step) {  // a malformed chain cannot loop for ever
    if (is_primary_head(group)) return group;
    auto stored = parent_of.find(group);
    if (stored != parent_of.end() && !stored->second.empty() && stored->second != group) {
      group = stored->second;
      continue;
    }
    auto predefined = predefined_parents().find(group);
    if (predefined == predefined_parents().end()) break;
    group = predefined->second;
  }
  return std::string();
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
  const YearStart y = year_start(db, company_id, groups);
  if (y.profit != 0 || y.profit_prev != 0) add_computed_line(sheet, kCurrentPeriodLine, y.profit, y.profit_prev);
  add_carried_line(sheet, y, y.carried, y.previous_known ? snapped_to_paisa(y.carried - y.profit_prev) : y.carried);
  return sheet;
}

json get_balance_sheet_as_of(int64_t company_id, const std::string& date) {
  const Date on = parse_report_date(date, "date");
  const Date earlier = _shift_year_back(on);
  auto db = store::get_db();
  const auto groups = read_group_figures(db, company_id);
  const auto year = read_synced_year(db, company_id);
  const YearStart y = year_start(db, company_id, groups);
  const Date synced_start = year ? year->start : Date{on.financial_year_start(), 4, 1};

  std::map<std::string, std::string> parent_of;
  {
    SQLite::Statement parents(db, "SELECT name, COALESCE(parent, '') FROM groups_tally WHERE company_id = ?");
    parents.bind(1, company_id);
    while (parents.executeStep()) parent_of[parents.getColumn(0).getString()] = parents.getColumn(1).getString();
  }
  std::map<std::string, std::string> head_of;  // ledger -> primary head
  std::map<std::string, double> opening_of;    // ledger -> opening of the synced year
  for (const LedgerRow& ledger : read_ledgers(db, company_id)) {
    head_of[ledger.name] = primary_head(ledger.primary_group, parent_of);
    opening_of[ledger.name] = ledger.opening_balance;
  }

  // One column: every ledger's balance on `day` rolled up to its primary
  // head, the year's profit up to the day (no stock valued inside a year), the
  // stock at its last valuation (the opening of the day's financial year) and
  // what was carried into that year.
  struct Column {
    std::map<std::string, double, std::less<>> heads;
    double profit = 0;
    std::optional<double> carried;
  };
  auto column_on = [&](const Date& day) {
    Column c;
    const int fy = day.financial_year_start();
    const Date fy_start{fy, 4, 1};
    for (const auto& [name, head] : head_of) {
      if (!head.empty() && !is_profit_and_loss_group(head)) c.heads[head] += opening_of[name];
    }
    // Balance-sheet ledgers: the synced opening moved to the day.
    const bool after_start = !(day < synced_start);
    const auto moves = after_start ? ledger_sums(db, company_id, synced_start.iso(), day.iso())
                                   : ledger_sums(db, company_id, day.add_days(1).iso(), synced_start.add_days(-1).iso());
    for (const LedgerSum& sum : moves) {
      auto head = head_of.find(sum.ledger);
      if (head == head_of.end() || head->second.empty() || is_profit_and_loss_group(head->second)) continue;
      c.heads[head->second] += after_start ? sum.amount : -sum.amount;
    }
    // Profit and loss ledgers start each financial year at 0.
    std::map<std::string, double, std::less<>> pl;
    for (const LedgerSum& sum : ledger_sums(db, company_id, fy_start.iso(), day.iso())) {
      auto head = head_of.find(sum.ledger);
      if (head != head_of.end() && is_profit_and_loss_group(head->second)) pl[head->second] += sum.amount;
    }
    const StockFigures stock = stock_of_year(groups, fy, synced_start.year);
    // On the year's last day the closing valuation is known, and the profit
    // takes the stock's movement as the year-end statement does.
    const bool year_end = day == Date{fy + 1, 3, 31} && (stock.opening != 0 || stock.closing != 0);
    const double stock_held = year_end ? stock.closing : stock.opening;
    c.profit = snapped_to_paisa(profit_of(pl) + (year_end ? stock.closing - stock.opening : 0.0));
    if (!y.stock.in_ledger) c.heads[std::string(kCurrentAssets)] -= stock_held;
    if (fy == synced_start.year) c.carried = y.carried;
    else if (fy == synced_start.year - 1 && y.previous_known) c.carried = snapped_to_paisa(y.carried - y.profit_prev);
    for (auto& [head, amount] : c.heads) amount = snapped_to_paisa(amount);
    return c;
  };
  const Column now = column_on(on), before = column_on(earlier);
  auto figure = [](const std::map<std::string, double, std::less<>>& map, std::string_view group) {
    auto it = map.find(group);
    return it == map.end() ? 0.0 : it->second;
  };

  json sheet = empty_sheet();
  for (std::string_view group : kBalanceSheetGroups) {
    add_group_line(sheet, group, figure(now.heads, group), figure(before.heads, group));
  }
  if (now.profit != 0 || before.profit != 0) add_computed_line(sheet, kCurrentPeriodLine, now.profit, before.profit);
  add_carried_line(sheet, y, now.carried.value_or(0.0), before.carried.value_or(0.0));
  return sheet;
}

}  // namespace tarvelo::reports
