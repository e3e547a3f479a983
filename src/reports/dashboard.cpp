/*
 * Produces the dashboard record of one company, its period variant and the monthly charts.
 * snapshot_record builds the year-end view from stored group and ledger balances, cash and bank,
 * inventory and the last sync. get_dashboard_data_for_period starts from that record and
 * overwrites the profit, expense, party, cash-flow, aging and group figures with sums of the
 * period's vouchers and of the same dates a year earlier. The monthly trend and expense-breakdown
 * charts work from per-ledger monthly sums joined to each ledger's group. Every public function
 * opens its own store connection.
 */
#include "reports/dashboard.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "reports/cash_bank.hpp"
#include "reports/classification.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/outstanding.hpp"
#include "reports/periods.hpp"
#include "reports/snapshot_figures.hpp"
#include "reports/store_reads.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

using Groups = std::map<std::string, GroupFigure>;

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "2025-04" -> "Apr 2025"; an unreadable month is shown as it is.
std::string month_label(const std::string& ym) {
  // Only the exact shape YYYY-MM is labelled: "2025-04" gives month 4, "Apr 2025"; "2025-4" and
  // "2025-13" come back unchanged.
  if (ym.size() != 7 || ym[4] != '-') return ym;
  int month = (ym[5] - '0') * 10 + (ym[6] - '0');
  if (month < 1 || month > 12) return ym;
  return fmt::format("{} {}", kMonthNames[month - 1], ym.substr(0, 4));
}

// Size buckets of debtor balances, smallest first; a balance on a boundary
// belongs to the higher bucket.
struct Bucket {
  const char* key;
  double from;
};
// Example: 49999 falls in "0-50K", 50000 in "50K-1L" and 1000000 in "10L+".
constexpr Bucket kDebtorBuckets[] = {
    {"0-50K", 0}, {"50K-1L", 50000}, {"1L-5L", 100000}, {"5L-10L", 500000}, {"10L+", 1000000}};

// Scans every bucket and keeps the last one whose lower bound the amount reaches, which relies on
// the table being in ascending order. An amount below 0 keeps the first key.
const char* bucket_of(double amount) {
  const char* key = kDebtorBuckets[0].key;
  for (const auto& bucket : kDebtorBuckets) {
    if (amount >= bucket.from) key = bucket.key;
  }
  return key;
}

// Each bucket starts at 0.0, so every key is present even when nothing falls in it, and later
// get<double> reads find a number.
json empty_buckets() {
  json buckets = json::object();
  for (const auto& bucket : kDebtorBuckets) buckets[bucket.key] = 0.0;
  return buckets;
}

// Amounts and counts share the same bucket keys, so the two objects line up.
json debtor_buckets(const std::vector<LedgerRow>& ledgers) {
  json amounts = empty_buckets();
  json counts = json::object();
  for (const auto& bucket : kDebtorBuckets) counts[bucket.key] = 0;
  for (const auto& ledger : ledgers) {
    // Only debtor ledgers with a nonzero balance count, by magnitude, so a debtor in credit still
    // lands in a bucket.
    if (!is_debtor_group(ledger.primary_group) || ledger.closing_balance == 0) continue;
    const double amount = std::fabs(ledger.closing_balance);
    const char* key = bucket_of(amount);
    amounts[key] = amounts[key].get<double>() + amount;
    counts[key] = counts[key].get<int>() + 1;
  }
  return json{{"amounts", amounts}, {"counts", counts}};
}

json top_expense_ledgers(const std::vector<LedgerRow>& ledgers, int limit) {
  json top = json::array();
  for (const auto& ledger : ledgers) {  // already largest |closing| first
    // The limit is checked before the filter, so the loop stops as soon as limit ledgers are kept;
    // a limit of 0 or less yields an empty list.
    if (static_cast<int>(top.size()) >= limit) break;
    if (!is_expense_group(ledger.primary_group) || ledger.closing_balance == 0) continue;
    top.push_back(json{{"name", ledger.name},
                       {"curr", std::fabs(ledger.closing_balance)},
                       {"prev", std::fabs(ledger.prev_year_balance)}});
  }
  return top;
}

json ledger_record(const LedgerRow& ledger) {
  return json{{"name", ledger.name},
              {"closing_balance", ledger.closing_balance},
              {"prev_year_balance", ledger.prev_year_balance}};
}

// The stored group whose lower-cased name is one of `names`, if any.
const GroupFigure* find_group_lower(const Groups& groups, std::initializer_list<std::string_view> names) {
  // Compares whole lower-cased names, not substrings. Groups are visited in the map's order, so
  // when several match, the first by stored name wins.
  for (const auto& [name, figure] : groups) {
    std::string lowered = name;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view wanted : names) {
      if (lowered == wanted) return &figure;
    }
  }
  return nullptr;
}

// Stock items and the latest inventory sync, keyed by company name.
struct Inventory {
  int64_t item_count = 0;
  double value = 0;
  json synced_at = nullptr;
};

Inventory read_inventory(SQLite::Database& db, int64_t company_id) {
  Inventory inventory;
  try {
    auto name = company_name(db, company_id);
    if (!name) return inventory;
    // Stock values may arrive with Tally's debit sign: the value is their magnitude.
    json totals = store::query_one(db,
                                   "SELECT COUNT(*) AS n, TOTAL(abs(closing_value)) AS v FROM stock_items "
                                   "WHERE company_name = ?",
                                   *name);
    json latest = store::query_one(db, "SELECT synced_at FROM inventory_sync_log WHERE company_name = ? "
                                       "ORDER BY id DESC LIMIT 1",
                                   *name);
    // COUNT and TOTAL return one row even for a company with no items, giving 0 and 0.0.
    inventory.item_count = totals["n"].get<int64_t>();
    inventory.value = totals["v"].get<double>();
    // Without a sync log row, synced_at stays null.
    if (!latest.is_null()) inventory.synced_at = latest["synced_at"];
  } catch (const std::exception&) {
    // Inventory tables that cannot be read leave the inventory figures empty.
    return Inventory{};
  }
  return inventory;
}

// Picks the newest row by synced_at.
json last_sync(SQLite::Database& db, int64_t company_id) {
  return store::query_one(db,
                          "SELECT synced_at, ledger_count, duration_seconds FROM sync_log WHERE company_id = ? "
                          "ORDER BY synced_at DESC LIMIT 1",
                          company_id);
}

// Sum of |closing| per expense group over ledgers filed directly under it,
// largest first; a group without ledgers is absent.
json snapshot_expense_groups(const std::vector<LedgerRow>& ledgers) {
  // Walks kExpenseGroups in its own order and compares exact group names; the stable sort keeps
  // that order among equal totals.
  std::vector<std::pair<std::string, double>> totals;
  for (std::string_view group : kExpenseGroups) {
    bool any = false;
    double total = 0;
    for (const auto& ledger : ledgers) {
      if (ledger.primary_group != group) continue;
      any = true;
      total += std::fabs(ledger.closing_balance);
    }
    if (any) totals.emplace_back(std::string(group), total);
  }
  std::stable_sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json list = json::array();
  for (const auto& [group, total] : totals) list.push_back(json{{"primary_group", group}, {"total", total}});
  return list;
}

json snapshot_record(SQLite::Database& db, int64_t company_id) {
  const Groups groups = read_group_figures(db, company_id);
  const std::vector<LedgerRow> ledgers = read_ledgers(db, company_id);

  // The statement's figures; while the synced year runs, the previous
  // column is the same span of last year (see snapshot_comparison).
  const SnapshotComparison pl = snapshot_comparison(db, company_id, groups);
  const PlColumn& curr = pl.curr;
  // Without any previous-year figure there is nothing to compare with.
  const bool has_prev = !pl.prev.groups.all_zero();
  const PlColumn prev = has_prev ? pl.prev : PlColumn{};

  // Two spellings are accepted for the cash group. These pointers only feed the *_is_abnormal
  // flags; the amounts come from read_cash_and_bank.
  const GroupFigure* cash_group = find_group_lower(groups, {"cash-in-hand", "cash-in hand"});
  const GroupFigure* bank_group = find_group_lower(groups, {"bank accounts"});
  // Cash and bank net of overdrafts, as every page totals it.
  const CashAndBank money = read_cash_and_bank(db, company_id);

  json debtors = json::array(), creditors = json::array();
  json cash_ledgers = json::array(), bank_ledgers = json::array();
  double total_receivable = 0, total_payable = 0;
  for (const auto& ledger : ledgers) {  // largest |closing| first
    // Receivables are debtor ledgers with negative balances and payables are creditor ledgers with
    // positive ones. The totals sum every such ledger, while each list stops at ten entries.
    if (is_debtor_group(ledger.primary_group) && ledger.closing_balance < 0) {
      total_receivable += std::fabs(ledger.closing_balance);
      if (debtors.size() < 10) {
        json record = ledger_record(ledger);
        record["display_balance"] = std::fabs(ledger.closing_balance);
        debtors.push_back(record);
      }
    }
    if (is_creditor_group(ledger.primary_group) && ledger.closing_balance > 0) {
      total_payable += std::fabs(ledger.closing_balance);
      if (creditors.size() < 10) {
        json record = ledger_record(ledger);
        record["display_balance"] = std::fabs(ledger.closing_balance);
        creditors.push_back(record);
      }
    }
    // Overdrafts are listed apart (money owed), as read_cash_and_bank counts them.
    if (ledger.closing_balance != 0 && is_cash_group(ledger.primary_group)) {
      cash_ledgers.push_back(ledger_record(ledger));
    } else if (ledger.closing_balance != 0 && is_bank_group(ledger.primary_group, true)) {
      bank_ledgers.push_back(ledger_record(ledger));
    }
  }

  json groups_record = json::object();
  for (const auto& [name, figure] : groups) {
    // Every stored group is echoed under its own name.
    groups_record[name] = json{{"name", name}, {"closing_balance", figure.closing}, {"prev_year_balance", figure.prev_year}};
  }

  const Inventory inventory = read_inventory(db, company_id);

  json data = json::object();
  data["sales"] = curr.revenue();
  data["sales_prev"] = prev.revenue();
  data["expenses"] = curr.expenses();
  data["expenses_prev"] = prev.expenses();
  data["profit"] = curr.net_profit();
  data["profit_prev"] = prev.net_profit();
  data["gross_profit"] = curr.gross_profit();
  data["gross_profit_prev"] = prev.gross_profit();
  data["cogs"] = curr.cogs();
  data["opening_stock"] = curr.stock.opening;
  data["closing_stock"] = curr.stock.closing;
  data["indirect_income"] = curr.groups.indirect_income;
  data["indirect_expenses"] = curr.groups.indirect_expenses;
  data["inventory_item_count"] = inventory.item_count;
  data["inventory_value"] = inventory.value;
  data["inventory_synced_at"] = inventory.synced_at;
  data["cash"] = money.cash;
  data["bank"] = money.bank;
  data["overdraft"] = money.overdraft;
  data["overdraft_ledgers"] = money.overdraft_ledgers;
  data["cash_bank"] = money.net();
  // A positive closing on the cash or bank group is flagged; that is the side this code treats as
  // credit for creditors. A missing group is not flagged.
  data["cash_is_abnormal"] = cash_group != nullptr && cash_group->closing > 0;
  data["bank_is_abnormal"] = bank_group != nullptr && bank_group->closing > 0;
  data["debtors"] = debtors;
  data["creditors"] = creditors;
  data["cash_ledgers"] = cash_ledgers;
  data["bank_ledgers"] = bank_ledgers;
  data["total_receivable"] = total_receivable;
  data["total_payable"] = total_payable;
  data["expense_groups"] = snapshot_expense_groups(ledgers);
  data["groups"] = groups_record;
  data["last_sync"] = last_sync(db, company_id);
  data["debtor_aging"] = debtor_buckets(ledgers);
  data["top_expenses"] = top_expense_ledgers(ledgers, 10);
  // What the "Previous" figures cover: a span of last year ("1 Apr -
  // 14 Dec 2025") or, beside a year still running, last year in full
  // ("FY 2025-26, full year"); nothing for a finished year.
  json prev_label = nullptr;
  // A span comparison is labelled with the year's previous span. Otherwise a running year is
  // labelled as last year in full, and a finished year or a missing year leaves the label null.
  if (pl.prev_is_span) {
    const DateRange span = pl.year->previous_span();
    prev_label = _range_label(span.from, span.to);
  } else if (pl.year && pl.year->unfinished()) {
    prev_label = full_year_heading(pl.year->previous_year_name());
  }
  data["prev_label"] = prev_label;
  // top_expenses' prev is always the stored previous-year column.
  data["top_expenses_prev_label"] =
      pl.year && pl.year->unfinished() ? json(full_year_heading(pl.year->previous_year_name())) : json(nullptr);
  return data;
}

// Per-ledger movements of a period, biggest |sum| first (then by name).
std::vector<LedgerTotal> by_size(std::vector<LedgerTotal> totals) {
  // The sort is stable, so ledgers of equal size keep their incoming order.
  std::stable_sort(totals.begin(), totals.end(),
                   [](const LedgerTotal& a, const LedgerTotal& b) { return std::fabs(a.net_total) > std::fabs(b.net_total); });
  return totals;
}

// The ten largest parties of an outstanding list (largest first), as the
// dashboard lists balances: debtors' balances are debits.
json largest_parties(const json& rows, bool debtors) {
  json list = json::array();
  for (const json& row : rows) {
    if (list.size() >= 10) break;
    // Rows are taken in the order given. An owing of 1200 gives display 1200, and a
    // closing_balance of -1200 for debtors or 1200 for creditors.
    const double owing = row["total"].get<double>();
    list.push_back(json{{"name", row["name"]}, {"display_balance", owing}, {"closing_balance", debtors ? -owing : owing}});
  }
  return list;
}

}  // namespace

json get_dashboard_data(int64_t company_id) {
  auto db = store::get_db();
  return snapshot_record(db, company_id);
}

json get_dashboard_data_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                                   PeriodReading* reading) {
  // The comparison period is each date moved one year back by _shift_year_back, worked out before
  // the store is opened.
  const std::string cmp_from = _shift_year_back(parse_report_date(from_date, "from date")).iso();
  const std::string cmp_to = _shift_year_back(parse_report_date(to_date, "to date")).iso();
  auto db = store::get_db();
  // The snapshot supplies every key. The code below overwrites the keys it recomputes, so the last
  // sync, the inventory and the abnormal flags keep their year-end values.
  json data = snapshot_record(db, company_id);

  // One aggregate per period; every figure below is derived from these sums.
  auto current_totals = _voucher_totals_by_ledger(db, company_id, from_date, to_date);
  auto cmp_totals = _voucher_totals_by_ledger(db, company_id, cmp_from, cmp_to);
  // Both lists pass through file_under_profit_and_loss_groups before any sort or figure is drawn
  // from them, so both periods are filed the same way.
  file_under_profit_and_loss_groups(db, company_id, current_totals);
  file_under_profit_and_loss_groups(db, company_id, cmp_totals);
  // Only the current list is sorted by size; the comparison list is read through a name map and
  // handed on unsorted.
  const auto totals = by_size(std::move(current_totals));
  const VoucherPl pl = pl_from_ledger_totals(totals);
  const VoucherPl cmp = pl_from_ledger_totals(cmp_totals);

  // The statement's figures for the period. Stock is valued only for whole synced years.
  const bool aligned = is_whole_financial_year(from_date, to_date);
  // period_stocks receives group figures read again here, not the ones snapshot_record read.
  const PeriodStocks stock = period_stocks(db, company_id, read_group_figures(db, company_id), from_date, to_date);
  const PeriodComparison figures = period_comparison(totals, cmp_totals, stock.curr, stock.prev);

  data["sales"] = figures.curr.revenue();
  data["sales_prev"] = figures.prev.revenue();
  data["expenses"] = figures.curr.expenses();
  data["expenses_prev"] = figures.prev.expenses();
  data["profit"] = figures.curr.net_profit();
  data["profit_prev"] = figures.prev.net_profit();
  data["gross_profit"] = figures.curr.gross_profit();
  data["gross_profit_prev"] = figures.prev.gross_profit();
  data["cogs"] = figures.curr.cogs();
  // A whole year shows its own stock; any other period keeps the synced
  // year's, which the page calls the year-end figure.
  if (aligned) {
    data["opening_stock"] = figures.curr.stock.opening;
    data["closing_stock"] = figures.curr.stock.closing;
  }
  // The comparison is the same dates a year earlier, named by the period keys.
  data["prev_label"] = nullptr;
  data["top_expenses_prev_label"] = nullptr;

  // Only groups with a positive period total are listed, largest first; ties keep the order
  // purchases, direct, indirect.
  const std::pair<std::string_view, double> expense_totals[] = {
      {kPurchaseAccounts, pl.purchases}, {kDirectExpenses, pl.direct_expenses}, {kIndirectExpenses, pl.indirect_expenses}};
  std::vector<std::pair<std::string_view, double>> positive;
  for (const auto& entry : expense_totals) {
    if (entry.second > 0) positive.push_back(entry);
  }
  std::stable_sort(positive.begin(), positive.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  json expense_groups = json::array();
  for (const auto& [group, total] : positive) expense_groups.push_back(json{{"primary_group", group}, {"total", total}});
  data["expense_groups"] = expense_groups;

  std::map<std::string, double> cmp_by_name;
  // Lookup by name for the comparison. If two comparison ledgers share a name, the later one's
  // total is kept; a ledger absent from the comparison shows prev 0.
  for (const auto& ledger : cmp_totals) cmp_by_name[ledger.name] = ledger.net_total;
  json top_expenses = json::array();
  for (const auto& ledger : totals) {
    if (top_expenses.size() >= 10) break;
    // The cap is checked first, so the list holds at most ten rows, taken largest |net total|
    // first from the sorted list.
    if (!is_expense_group(ledger.primary_group)) continue;
    auto prev = cmp_by_name.find(ledger.name);
    top_expenses.push_back(json{{"name", ledger.name},
                                {"curr", std::fabs(ledger.net_total)},
                                {"prev", prev == cmp_by_name.end() ? 0.0 : std::fabs(prev->second)}});
  }
  data["top_expenses"] = top_expenses;

  // Receivables and payables owed on the period's last day, as the
  // outstanding page states them for that date.
  const json owed = get_outstanding_with_aging_as_of(company_id, to_date);
  data["debtors"] = largest_parties(owed["debtors"], true);
  data["creditors"] = largest_parties(owed["creditors"], false);
  data["total_receivable"] = owed["summary"]["total_receivable"];
  data["total_payable"] = owed["summary"]["total_payable"];

  // Net flows: money coming in is positive; drawing on an overdraft is money
  // owed, so its flow counts against cash and bank.
  json cash_ledgers = json::array(), bank_ledgers = json::array(), overdraft_ledgers = json::array();
  double cash = 0, bank = 0, overdraft = 0;
  for (const auto& ledger : totals) {
    // Example: a bank ledger with net total -4000 flows +4000 into bank. An overdraft ledger with
    // net total 5000 flows -5000, which raises overdraft by 5000 and lowers cash_bank by 5000. The
    // else chain puts each ledger in at most one list.
    const double flow = -ledger.net_total;
    if (is_cash_group(ledger.primary_group)) {
      cash_ledgers.push_back(json{{"name", ledger.name}, {"closing_balance", flow}});
      cash += flow;
    } else if (is_bank_group(ledger.primary_group, true)) {
      bank_ledgers.push_back(json{{"name", ledger.name}, {"closing_balance", flow}});
      bank += flow;
    } else if (is_bank_group(ledger.primary_group, false)) {
      overdraft_ledgers.push_back(json{{"name", ledger.name}, {"closing_balance", flow}});
      overdraft -= flow;
    }
  }
  data["cash_ledgers"] = cash_ledgers;
  data["bank_ledgers"] = bank_ledgers;
  data["overdraft_ledgers"] = overdraft_ledgers;
  data["cash_bank"] = cash + bank - overdraft;
  data["cash"] = cash;
  data["bank"] = bank;
  data["overdraft"] = overdraft;

  // Here buckets are filled by each debtor's total owed as of to_date. Counts are left as an empty
  // object, unlike the snapshot, which counts ledgers. The groups map below then keeps only the
  // three expense groups, with their totals negated: purchases of 800 show as closing_balance
  // -800.
  json amounts = empty_buckets();
  for (const json& debtor : owed["debtors"]) {
    const double owing = debtor["total"].get<double>();
    const char* key = bucket_of(owing);
    amounts[key] = amounts[key].get<double>() + owing;
  }
  data["debtor_aging"] = json{{"amounts", amounts}, {"counts", json::object()}};

  // Read like stored debit balances.
  data["groups"] = json{
      {std::string(kPurchaseAccounts),
       {{"name", kPurchaseAccounts}, {"closing_balance", -pl.purchases}, {"prev_year_balance", -cmp.purchases}}},
      {std::string(kDirectExpenses),
       {{"name", kDirectExpenses}, {"closing_balance", -pl.direct_expenses}, {"prev_year_balance", -cmp.direct_expenses}}},
      {std::string(kIndirectExpenses),
       {{"name", kIndirectExpenses},
        {"closing_balance", -pl.indirect_expenses},
        {"prev_year_balance", -cmp.indirect_expenses}}}};
  data["stock_period_aligned"] = aligned;
  data["date_filtered"] = true;
  // totals is const and so is copied. cmp_totals is moved, which is why this comes after its last
  // read above.
  if (reading) {
    reading->current = totals;
    reading->previous = std::move(cmp_totals);
    reading->figures = figures;
  }
  return data;
}

json get_debtor_aging_buckets(int64_t company_id) {
  auto db = store::get_db();
  return debtor_buckets(read_ledgers(db, company_id));
}

json get_top_expense_ledgers(int64_t company_id, int limit) {
  auto db = store::get_db();
  return top_expense_ledgers(read_ledgers(db, company_id), limit);
}

namespace {

// The lines of every ledger per month, over the period when both dates are
// given, else over every stored line.
std::vector<LedgerMonthSum> monthly_sums(SQLite::Database& db, int64_t company_id,
                                         const std::optional<std::string>& from_date,
                                         const std::optional<std::string>& to_date) {
  // A single date is ignored: both dates must be given, otherwise the sums cover every stored
  // line.
  const bool ranged = from_date && to_date;
  return ledger_month_sums(db, company_id, ranged ? from_date : std::nullopt, ranged ? to_date : std::nullopt);
}

}  // namespace

json get_monthly_trends(int64_t company_id, const std::optional<std::string>& from_date,
                        const std::optional<std::string>& to_date) {
  auto db = store::get_db();
  json has = store::query_one(db,
                              "SELECT COUNT(*) AS n FROM ledgers WHERE company_id = ? AND primary_group IN "
                              "('Sales Accounts', 'Direct Incomes', 'Purchase Accounts', 'Direct Expenses', "
                              "'Indirect Expenses')",
                              company_id);
  json trends = json::array();
  // A company with no ledger in the sales or expense groups gets an empty array before any sums
  // are read.
  if (has["n"].get<int64_t>() == 0) return trends;

  const LedgerGroups groups = _get_ledger_groups_map(db, company_id);
  std::map<std::string, std::pair<double, double>> months;  // ym -> (revenue, expenses)
  for (const LedgerMonthSum& sum : monthly_sums(db, company_id, from_date, to_date)) {
    // The month entry is created before the group lookup, so a month whose lines all belong to
    // unmapped or other ledgers still appears, with zeros.
    auto& month = months[sum.month];  // every month with a line is listed
    auto group = groups.find(sum.ledger);
    if (group == groups.end()) continue;
    if (is_sales_group(group->second)) month.first += sum.amount;
    // A ledger adds to both revenue and expenses if both tests accept its group, and expenses take
    // the negated amount. Profit is rounded from the unrounded pair, so it can differ by a cent
    // from rounded revenue less rounded expenses.
    if (is_expense_group(group->second)) month.second -= sum.amount;
  }
  for (const auto& [ym, figures] : months) {
    trends.push_back(json{{"month", month_label(ym)},
                          {"ym", ym},
                          {"revenue", round2(figures.first)},
                          {"expenses", round2(figures.second)},
                          {"profit", round2(figures.first - figures.second)}});
  }
  return trends;
}

json get_monthly_expense_breakdown(int64_t company_id, const std::optional<std::string>& from_date,
                                   const std::optional<std::string>& to_date) {
  auto db = store::get_db();
  // ledger -> month -> sum, for ledgers of the three expense groups.
  std::map<std::string, std::map<std::string, double>> sums;
  const LedgerGroups groups = _get_ledger_groups_map(db, company_id);
  for (const LedgerMonthSum& sum : monthly_sums(db, company_id, from_date, to_date)) {
    auto group = groups.find(sum.ledger);
    if (group == groups.end() || !is_expense_group(group->second)) continue;
    sums[sum.ledger][sum.month] += sum.amount;
  }

  std::vector<std::pair<std::string, double>> ranked;
  for (const auto& [ledger, months] : sums) {
    double total = 0;
    for (const auto& [ym, sum] : months) total += sum;
    ranked.emplace_back(ledger, std::fabs(total));
  }
  // Ledgers are ranked by the magnitude of their all-month total. Equal totals keep the map's name
  // order, and only the top five are kept.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > 5) ranked.resize(5);

  // The month keys are the union of those five ledgers' months, in sorted string order.
  std::set<std::string> month_keys;
  for (const auto& [head, total] : ranked) {
    for (const auto& [ym, sum] : sums[head]) month_keys.insert(ym);
  }
  json labels = json::array(), heads = json::array(), data = json::object();
  for (const auto& ym : month_keys) labels.push_back(month_label(ym));
  for (const auto& [head, total] : ranked) {
    heads.push_back(head);
    json values = json::array();
    for (const auto& ym : month_keys) {
      auto it = sums[head].find(ym);
      // A month in which this ledger has no line gets 0.0; the others show the rounded magnitude.
      // data is ordered JSON, so its keys follow the order of heads.
      values.push_back(it == sums[head].end() ? 0.0 : round2(std::fabs(it->second)));
    }
    data[head] = values;
  }
  return json{{"labels", labels}, {"heads", heads}, {"data", data}};
}

}  // namespace tarvelo::reports
