// Insight timings: both dashboard modes run on every dashboard request, so
// each must stay a handful of aggregate queries.
//
// Builds one company with 2,000 ledgers (debtors, creditors, expense heads,
// sales, cash and bank) and 500,000 voucher lines over two financial years,
// then times the year mode, the period mode over a quarter and over the whole
// year, and every report-page insight function, ten runs each (median and
// worst). The period mode is printed next to the bare per-ledger sum of the
// period's lines, its floor: it reads two ranges, so about 2x is the goal.
//
// Environment: BENCH_RUNS=n changes the number of timed runs (default 10).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "insights/dashboard_insights.hpp"
#include "insights/report_insights.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One ledger group to generate: count ledgers, and a sign applied both to their closing balances
// and to every voucher line they get.
struct Kind {
  const char* group;
  int count;
  double sign;  // sign of a typical closing balance
};

// Counts add up to 2,000 ledgers, 1,100 of them debtors.
const Kind kKinds[] = {
    {"Sundry Debtors", 1100, -1}, {"Sundry Creditors", 500, 1},  {"Indirect Expenses", 200, -1},
    {"Direct Expenses", 60, -1},  {"Purchase Accounts", 60, -1}, {"Sales Accounts", 60, 1},
    {"Bank Accounts", 15, -1},    {"Cash-in-Hand", 5, -1},
};

constexpr int64_t kLines = 500'000;

// Builds the company from a fixed seed and returns its id for every timed call.
int64_t generate_store() {
  auto started = Clock::now();
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  store::execute(db, "INSERT INTO companies (name) VALUES ('Bench Traders')");
  const int64_t company = db.getLastInsertRowid();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> amount(1000, 900000);

  // Each group row carries the sum of its ledgers' closing balances, and every previous-year
  // balance is 0.8 times the current one.
  SQLite::Statement group(db, "INSERT INTO groups_tally (company_id, name, closing_balance, prev_year_balance) VALUES (?, ?, ?, ?)");
  std::vector<std::pair<std::string, double>> ledgers;
  SQLite::Statement ledger(db,
      "INSERT INTO ledgers (company_id, name, primary_group, closing_balance, prev_year_balance) VALUES (?, ?, ?, ?, ?)");
  for (const auto& kind : kKinds) {
    double total = 0;
    for (int i = 0; i < kind.count; ++i) {
      // Closing magnitude is 1,000 to 900,000, signed by the kind.
      const double closing = kind.sign * amount(rng);
      total += closing;
      const std::string name = fmt::format("{} {:04d}", kind.group, i);
      SQLite::bind(ledger, company, name, kind.group, closing, closing * 0.8);
      ledger.exec();
      ledger.reset();
      // Keeps the sign with the name so lines drawn later share the ledger's balance sign.
      ledgers.emplace_back(name, kind.sign);
    }
    SQLite::bind(group, company, kind.group, total, total * 0.8);
    group.exec();
    group.reset();
  }
  SQLite::Statement line(db, "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount) VALUES (?, ?, ?, ?)");
  // Uniform choice, so each of the 2,000 ledgers gets about 250 of the 500,000 lines.
  std::uniform_int_distribution<size_t> pick(0, ledgers.size() - 1);
  // Offsets 0 to 729 from 2024-04-01 reach 2026-03-31 exactly: both financial years are 365 days
  // long.
  std::uniform_int_distribution<int> day(0, 729);
  const Date first = *Date::parse("2024-04-01");
  for (int64_t i = 0; i < kLines; ++i) {
    const auto& [name, sign] = ledgers[pick(rng)];
    // Line amounts are the sign times 10 to 9,000, a hundredth of the balance range.
    SQLite::bind(line, company, first.add_days(day(rng)).iso(), name, sign * amount(rng) / 100);
    line.exec();
    line.reset();
  }
  // Rebuilt after every line is written and before the commit, so the monthly totals the insights
  // read match the lines.
  store::rebuild_ledger_month_totals(db, company);
  transaction.commit();
  db.exec("ANALYZE");
  fmt::print("generated {} ledgers, {} voucher lines in {:.1f} s\n", ledgers.size(), kLines,
             std::chrono::duration<double>(Clock::now() - started).count());
  return company;
}

struct Timing {
  double median_ms = 0;
  double worst_ms = 0;
};

// Reads BENCH_RUNS on each call; one untimed warm-up run, then the median and worst of the timed
// runs, e.g. the mean of sorted[4] and sorted[5] for 10.
Timing measure(const std::function<void()>& run) {
  const char* env = std::getenv("BENCH_RUNS");
  const int runs = env && std::atoi(env) > 0 ? std::atoi(env) : 10;
  run();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto started = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return {n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, ms.back()};
}

// Volatile so counted results can't be optimised away.
volatile size_t g_sink = 0;

// The period mode's floor: one grouped read of the range's lines per ledger.
void bare_aggregate(int64_t company, const char* from, const char* to) {
  auto db = store::get_db();
  SQLite::Statement statement(db, "SELECT ledger_name, SUM(amount) FROM voucher_ledger_entries "
                                  "WHERE company_id = ? AND date BETWEEN ? AND ? GROUP BY ledger_name");
  SQLite::bind(statement, company, from, to);
  size_t rows = 0;
  while (statement.executeStep()) ++rows;
  g_sink = g_sink + rows;
}

int run() {
  clock::freeze(parse_local_iso("2026-01-15T11:00:00").value());
  log::set_quiet(true);
  // The directory is new for each process, so the store here is always generated from scratch.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("tarvelo-bench-insights-{}", ::getpid());
  std::filesystem::create_directories(dir);
  Config c = load_config();
  c.DB_PATH = (dir / "dashboard.db").string();
  set_config(c);
  store::init_db();
  const int64_t company = generate_store();

  fmt::print("\n{:<50} {:>10} {:>10} {:>8}\n", "", "median ms", "worst ms", "x aggr");
  auto row = [](const std::string& name, Timing t, const std::string& ratio) {
    fmt::print("{:<50} {:>10.2f} {:>10.2f} {:>8}\n", name, t.median_ms, t.worst_ms, ratio);
  };
  row("get_insights (year mode)", measure([&] { g_sink = g_sink + insights::get_insights(company).size(); }), "-");
  // A quarter and the whole FY 2025-26; each ratio printed is the period median divided by the
  // aggregate median.
  for (const auto& [from, to] : {std::pair{"2025-04-01", "2025-06-30"}, std::pair{"2025-04-01", "2026-03-31"}}) {
    const Timing aggregate = measure([&] { bare_aggregate(company, from, to); });
    const Timing period = measure([&] {
      g_sink = g_sink + insights::get_insights_for_period(company, from, to).size();
    });
    row(fmt::format("bare aggregate {} to {}", from, to), aggregate, "1.00");
    row(fmt::format("get_insights_for_period {} to {}", from, to), period,
        fmt::format("{:.2f}", period.median_ms / aggregate.median_ms));
  }
  row("get_pl_insights", measure([&] { g_sink = g_sink + insights::get_pl_insights(company).size(); }), "-");
  row("get_bs_insights", measure([&] { g_sink = g_sink + insights::get_bs_insights(company).size(); }), "-");
  row("get_expense_insights", measure([&] { g_sink = g_sink + insights::get_expense_insights(company).size(); }), "-");
  row("get_outstanding_insights (from ledgers)",
      measure([&] { g_sink = g_sink + insights::get_outstanding_insights(company).size(); }), "-");
  row("get_cashbank_insights", measure([&] { g_sink = g_sink + insights::get_cashbank_insights(company).size(); }), "-");
  row("get_gst_insights", measure([&] { g_sink = g_sink + insights::get_gst_insights(company).size(); }), "-");

  std::error_code ignored;
  // Removal errors are ignored so cleanup can't change the exit status.
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

int main() {
  try {
    return tarvelo::bench::run();
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench_insights: {}\n", e.what());
    return 1;
  }
}
