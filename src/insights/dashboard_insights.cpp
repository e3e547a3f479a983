/*
 * Collects the figures that the dashboard's rules judge and hands them over. get_insights fills
 * one YearFigures from the statement comparison, group closings and two ledger queries, then calls
 * year_findings. The first period overload sums profit-and-loss lines over a range and the same
 * range a year back, builds PeriodFigures and calls period_findings. The second overload takes an
 * already computed PeriodReading and skips those range reads. Each public function opens its own
 * connection and passes it down; query errors and bad dates propagate as exceptions.
 */
#include "insights/dashboard_insights.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "common/local_time.hpp"
#include "insights/dashboard_rules.hpp"
#include "insights/store_reads.hpp"
#include "reports/classification.hpp"
#include "reports/dashboard.hpp"
#include "reports/periods.hpp"
#include "reports/snapshot_figures.hpp"
#include "store/db.hpp"

namespace tarvelo::insights {
namespace {

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Money held in cash and bank groups (a debit counts as held). A group counts
// when its name mentions cash but not bank, or bank without overdraft words;
// sub-groups count as well as their parents.
double cash_and_bank_held(const GroupFigures& groups) {
  // Debits are stored as negative, so held adds -closing; for example, a cash group closing at
  // -25000 adds 25000.
  double held = 0;
  for (const auto& g : groups.rows()) {
    const std::string name = lower(g.name);
    const bool cash = contains(name, "cash") && !contains(name, "bank");
    // A group named with both cash and bank fails the cash test and counts once, through the bank
    // test.
    const bool bank = contains(name, "bank") && !contains(name, "od") && !contains(name, "overdraft");
    if (cash || bank) held += -g.closing;
  }
  return held;
}

// A plain substring test: it also matches names such as "Goods", which is
// deliberate: a false alarm about an overdraft is worse than a missed one.
bool has_overdraft_group(const GroupFigures& groups) {
  for (const auto& g : groups.rows()) {
    const std::string name = lower(g.name);
    if (contains(name, "od") || contains(name, "overdraft") || contains(name, "cash credit")) return true;
  }
  return false;
}

// The statement's figures of the synced year and what it is compared with:
// last year, or while the year runs, the same span of last year.
void read_statement_figures(SQLite::Database& db, int64_t company_id, YearFigures& f) {
  // The group figures are read here and given to snapshot_comparison, whose curr and prev supply
  // every statement field below.
  const auto pl = reports::snapshot_comparison(db, company_id, reports::read_group_figures(db, company_id));
  f.sales = pl.curr.revenue();
  f.sales_prev = pl.prev.revenue();
  f.profit = pl.curr.net_profit();
  f.profit_prev = pl.prev.net_profit();
  f.expenses = pl.curr.expenses();
  f.purchases = pl.curr.groups.purchases;
  f.purchases_prev = pl.prev.groups.purchases;
  f.total_expenses = pl.curr.costs();
  f.total_expenses_prev = pl.prev.costs();
  // When the comparison carries no year, days_in_year keeps YearFigures' own initial value.
  if (pl.year) f.days_in_year = pl.year->days_covered();
}

void read_group_figures(const GroupFigures& g, YearFigures& f) {
  // abs keeps only the size of stock and indirect incomes, whatever their stored sign.
  f.stock_val = std::abs(g.closing("Stock-in-Hand"));
  f.indirect_incomes = std::abs(g.closing("Indirect Incomes"));
  const CurrentPosition position = current_position(g);
  f.current_assets = position.assets;
  f.current_liabilities = position.liabilities;
  // The raw closings keep their sign, unlike cash_bal, which is summed over matching groups.
  f.cash_in_hand_raw = g.closing("Cash-in-Hand");
  f.bank_accounts_raw = g.closing("Bank Accounts");
  f.cash_bal = cash_and_bank_held(g);
  f.has_overdraft_group = has_overdraft_group(g);
}

// Ledger classes as SQL over the CTE `l` below.
#define DEBTOR "instr(l.lg, 'debtor') > 0"
#define CREDITOR "instr(l.lg, 'creditor') > 0"
#define EXPENSE "l.grp IN ('Purchase Accounts', 'Direct Expenses', 'Indirect Expenses')"

// The CTE turns null closings into 0 and null groups into '', and lg is the lower-cased group for
// the instr tests; prev stays nullable, so each use picks its own COALESCE.
constexpr const char* kLedgerCte =
    "WITH l AS (SELECT id, name, COALESCE(closing_balance, 0) AS closing, prev_year_balance AS prev, "
    "COALESCE(primary_group, '') AS grp, lower(COALESCE(primary_group, '')) AS lg "
    "FROM ledgers WHERE company_id = ?) ";

// Every total the rules need from the ledgers, in one pass.
void read_ledger_totals(SQLite::Database& db, int64_t company_id, YearFigures& f) {
  // A single aggregate row is returned; each SUM or AVG is null when no ledger matches its
  // condition, and every column is read through amount_of.
  const auto row = store::query_one(db, std::string(kLedgerCte) +
      "SELECT "
      "SUM(CASE WHEN " DEBTOR " AND l.closing < 0 THEN -l.closing ELSE 0 END) AS debtors_val, "
      "SUM(CASE WHEN " CREDITOR " AND l.closing > 0 THEN l.closing ELSE 0 END) AS creditors_val, "
      "AVG(CASE WHEN " DEBTOR " AND l.closing <> 0 THEN ABS(l.closing) END) AS debtor_avg, "
      "SUM(CASE WHEN " CREDITOR " AND l.closing <> 0 THEN ABS(l.closing) ELSE 0 END) AS creditors_total, "
      "SUM(CASE WHEN " EXPENSE " AND ABS(l.closing) > 0 AND COALESCE(l.prev, 0) = 0 THEN 1 ELSE 0 END) AS new_heads, "
      "SUM(CASE WHEN " EXPENSE " AND ABS(l.closing) > 0 AND COALESCE(l.prev, 0) = 0 THEN ABS(l.closing) ELSE 0 END) AS new_total, "
      "SUM(CASE WHEN " EXPENSE " AND ABS(COALESCE(l.prev, 0)) > 0 AND l.closing = 0 THEN 1 ELSE 0 END) AS unbooked, "
      "SUM(CASE WHEN " EXPENSE " AND ABS(COALESCE(l.prev, 0)) > 0 AND l.closing = 0 THEN ABS(l.prev) ELSE 0 END) AS unbooked_total "
      "FROM l",
      company_id);
  // new_heads counts expense ledgers with a balance now and none last year, unbooked the reverse;
  // the counts arrive as numbers and are cast to long.
  f.debtors_val = amount_of(row["debtors_val"]);
  f.creditors_val = amount_of(row["creditors_val"]);
  f.debtor_avg = amount_of(row["debtor_avg"]);
  f.creditors_total = amount_of(row["creditors_total"]);
  f.new_heads = static_cast<long>(amount_of(row["new_heads"]));
  f.new_heads_total = amount_of(row["new_total"]);
  f.unbooked_heads = static_cast<long>(amount_of(row["unbooked"]));
  f.unbooked_total = amount_of(row["unbooked_total"]);
}

// The short ranked lists, in one query: each candidate row is tagged with its
// list, ranked within it (largest first, store order on ties) and cut to the
// list's length.
void read_ledger_lists(SQLite::Database& db, int64_t company_id, YearFigures& f) {
  // Each kind has a cap: 3 for most lists, 1 for the top debtor, and -1 for cash and bank, which
  // keeps every row. The outlier kind needs a balance over 50000 and over three times the average
  // non-zero debtor balance; an average of 20000 requires more than 60000.
  const auto rows = store::query(db, std::string(kLedgerCte) +
      "SELECT kind, name, amount FROM ("
      " SELECT kind, name, amount, cap, ROW_NUMBER() OVER (PARTITION BY kind ORDER BY amount DESC, id) AS rank FROM ("
      "  SELECT 'outlier' AS kind, name, ABS(closing) AS amount, id, 3 AS cap FROM l"
      "   WHERE " DEBTOR " AND l.closing <> 0 AND ABS(l.closing) > 50000 AND ABS(l.closing) > 3 * "
      "   (SELECT AVG(ABS(d.closing)) FROM l AS d WHERE instr(d.lg, 'debtor') > 0 AND d.closing <> 0)"
      "  UNION ALL SELECT 'creditor', name, ABS(closing), id, 3 FROM l WHERE " CREDITOR " AND l.closing <> 0"
      "  UNION ALL SELECT 'cash', name, closing, id, -1 FROM l WHERE l.grp = 'Cash-in-Hand' AND l.closing > 0"
      "  UNION ALL SELECT 'bank', name, closing, id, -1 FROM l WHERE l.grp = 'Bank Accounts' AND l.closing > 0"
      "  UNION ALL SELECT 'expense', name, ABS(closing), id, 3 FROM l WHERE " EXPENSE " AND l.closing <> 0"
      "  UNION ALL SELECT 'debtor', name, -closing, id, 1 FROM l WHERE " DEBTOR " AND l.closing < 0"
      "  UNION ALL SELECT 'overdrawn', name, closing, id, 3 FROM l WHERE instr(l.lg, 'bank') > 0 AND l.closing > 0"
      " )"
      ") WHERE cap < 0 OR rank <= cap ORDER BY kind, rank",
      company_id);
  // Rows arrive ordered by kind and then rank, so each vector fills largest first; the debtor kind
  // has at most one row.
  for (const auto& row : rows) {
    const std::string kind = row["kind"].get<std::string>();
    LedgerAmount ledger{row["name"].get<std::string>(), amount_of(row["amount"])};
    if (kind == "outlier") f.debtor_outliers.push_back(ledger);
    else if (kind == "creditor") f.top_creditors.push_back(ledger);
    else if (kind == "cash") f.cash_in_credit.push_back(ledger);
    else if (kind == "bank") f.bank_in_credit.push_back(ledger);
    else if (kind == "expense") f.top_expense_heads.push_back(ledger);
    else if (kind == "debtor") f.top_debtor = ledger;
    else if (kind == "overdrawn") f.overdrawn_banks.push_back(ledger);
  }
}

#undef DEBTOR
#undef CREDITOR
#undef EXPENSE

// Throws std::invalid_argument naming the field, so the message shows which of the two dates
// failed.
Date parse_date(const std::string& text, const char* what) {
  const auto date = Date::parse(text);
  if (!date) throw std::invalid_argument(std::string(what) + " is not a date in YYYY-MM-DD form: " + text);
  return *date;
}

// Per-ledger sums of the six profit-and-loss groups over one range.
std::vector<reports::LedgerTotal> read_range(SQLite::Database& db, int64_t company_id, const Date& from,
                                             const Date& to) {
  // Both dates are passed in ISO form to the shared profit-and-loss totals query.
  return reports::profit_and_loss_totals(db, company_id, from.iso(), to.iso());
}

// The expense ledgers with lines in a range, |sum of lines|.
std::vector<LedgerAmount> expense_heads(const std::vector<reports::LedgerTotal>& totals) {
  // Keeps only expense-group ledgers and drops the sign of their net.
  std::vector<LedgerAmount> heads;
  for (const auto& row : totals) {
    if (reports::is_expense_group(row.primary_group)) heads.push_back({row.name, std::abs(row.net_total)});
  }
  return heads;
}

}  // namespace

Findings get_insights(int64_t company_id) {
  // A single connection serves the four reads, which fill separate fields of f before
  // year_findings judges them.
  auto db = store::get_db();
  YearFigures f;
  read_statement_figures(db, company_id, f);
  read_group_figures(read_groups(db, company_id), f);
  read_ledger_totals(db, company_id, f);
  read_ledger_lists(db, company_id, f);
  return year_findings(f);
}

namespace {

// The period findings from the range's per-ledger sums (`now`, and `before`
// for the same dates a year earlier) and the statement's figures of both.
Findings period_insights(SQLite::Database& db, int64_t company_id, const Date& from, const Date& to,
                         const std::vector<reports::LedgerTotal>& now, const std::vector<reports::LedgerTotal>& before,
                         const reports::PeriodComparison& pl) {
  PeriodFigures f;
  f.sales = pl.curr.revenue();
  f.profit = pl.curr.net_profit();
  f.expenses = pl.curr.expenses();
  f.total_expenses = pl.curr.costs();
  f.sales_prev = pl.prev.revenue();
  f.profit_prev = pl.prev.net_profit();
  f.total_expenses_prev = pl.prev.costs();
  f.period_days = period_days(from, to);
  f.period_label = period_label(from, to);

  // heads_now stays unsorted for the name set, while its copy is sorted by amount and cut to the
  // three largest; stable_sort keeps equal amounts in input order.
  const auto heads_now = expense_heads(now);
  auto heads = heads_now;
  std::stable_sort(heads.begin(), heads.end(),
                   [](const LedgerAmount& a, const LedgerAmount& b) { return a.amount > b.amount; });
  if (heads.size() > 3) heads.resize(3);
  f.top_expenses = heads;
  // These are the names of expense heads with lines now and a year earlier, so the rules can see
  // heads that appeared or stopped.
  for (const auto& h : heads_now) f.heads_now.insert(h.name);
  for (const auto& h : expense_heads(before)) f.heads_before.insert(h.name);

  // The debtor total and cash/bank figure come from stored closing balances, not from the range;
  // ?1 binds the company id in both subqueries. Cash and bank use ABS, so credit balances add too.
  const auto row = store::query_one(db,
      "SELECT (SELECT SUM(-closing_balance) FROM ledgers WHERE company_id = ?1"
      "        AND instr(lower(primary_group), 'debtor') > 0 AND closing_balance < 0) AS debtors_total,"
      "       (SELECT SUM(ABS(closing_balance)) FROM groups_tally WHERE company_id = ?1"
      "        AND lower(name) IN ('cash-in-hand', 'cash-in hand', 'bank accounts')) AS cash_bank",
      company_id);
  f.debtors_total = amount_of(row["debtors_total"]);
  f.cash_bank = amount_of(row["cash_bank"]);
  return period_findings(f);
}

}  // namespace

Findings get_insights_for_period(int64_t company_id, const std::string& from_date,
                                 const std::string& to_date) {
  const Date from = parse_date(from_date, "from_date");
  const Date to = parse_date(to_date, "to_date");
  auto db = store::get_db();
  const auto now = read_range(db, company_id, from, to);
  // Both ends move back one year, giving the same span of the previous year for the comparison.
  const auto before = read_range(db, company_id, reports::_shift_year_back(from), reports::_shift_year_back(to));
  // The figures the dashboard shows for the same range.
  const auto stock =
      reports::period_stocks(db, company_id, reports::read_group_figures(db, company_id), from_date, to_date);
  return period_insights(db, company_id, from, to, now, before,
                         reports::period_comparison(now, before, stock.curr, stock.prev));
}

// Reuses the caller's PeriodReading: only the dates are parsed here, and the debtor and cash query
// still runs on a fresh connection.
Findings get_insights_for_period(int64_t company_id, const std::string& from_date, const std::string& to_date,
                                 const reports::PeriodReading& reading) {
  const Date from = parse_date(from_date, "from_date");
  const Date to = parse_date(to_date, "to_date");
  auto db = store::get_db();
  return period_insights(db, company_id, from, to, reading.current, reading.previous, reading.figures);
}

}  // namespace tarvelo::insights
