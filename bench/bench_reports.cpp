// Report timings on a firm-sized store.
//
// Builds a store of 200 companies: one large company with 2,000 ledgers and
// 1,000,000 voucher lines over two financial years (FY 2024-25 and 2025-26),
// and 199 ordinary ones (120 ledgers, 2,000 lines each). Then times every
// report function, ten runs each (median and worst): the period paths for a
// quarter, a full financial year and a period that starts and ends inside
// months, each next to the bare SQL aggregate over the lines of the same
// period (the per-ledger sum of the period's lines), and the snapshot paths
// next to the full year's aggregate. Goals, as report time / aggregate: 0.2
// or less for every period and snapshot path (they read the monthly ledger
// totals and only the cut months' lines), 0.5 or less for outstanding ageing.
//
// Environment: BENCH_DB=path reuses (or creates and keeps) a generated store;
// BENCH_RUNS=n changes the number of timed runs (default 10).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_books.hpp"

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "reports/cash_bank.hpp"
#include "reports/classification.hpp"
#include "reports/clients.hpp"
#include "reports/cma.hpp"
#include "reports/expenses.hpp"
#include "reports/ledgers.hpp"
#include "reports/ratios.hpp"
#include "reports/balance_sheet.hpp"
#include "reports/dashboard.hpp"
#include "reports/outstanding.hpp"
#include "reports/profit_and_loss.hpp"
#include "insights/dashboard_insights.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::bench {
namespace {


// ---------------------------------------------------------------------------
// Generated books

// Ledgers per group in the large company (2,000 in all); ordinary companies
// get a 6% share, at least one per group.
struct LedgerShare {
  const char* group;
  int count;
};
const LedgerShare kLedgerShares[] = {
    {"Sales Accounts", 40},     {"Direct Incomes", 10},         {"Indirect Incomes", 20},
    {"Purchase Accounts", 80},  {"Direct Expenses", 40},        {"Indirect Expenses", 260},
    {"Sundry Debtors", 700},    {"Debtors - Export", 200},      {"Sundry Creditors", 380},
    {"Creditors - Imports", 70}, {"Bank Accounts", 13},         {"Bank OD A/c", 2},
    {"Cash-in-Hand", 5},        {"Duties & Taxes", 40},         {"Fixed Assets", 60},
    {"Loans & Advances (Asset)", 30}, {"Secured Loans", 10},    {"Unsecured Loans", 10},
    {"Capital Account", 5},     {"Reserves & Surplus", 5},      {"Provisions", 10},
    {"Investments", 10},
};

struct Ledger {
  std::string name;
  std::string group;
  bool profit_and_loss = false;
  double opening = 0;
  double current = 0;   // sum of this year's lines
  double previous = 0;  // sum of last year's lines
};

struct Book {
  std::vector<Ledger> ledgers;
  std::vector<size_t> by_group[std::size(kLedgerShares)];
};

size_t share_index(std::string_view group) {
  for (size_t i = 0; i < std::size(kLedgerShares); ++i) {
    if (group == kLedgerShares[i].group) return i;
  }
  throw std::logic_error("unknown group");
}

Book make_ledgers(double scale, std::mt19937_64& rng) {
  Book book;
  std::uniform_real_distribution<double> opening(10000, 500000);
  for (size_t i = 0; i < std::size(kLedgerShares); ++i) {
    const auto& share = kLedgerShares[i];
    int n = std::max(1, static_cast<int>(std::lround(share.count * scale)));
    for (int k = 0; k < n; ++k) {
      Ledger ledger;
      ledger.name = fmt::format("{} {:04d}", share.group, k + 1);
      ledger.group = share.group;
      ledger.profit_and_loss = is_profit_and_loss(share.group);
      if (!ledger.profit_and_loss) {
        // Assets open on the debit side, liabilities on the credit side.
        bool asset = std::string_view(share.group).find("Debtor") != std::string_view::npos ||
                     share.group == std::string_view("Bank Accounts") ||
                     share.group == std::string_view("Cash-in-Hand") ||
                     share.group == std::string_view("Fixed Assets") ||
                     share.group == std::string_view("Investments") ||
                     share.group == std::string_view("Loans & Advances (Asset)");
        ledger.opening = std::round(opening(rng)) * (asset ? -1 : 1);
      }
      book.by_group[i].push_back(book.ledgers.size());
      book.ledgers.push_back(std::move(ledger));
    }
  }
  return book;
}

// A skewed pick: a few ledgers of a kind get most of the lines, as in real books.
size_t pick(const std::vector<size_t>& ledgers, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  double u = unit(rng);
  return ledgers[static_cast<size_t>(u * u * ledgers.size())];
}

struct VoucherKind {
  const char* type;
  const char* prefix;
  const char* first;   // group of the line that gets +amount
  const char* second;  // group of the line that gets -amount
  double weight, low, high;
};

// Signs follow the store: a sale credits sales (+) and debits the debtor (-).
const VoucherKind kKinds[] = {
    {"Sales", "SL", "Sales Accounts", "Sundry Debtors", 30, 5000, 400000},
    {"Sales", "SL", "Sales Accounts", "Debtors - Export", 6, 20000, 900000},
    {"Sales", "SL", "Duties & Taxes", "Sundry Debtors", 6, 500, 60000},
    {"Purchase", "PR", "Sundry Creditors", "Purchase Accounts", 18, 5000, 350000},
    {"Purchase", "PR", "Creditors - Imports", "Purchase Accounts", 3, 50000, 900000},
    {"Receipt", "RC", "Sundry Debtors", "Bank Accounts", 14, 5000, 400000},
    {"Receipt", "RC", "Debtors - Export", "Bank Accounts", 3, 20000, 900000},
    {"Payment", "PM", "Bank Accounts", "Sundry Creditors", 9, 5000, 350000},
    {"Payment", "PM", "Bank Accounts", "Indirect Expenses", 5, 500, 80000},
    {"Payment", "PM", "Cash-in-Hand", "Indirect Expenses", 2, 100, 15000},
    {"Payment", "PM", "Bank Accounts", "Direct Expenses", 2, 1000, 120000},
    {"Receipt", "RC", "Indirect Incomes", "Bank Accounts", 1, 500, 50000},
    {"Receipt", "RC", "Direct Incomes", "Bank Accounts", 0.5, 1000, 90000},
    {"Journal", "JV", "Duties & Taxes", "Indirect Expenses", 0.5, 100, 30000},
};

// Writes one company: its row, voucher lines over both years (two lines per
// voucher), then ledgers and groups whose balances agree with those lines.
void write_company(SQLite::Database& db, const std::string& name, double scale, int64_t line_count,
                   uint64_t seed) {
  std::mt19937_64 rng(seed);
  store::execute(db,
                 "INSERT INTO companies (name, tally_port, last_synced_at, is_active) "
                 "VALUES (?, 9000, '2026-01-14T22:00:00', 1)",
                 name);
  const int64_t company_id = db.getLastInsertRowid();
  Book book = make_ledgers(scale, rng);

  std::vector<double> weights;
  for (const auto& kind : kKinds) weights.push_back(kind.weight);
  std::discrete_distribution<size_t> kind_of(weights.begin(), weights.end());
  std::uniform_int_distribution<long> day_of(Date{2024, 4, 1}.to_days(), Date{2026, 3, 31}.to_days());
  std::uniform_real_distribution<double> unit(0, 1);
  const long current_start = Date{2025, 4, 1}.to_days();

  SQLite::Statement line(db,
                         "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                         "voucher_number, synced_at) VALUES (?, ?, ?, ?, ?, ?, '2026-01-14T22:00:00')");
  auto write_line = [&](const std::string& date, Ledger& ledger, double amount, const char* type,
                        const std::string& number, bool current) {
    SQLite::bind(line, company_id, date, ledger.name, amount, type, number);
    line.exec();
    line.reset();
    (current ? ledger.current : ledger.previous) += amount;
  };
  for (int64_t v = 0; v < line_count / 2; ++v) {
    const VoucherKind& kind = kKinds[kind_of(rng)];
    long day = day_of(rng);
    std::string date = Date::from_days(day).iso();
    double amount = std::round((kind.low + (kind.high - kind.low) * unit(rng)) * 100) / 100;
    Ledger& first = book.ledgers[pick(book.by_group[share_index(kind.first)], rng)];
    Ledger& second = book.ledgers[pick(book.by_group[share_index(kind.second)], rng)];
    std::string number = fmt::format("{}/{:06d}", kind.prefix, v + 1);
    bool current = day >= current_start;
    write_line(date, first, amount, kind.type, number, current);
    write_line(date, second, -amount, kind.type, number, current);
  }

  // The monthly ledger totals, as every writer of lines keeps them.
  store::rebuild_ledger_month_totals(db, company_id);

  // Balances as the sync leaves them: a balance-sheet ledger closes at opening
  // plus both years' lines and carries last year's closing as its opening; a
  // profit-and-loss ledger holds this year's total and last year's total.
  SQLite::Statement ledger_row(db,
                               "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                               "prev_year_balance, opening_balance, synced_at) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, '2026-01-14T22:00:00')");
  std::map<std::string, std::pair<double, double>> group_totals;  // closing, previous
  for (const auto& ledger : book.ledgers) {
    double opening = ledger.profit_and_loss ? 0 : ledger.opening + ledger.previous;
    double closing = ledger.profit_and_loss ? ledger.current : opening + ledger.current;
    double previous = ledger.profit_and_loss ? ledger.previous : opening;
    SQLite::bind(ledger_row, company_id, ledger.name, ledger.group, ledger.group, closing, previous, opening);
    ledger_row.exec();
    ledger_row.reset();
    group_totals[ledger.group].first += closing;
    group_totals[ledger.group].second += previous;
  }
  // Stock is not a ledger here; the group carries the valuation.
  group_totals["Stock-in-Hand"] = {-4500000.0 * scale - 50000, -3800000.0 * scale - 40000};

  write_group_rows(db, company_id, group_totals, "2026-01-14T22:00:00");
  store::execute(db,
                 "INSERT INTO sync_log (company_id, synced_at, ledger_count, group_count, duration_seconds, status) "
                 "VALUES (?, '2026-01-14T22:00:00', ?, ?, 12.5, 'success')",
                 company_id, static_cast<int64_t>(book.ledgers.size()), static_cast<int64_t>(std::size(kGroups)));
}

constexpr const char* kLargeCompany = "Aadinath Steel Traders Pvt Ltd";
constexpr int kCompanies = 200;
constexpr int64_t kLargeLines = 1'000'000;
constexpr int64_t kOrdinaryLines = 2'000;

void generate_store() {
  auto started = Clock::now();
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  write_company(db, kLargeCompany, 1.0, kLargeLines, 1);
  for (int i = 1; i < kCompanies; ++i) {
    write_company(db, fmt::format("Client {:03d} Enterprises", i), 0.06, kOrdinaryLines, 1000 + i);
  }
  transaction.commit();
  db.exec("ANALYZE");
  fmt::print("generated {} companies, {} voucher lines in {:.1f} s\n", kCompanies,
             kLargeLines + (kCompanies - 1) * kOrdinaryLines,
             std::chrono::duration<double>(Clock::now() - started).count());
}

// ---------------------------------------------------------------------------
// Timing

Timing measure(const std::function<void()>& run) { return median_of_runs(run, timed_runs(10)); }

struct Case {
  std::string name;
  bool period;  // compared with the aggregate
  std::function<void()> run;
};

// ---------------------------------------------------------------------------
// What is timed

struct Period {
  const char* name;
  std::string from, to;
};
const Period kPeriods[] = {
    {"quarter", "2025-07-01", "2025-09-30"},
    {"full year", "2025-04-01", "2026-03-31"},
    {"mid-month to mid-month", "2025-05-16", "2025-11-14"},
};
const Period& kFullYear = kPeriods[1];

// The reference for every report: one pass summing the period's lines per ledger.
void bare_aggregate(int64_t company_id, const Period& period) {
  auto db = store::get_db();
  SQLite::Statement statement(db,
                              "SELECT ledger_name, SUM(amount) FROM voucher_ledger_entries "
                              "WHERE company_id = ? AND date BETWEEN ? AND ? GROUP BY ledger_name");
  SQLite::bind(statement, company_id, period.from, period.to);
  size_t rows = 0;
  while (statement.executeStep()) ++rows;
  g_sink = g_sink + rows;
}

template <typename T>
void keep(const T& result) {
  g_sink = g_sink + result.size();
}

// The ledger with the most lines: the generator favours the first of a kind.
constexpr const char* kBusyLedger = "Sundry Debtors 0001";

// The period paths of every report page, and of /api/trends.
std::vector<Case> period_cases(int64_t company_id, const Period& period) {
  const std::string from = period.from, to = period.to;
  std::vector<Case> cases;
  auto add = [&](std::string name, std::function<void()> run) {
    cases.push_back({std::move(name), true, std::move(run)});
  };
  // The shared building blocks of every period path.
  add("_compute_pl_from_vouchers (with its ledger map)", [=] {
    auto db = store::get_db();
    auto groups = reports::_get_ledger_groups_map(db, company_id);
    auto pl = reports::_compute_pl_from_vouchers(db, company_id, from, to, groups);
    g_sink = g_sink + static_cast<size_t>(pl.sales);
  });
  add("_voucher_totals_by_ledger", [=] {
    auto db = store::get_db();
    keep(reports::_voucher_totals_by_ledger(db, company_id, from, to));
  });
  add("dashboard page (figures + trends + findings)", [=] {
    keep(reports::get_dashboard_data_for_period(company_id, from, to));
    keep(reports::get_monthly_trends(company_id, from, to));
    keep(reports::get_monthly_expense_breakdown(company_id, from, to));
    keep(insights::get_insights_for_period(company_id, from, to));
  });
  add("/api/trends (get_monthly_trends)", [=] { keep(reports::get_monthly_trends(company_id, from, to)); });
  add("get_pl_data_for_period", [=] { keep(reports::get_pl_data_for_period(company_id, from, to)); });
  add("get_expense_comparison_for_period", [=] { keep(reports::get_expense_comparison_for_period(company_id, from, to)); });
  add("get_ratio_analysis_for_period", [=] { keep(reports::get_ratio_analysis_for_period(company_id, from, to)); });
  add("get_group_drilldown_for_period (Sundry Debtors)",
      [=] { keep(reports::get_group_drilldown_for_period(company_id, "Sundry Debtors", from, to)); });
  add("get_cashbank_balances_as_of", [=] { keep(reports::get_cashbank_balances_as_of(company_id, to)); });
  add("get_balance_sheet_as_of", [=] { keep(reports::get_balance_sheet_as_of(company_id, to)); });
  add("get_outstanding_with_aging_as_of", [=] { keep(reports::get_outstanding_with_aging_as_of(company_id, to)); });
  add("get_ledger_detail_for_period (busiest ledger)",
      [=] { keep(reports::get_ledger_detail_for_period(company_id, kBusyLedger, from, to).vouchers); });
  return cases;
}

// The snapshot paths (no period chosen).
std::vector<Case> snapshot_cases(int64_t company_id) {
  std::vector<Case> cases;
  auto add = [&](std::string name, std::function<void()> run) {
    cases.push_back({std::move(name), true, std::move(run)});
  };
  add("dashboard page (figures + trends + findings)", [=] {
    keep(reports::get_dashboard_data(company_id));
    keep(reports::get_monthly_trends(company_id));
    keep(reports::get_monthly_expense_breakdown(company_id));
    keep(insights::get_insights(company_id));
  });
  add("/api/trends (get_monthly_trends, all lines)", [=] { keep(reports::get_monthly_trends(company_id)); });
  add("get_pl_data", [=] { keep(reports::get_pl_data(company_id)); });
  add("get_balance_sheet_data", [=] { keep(reports::get_balance_sheet_data(company_id)); });
  add("get_outstanding_with_aging", [=] { keep(reports::get_outstanding_with_aging(company_id)); });
  add("get_expense_comparison", [=] { keep(reports::get_expense_comparison(company_id)); });
  add("get_cashbank_balances", [=] { keep(reports::get_cashbank_balances(company_id)); });
  add("get_monthly_cashbank_trend (all lines)", [=] { keep(reports::get_monthly_cashbank_trend(company_id)); });
  add("get_ratio_analysis", [=] { keep(reports::get_ratio_analysis(company_id)); });
  add("get_cma_data", [=] { keep(reports::get_cma_data(company_id)); });
  add("get_ledger_list (no search)", [=] { keep(reports::get_ledger_list(company_id, "")); });
  add("get_ledger_list (search \"debtors 00\")", [=] { keep(reports::get_ledger_list(company_id, "debtors 00")); });
  add("get_ledger_detail (busiest ledger)", [=] { keep(reports::get_ledger_detail(company_id, kBusyLedger).vouchers); });
  add("get_group_drilldown (Sundry Debtors)",
      [=] { keep(reports::get_group_drilldown(company_id, "Sundry Debtors")); });
  return cases;
}

std::vector<Case> firm_cases() {
  std::vector<Case> cases;
  // Three queries for the whole firm, however many companies it has.
  cases.push_back({"get_clients_overview (all 200)", false, [] { keep(reports::get_clients_overview(std::nullopt)); }});
  return cases;
}

int run() {
  clock::freeze(parse_local_iso("2026-01-15T11:00:00").value());
  log::set_quiet(true);

  std::filesystem::path temp_dir;
  Config c = load_config();
  const char* kept = std::getenv("BENCH_DB");
  if (kept && *kept) {
    c.DB_PATH = kept;
  } else {
    temp_dir = std::filesystem::temp_directory_path() / fmt::format("tarvelo-bench-{}", ::getpid());
    std::filesystem::create_directories(temp_dir);
    c.DB_PATH = (temp_dir / "dashboard.db").string();
  }
  set_config(c);
  bool fresh = !std::filesystem::exists(c.DB_PATH);
  store::init_db();
  if (fresh) generate_store();

  int64_t company_id = [] {
    auto db = store::get_db();
    return store::query_one(db, "SELECT id FROM companies WHERE name = ?", kLargeCompany)["id"].get<int64_t>();
  }();

  auto print_case = [](const Case& c, const Timing& aggregate) {
    Timing t = measure(c.run);
    fmt::print("{:<52} {:>11.2f} {:>11.2f} {:>9.3f}\n", c.name, t.median_ms, t.worst_ms,
               t.median_ms / aggregate.median_ms);
  };
  Timing full_year_aggregate;
  for (const Period& period : kPeriods) {
    Timing aggregate = measure([&] { bare_aggregate(company_id, period); });
    if (&period == &kFullYear) full_year_aggregate = aggregate;
    fmt::print("\n{:<52} {:>11} {:>11} {:>9}\n",
               fmt::format("large company (1,000,000 lines), {} {} to {}", period.name, period.from, period.to),
               "median ms", "worst ms", "x aggr");
    fmt::print("{:<52} {:>11.2f} {:>11.2f} {:>9}\n", "bare aggregate: per-ledger sum over the period",
               aggregate.median_ms, aggregate.worst_ms, "1.000");
    for (const Case& c : period_cases(company_id, period)) print_case(c, aggregate);
  }
  fmt::print("\n{:<52} {:>11} {:>11} {:>9}\n", "large company, snapshot paths (x the full year's aggregate)",
             "median ms", "worst ms", "x aggr");
  for (const Case& c : snapshot_cases(company_id)) print_case(c, full_year_aggregate);
  auto firm = firm_cases();
  if (!firm.empty()) fmt::print("\n{:<48} {:>11} {:>11}\n", "firm of 200 companies", "median ms", "worst ms");
  for (const Case& c : firm) {
    Timing t = measure(c.run);
    fmt::print("{:<48} {:>11.2f} {:>11.2f}\n", c.name, t.median_ms, t.worst_ms);
  }

  if (!temp_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir, ignored);
  }
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

int main() {
  try {
    return tarvelo::bench::run();
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench_reports: {}\n", e.what());
    return 1;
  }
}
