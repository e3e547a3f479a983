/*
 * Reads a company's stored balances, group figures and voucher-line sums, packs them into the
 * figure structs each report's rules take, and returns what those rules produce. Each entry point
 * follows the same path: open a store connection, run its queries with the company id bound as a
 * parameter, read amounts through amount_of so nulls become 0, then call the matching *_findings
 * function. Only expenses reads today's date, and outstanding can skip the store entirely when the
 * page supplies its party rows.
 */
#include "insights/report_insights.hpp"

#include <cmath>
#include <unordered_map>

#include "common/local_time.hpp"
#include "gst/tax_ledgers.hpp"
#include "insights/report_rules.hpp"
#include "insights/store_reads.hpp"
#include "reports/figures.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "reports/snapshot_figures.hpp"
#include "store/db.hpp"

namespace tarvelo::insights {
namespace {

// A group that is not stored reads as 0, so a sum that uses this simply leaves that group out.
double magnitude(const GroupFigures& g, const char* name) { return std::abs(g.closing(name)); }

std::vector<LedgerAmount> ledger_amounts(const std::vector<json>& rows) {
  std::vector<LedgerAmount> out;
  // Each row must carry `name` and `amount`. The amount goes through amount_of, so a null amount
  // becomes 0.
  for (const auto& row : rows) out.push_back({row["name"].get<std::string>(), amount_of(row["amount"])});
  return out;
}

}  // namespace

Findings get_pl_insights(int64_t company_id) {
  auto db = store::get_db();
  // The figures of the statement beside the findings.
  const auto pl = reports::snapshot_comparison(db, company_id, reports::read_group_figures(db, company_id));
  PlFigures f;
  f.sales = pl.curr.revenue();
  f.gross_profit = pl.curr.gross_profit();
  f.purchases = pl.curr.groups.purchases;
  f.direct = pl.curr.groups.direct_expenses;
  f.indirect = pl.curr.groups.indirect_expenses;
  f.sales_prev = pl.prev.revenue();
  f.gross_profit_prev = pl.prev.gross_profit();
  f.purchases_prev = pl.prev.groups.purchases;
  f.direct_prev = pl.prev.groups.direct_expenses;
  f.indirect_prev = pl.prev.groups.indirect_expenses;
  // Takes at most three heads by absolute closing balance, with ties broken by ledger id. Zero
  // balances are excluded, so a small book can supply fewer than three heads.
  f.largest_expense_heads = ledger_amounts(store::query(db,
      "SELECT name, ABS(closing_balance) AS amount FROM ledgers WHERE company_id = ? "
      "AND primary_group IN ('Indirect Expenses', 'Direct Expenses') AND closing_balance <> 0 "
      "ORDER BY ABS(closing_balance) DESC, id LIMIT 3",
      company_id));
  return pl_findings(f);
}

Findings get_bs_insights(int64_t company_id) {
  auto db = store::get_db();
  const GroupFigures g = read_groups(db, company_id);
  BsFigures f;
  // Debt and equity as the ratio page and CMA read them.
  const auto leverage = reports::debt_and_equity([&g](const std::string& name) -> std::optional<double> {
    // Scans rows() in store order, so the first row of a name wins, as in GroupFigures. Unlike
    // closing(), a missing group returns nullopt rather than 0.
    for (const auto& row : g.rows()) {
      if (row.name == name) return std::fabs(row.closing);
    }
    return std::nullopt;
  });
  f.equity = leverage.equity;
  f.debt = leverage.debt;
  const CurrentPosition position = current_position(g);
  f.current_assets = position.assets;
  f.current_liabilities = position.liabilities;
  f.fixed = magnitude(g, "Fixed Assets");
  f.total_assets = f.fixed + f.current_assets + magnitude(g, "Investments");
  return bs_findings(f);
}

Findings get_expense_insights(int64_t company_id) {
  auto db = store::get_db();
  int start_year = today().financial_year_start();
  // Captures start_year by reference, so after the decrement below it yields the first of April of
  // the earlier year.
  auto fy_start = [&] { return Date{start_year, 4, 1}.iso(); };
  // Early in a year nothing may be booked yet: compare the last two completed years.
  const auto booked = store::query_one(db,
      "SELECT EXISTS (SELECT 1 FROM voucher_ledger_entries WHERE company_id = ? AND date >= ?) AS booked",
      company_id, fy_start());
  // EXISTS yields 1 or 0; a non-numeric result also reads as 0 and counts as nothing booked.
  const bool in_progress = amount_of(booked["booked"]) != 0;
  if (!in_progress) --start_year;
  const std::string curr_start = fy_start();
  // Traced for a year starting in April of year Y. In progress: the current span runs from 1 April
  // Y, and the previous span from 1 April Y-1 to today a year back. Not in progress: start_year
  // becomes Y-1, so the current span starts 1 April Y-1 and the previous span runs from 1 April
  // Y-2 to 31 March Y-1.
  const std::string prev_start = Date{start_year - 1, 4, 1}.iso();
  // A year in progress is compared with last year up to the same day; a
  // completed year with the whole year before it.
  const std::string prev_end =
      in_progress ? reports::_shift_year_back(today()).iso() : Date{start_year, 4, 1}.add_days(-1).iso();

  // The current year runs on from its start; the previous one ends at prev_end.
  auto sums_of = [&](const std::string& from, const std::optional<std::string>& to) {
    std::unordered_map<std::string, double> sums;
    // Sums are keyed by ledger name and stored as magnitudes, so the sign of a sum never turns a
    // head negative.
    for (const auto& sum : reports::ledger_sums(db, company_id, from, to)) sums[sum.ledger] = std::fabs(sum.amount);
    return sums;
  };
  const auto curr = sums_of(curr_start, std::nullopt);
  const auto prev = sums_of(prev_start, prev_end);
  auto sum_of = [](const std::unordered_map<std::string, double>& sums, const std::string& name) {
    auto it = sums.find(name);
    return it == sums.end() ? 0.0 : it->second;
  };
  const auto rows = store::query(db,
      "SELECT name FROM ledgers WHERE company_id = ? "
      "AND primary_group IN ('Indirect Expenses', 'Direct Expenses', 'Purchase Accounts') ORDER BY id",
      company_id);
  std::vector<ExpenseHead> heads;
  // Every expense, direct-expense and purchase ledger becomes a head, in id order. A year with no
  // voucher lines for a ledger gives 0, so heads active in only one year still reach the unbooked
  // and new-head rules.
  for (const auto& row : rows) {
    const std::string name = row["name"].get<std::string>();
    heads.push_back({name, sum_of(curr, name), sum_of(prev, name)});
  }
  return expense_findings(heads);
}

Findings get_outstanding_insights(int64_t company_id, const std::optional<std::vector<json>>& debtors,
                                  const std::optional<std::vector<json>>& creditors) {
  // The store is skipped only when both lists are given. If just one is given, it is ignored and
  // both sides are read from the ledgers.
  if (debtors && creditors) return outstanding_findings(*debtors, *creditors);
  auto db = store::get_db();
  const std::string sql =
      "SELECT name, closing_balance FROM ledgers WHERE company_id = ? "
      "AND instr(lower(primary_group), ?) > 0 AND closing_balance <> 0 ORDER BY id";
  // Groups are matched by substring of the lowercased group name, so any group containing "debtor"
  // or "creditor" counts. Rows with a zero closing balance are left out.
  return outstanding_findings(store::query(db, sql, company_id, "debtor"),
                              store::query(db, sql, company_id, "creditor"));
}

Findings get_cashbank_insights(int64_t company_id) {
  auto db = store::get_db();
  // Bank groups whose name mentions "od" are overdraft accounts and stay out.
  const std::string cash = "instr(lower(primary_group), 'cash') > 0";
  const std::string bank = "(instr(lower(primary_group), 'bank') > 0 AND instr(lower(primary_group), 'od') = 0)";
  // Balances are negated before summing, so a normally held cash or bank balance counts as
  // positive. SUM over no matching ledger gives NULL, which amount_of reads as 0.
  const auto totals = store::query_one(db,
      "SELECT SUM(CASE WHEN " + cash + " THEN -closing_balance ELSE 0 END) AS cash, "
      "SUM(CASE WHEN " + bank + " THEN -closing_balance ELSE 0 END) AS bank, "
      "SUM(CASE WHEN " + cash + " THEN -prev_year_balance ELSE 0 END) AS cash_prev, "
      "SUM(CASE WHEN " + bank + " THEN -prev_year_balance ELSE 0 END) AS bank_prev "
      "FROM ledgers WHERE company_id = ?",
      company_id);
  CashBankFigures f;
  f.cash = amount_of(totals["cash"]);
  f.bank = amount_of(totals["bank"]);
  f.cash_prev = amount_of(totals["cash_prev"]);
  f.bank_prev = amount_of(totals["bank_prev"]);
  // A bank ledger whose stored closing balance is positive, the opposite sign to a normal holding,
  // is listed as overdrawn with that amount.
  f.overdrawn_banks = ledger_amounts(store::query(db,
      "SELECT name, closing_balance AS amount FROM ledgers WHERE company_id = ? AND " + bank +
          " AND closing_balance > 0 ORDER BY id",
      company_id));
  const GroupFigures g = read_groups(db, company_id);
  f.total_expenses = magnitude(g, "Purchase Accounts") + magnitude(g, "Direct Expenses") +
                     magnitude(g, "Indirect Expenses");
  return cashbank_findings(f);
}

// The ledgers under Duties & Taxes, picked and sided as the GST summary does,
// so a sales ledger named "Sales - IGST 18%" and professional tax count nowhere.
Findings get_gst_insights(int64_t company_id) {
  auto db = store::get_db();
  // A ledger is kept when either year's balance is non-zero, but only the closing balance is
  // passed on, so a ledger with only a previous-year balance arrives as 0.
  return gst_findings(ledger_amounts(store::query(db,
      "SELECT name, COALESCE(closing_balance, 0) AS amount FROM ledgers WHERE company_id = ? "
      "AND lower(primary_group) LIKE ? "
      "AND (COALESCE(closing_balance, 0) <> 0 OR COALESCE(prev_year_balance, 0) <> 0) ORDER BY id",
      company_id, std::string(gst::kTaxGroupPattern))));
}

}  // namespace tarvelo::insights
