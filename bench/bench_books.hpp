#pragma once
// What the benchmarks that generate a large company share: Tally's group
// tree as the generated ledgers are filed under it, the group rows a sync
// leaves from the ledgers' balances, and the median-of-runs timer.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tarvelo::bench {

using Clock = std::chrono::steady_clock;

struct GroupSpec {
  const char* name;
  const char* parent;  // nullptr: primary group
  bool profit_and_loss;
};

// Tally's reserved groups plus a few user-made sub-groups that ledgers are
// filed under (their names become the ledgers' stored group). Parents come
// before their sub-groups.
inline constexpr GroupSpec kGroups[] = {
    {"Capital Account", nullptr, false},
    {"Reserves & Surplus", "Capital Account", false},
    {"Current Liabilities", nullptr, false},
    {"Sundry Creditors", "Current Liabilities", false},
    {"Creditors - Imports", "Sundry Creditors", false},
    {"Duties & Taxes", "Current Liabilities", false},
    {"Provisions", "Current Liabilities", false},
    {"Loans (Liability)", nullptr, false},
    {"Secured Loans", "Loans (Liability)", false},
    {"Unsecured Loans", "Loans (Liability)", false},
    {"Bank OD A/c", "Loans (Liability)", false},
    {"Current Assets", nullptr, false},
    {"Sundry Debtors", "Current Assets", false},
    {"Debtors - Export", "Sundry Debtors", false},
    {"Cash-in-Hand", "Current Assets", false},
    {"Bank Accounts", "Current Assets", false},
    {"Deposits (Asset)", "Current Assets", false},
    {"Loans & Advances (Asset)", "Current Assets", false},
    {"Stock-in-Hand", "Current Assets", false},
    {"Fixed Assets", nullptr, false},
    {"Investments", nullptr, false},
    {"Suspense A/c", nullptr, false},
    {"Sales Accounts", nullptr, true},
    {"Direct Incomes", nullptr, true},
    {"Indirect Incomes", nullptr, true},
    {"Purchase Accounts", nullptr, true},
    {"Direct Expenses", nullptr, true},
    {"Indirect Expenses", nullptr, true},
};

inline bool is_profit_and_loss(std::string_view group) {
  for (const auto& g : kGroups) {
    if (group == g.name) return g.profit_and_loss;
  }
  return false;
}

// Closing and previous-year figures per group name.
using GroupTotals = std::map<std::string, std::pair<double, double>>;

// Rolls sub-group figures up into their parents (walking kGroups backwards)
// and writes every group's row as the sync leaves it.
inline void write_group_rows(SQLite::Database& db, int64_t company_id, GroupTotals& group_totals,
                             const std::string& synced_at) {
  for (auto it = std::rbegin(kGroups); it != std::rend(kGroups); ++it) {
    if (!it->parent) continue;
    auto& child = group_totals[it->name];
    auto& parent = group_totals[it->parent];
    parent.first += child.first;
    parent.second += child.second;
  }
  SQLite::Statement group_row(db,
                              "INSERT INTO groups_tally (company_id, name, parent, closing_balance, "
                              "prev_year_balance, synced_at) VALUES (?, ?, ?, ?, ?, ?)");
  for (const auto& group : kGroups) {
    const auto& totals = group_totals[group.name];
    group_row.bind(1, company_id);
    group_row.bind(2, group.name);
    if (group.parent) {
      group_row.bind(3, group.parent);
    } else {
      group_row.bind(3);
    }
    group_row.bind(4, std::round(totals.first * 100) / 100);
    group_row.bind(5, std::round(totals.second * 100) / 100);
    group_row.bind(6, synced_at);
    group_row.exec();
    group_row.reset();
  }
}

struct Timing {
  double median_ms = 0;
  double worst_ms = 0;
};

// Timed runs per case: BENCH_RUNS, else `fallback`.
inline int timed_runs(int fallback) {
  const char* runs = std::getenv("BENCH_RUNS");
  return runs && std::atoi(runs) > 0 ? std::atoi(runs) : fallback;
}

// Median and worst of `runs` timed calls after one untimed call that warms
// the page cache and prepared-statement paths.
inline Timing median_of_runs(const std::function<void()>& run, int runs) {
  std::fflush(stdout);  // each finished line shows before a slow case runs
  run();
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto started = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::sort(ms.begin(), ms.end());
  size_t n = ms.size();
  double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  return {median, ms.back()};
}

// Keeps results alive so the optimiser cannot drop the work.
inline volatile size_t g_sink = 0;

}  // namespace tarvelo::bench
