// Query-bar timings on one large company.
//
// Builds a store with one company of 2,000 ledgers and 1,000,000 voucher
// lines over FY 2024-25 and FY 2025-26, then times, each against a bare
// reference measured in the same run (median of BENCH_RUNS runs, default 10):
//   - translate: per question over 1,000 mixed questions, and one 4,096-byte
//     question of unknown words (no reference; printed as times);
//   - "ramesh ka balance" end to end against stepping through
//     SELECT id, name, primary_group, closing_balance FROM ledgers WHERE company_id = ?
//     (goal: at most 2x);
//   - "last month sales" and "sales last year" against the bare sum of the
//     period's lines joined to the sales ledgers (goal: at most 1.5x);
//   - one question of every intent end to end (goal: under 5 ms each);
//   - on a second company of 20,000 ledgers, some named in Devanagari:
//     transliteration, picking the name words and finding the ledger for
//     questions in both scripts (goal: under 2 ms each, after the first
//     question has folded the names once).
//
// Environment: BENCH_DB=path reuses (or creates and keeps) the generated store;
// BENCH_CPU=1 measures the thread's processor time instead of the time on
// the wall (for a machine loaded by other work); BENCH_ONLY=text times only the questions of every intent and on 20,000
// ledgers that contain the text (for profiling one of them).
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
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
#include "query/entity.hpp"
#include "query/process.hpp"
#include "query/translate.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLedgers = 2000;
constexpr int kLines = 1000000;

const char* const kGroups[] = {"Sundry Debtors", "Sundry Creditors", "Sales Accounts", "Purchase Accounts",
                               "Indirect Expenses", "Direct Expenses", "Cash-in-Hand", "Bank Accounts",
                               "Indirect Incomes", "Duties & Taxes"};

void generate(const std::string& path) {
  auto db = store::open_db(path);
  SQLite::Transaction transaction(db);
  store::execute(db, "INSERT INTO companies (id, name) VALUES (1, 'Large Books Pvt Ltd')");
  std::mt19937 random(42);
  std::vector<std::string> names;
  {
    SQLite::Statement insert(db, "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                                 "prev_year_balance) VALUES (1, ?, ?, ?, ?, ?)");
    const char* const first[] = {"Ramesh", "Suresh", "Mahesh", "Gupta", "Shah", "Mehta", "Patel", "Iyer", "Rao", "Jain"};
    const char* const second[] = {"Traders", "Steel", "Agencies", "Stores", "Enterprises", "Textiles", "Pharma", "Foods"};
    for (int i = 0; i < kLedgers; ++i) {
      const char* group = kGroups[i % 10];
      std::string name = fmt::format("{} {} {}", first[random() % 10], second[random() % 8], i);
      if (i == 0) name = "Ramesh";
      const double closing = (static_cast<double>(random() % 2000000) - 1000000) / 10.0;
      insert.bind(1, name);
      insert.bind(2, group);
      insert.bind(3, group);
      insert.bind(4, closing);
      insert.bind(5, closing * 0.8);
      insert.exec();
      insert.reset();
      names.push_back(name);
    }
  }
  SQLite::Statement line(db, "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                             "voucher_number) VALUES (1, ?, ?, ?, ?, ?)");
  const Date start{2024, 4, 1};
  const char* const types[] = {"Sales", "Purchase", "Payment", "Receipt", "Journal", "Contra"};
  for (int i = 0; i < kLines; ++i) {
    const Date date = start.add_days(static_cast<long>(random() % 730));
    line.bind(1, date.iso());
    line.bind(2, names[random() % names.size()]);
    line.bind(3, (static_cast<double>(random() % 400000) - 200000) / 10.0);
    line.bind(4, types[i % 6]);
    line.bind(5, fmt::format("V{}", i / 2));
    line.exec();
    line.reset();
  }
  transaction.commit();
  store::rebuild_ledger_month_totals(db, 1);
}

constexpr int kManyLedgers = 20000;

// Company 2: 20,000 ledgers, one in twenty named in Devanagari.
void generate_many_names(const std::string& path) {
  auto db = store::open_db(path);
  SQLite::Transaction transaction(db);
  store::execute(db, "INSERT OR IGNORE INTO companies (id, name) VALUES (2, 'Many Names Traders')");
  SQLite::Statement insert(db, "INSERT OR IGNORE INTO ledgers (company_id, name, parent, primary_group, closing_balance) "
                               "VALUES (2, ?, ?, ?, ?)");
  const char* const first[] = {"Gupta", "Sharma", "Mehta", "Patel", "Iyer", "Rao", "Jain", "Shah", "Verma", "Bansal",
                               "Agarwal", "Mukherjee", "Chatterjee", "Desai", "Joshi", "Malhotra"};
  const char* const second[] = {"& Sons", "Traders", "Agencies", "Stores", "Enterprises", "Marketing", "Industries", "LLP"};
  const char* const hindi[] = {"श्री गणेश ट्रेडर्स", "राम किराना सप्लायर्स", "गुप्ता एंड संस", "मेहता स्टोर्स", "शर्मा एजेंसीज"};
  std::mt19937 random(7);
  for (int i = 0; i < kManyLedgers; ++i) {
    std::string name = i % 20 == 0 ? fmt::format("{} {}", hindi[(i / 20) % 5], i)
                                    : fmt::format("{} {} {}", first[random() % 16], second[random() % 8], i);
    if (i == 1) name = "Gupta & Sons";
    if (i == 2) name = "श्री गणेश ट्रेडर्स";
    const char* group = kGroups[i % 10];
    insert.bind(1, name);
    insert.bind(2, group);
    insert.bind(3, group);
    insert.bind(4, (static_cast<double>(random() % 2000000) - 1000000) / 10.0);
    insert.exec();
    insert.reset();
  }
  transaction.commit();
}

// The thread's processor time in milliseconds, which a loaded machine
// stretches far less than the time on the wall.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median_ms(int runs, const std::function<void()>& work) {
  static const bool cpu = std::getenv("BENCH_CPU") != nullptr;
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto begin = Clock::now();
    const double cpu_begin = cpu ? cpu_ms() : 0;
    work();
    times.push_back(cpu ? cpu_ms() - cpu_begin
                        : std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void compare(const char* what, double ms, double reference_ms, double goal) {
  const double ratio = ms / reference_ms;
  std::printf("%-34s %9.3f ms   bare SQL %9.3f ms   ratio %5.2fx (goal <= %.1fx) %s\n", what, ms, reference_ms, ratio,
              goal, ratio <= goal ? "ok" : "OVER");
  std::fflush(stdout);
}

int run() {
  const char* kept = std::getenv("BENCH_DB");
  const std::string path = kept ? kept : (std::filesystem::temp_directory_path() / "tarvelo-bench-query.db").string();
  Config c = load_config();
  c.DB_PATH = path;
  c.LOG_PATH = (std::filesystem::temp_directory_path() / "tarvelo-bench-query.log").string();
  set_config(c);
  log::set_quiet(true);
  const bool fresh = !std::filesystem::exists(path);
  store::init_db();
  if (fresh) {
    std::printf("generating %d ledgers and %d voucher lines...\n", kLedgers, kLines);
    std::fflush(stdout);
    generate(path);
  }
  const char* runs_text = std::getenv("BENCH_RUNS");
  const int runs = runs_text ? std::max(1, std::atoi(runs_text)) : 10;
  clock::freeze(to_time_point(Date{2026, 1, 15}) + std::chrono::hours(10));

  const char* only = std::getenv("BENCH_ONLY");
  if (!only) {
  // translate
  const std::vector<std::string> samples = {"ramesh ka balance", "cash kitna", "top debtors", "pichle mahine ki bikri",
                                            "recievable", "suresh steel ka phone number", "gst stock",
                                            "is mahine ka kharcha", "profit and loss", "xyz abc qqq"};
  std::vector<std::string> questions;
  for (int i = 0; i < 1000; ++i) questions.push_back(samples[i % samples.size()] + (i % 3 ? "" : " " + std::to_string(i)));
  const double batch = median_ms(runs, [&] {
    for (const auto& q : questions) query::translate(q);
  });
  std::printf("%-34s %9.3f us per question\n", "translate (1,000 mixed)", batch);
  std::string unknown;
  std::mt19937 random(1);
  while (unknown.size() + 8 < 4096) {
    for (int k = 0; k < 7; ++k) unknown.push_back(static_cast<char>('a' + random() % 26));
    unknown.push_back(' ');
  }
  std::printf("%-34s %9.3f ms\n", "translate (4,096 unknown bytes)",
              median_ms(runs, [&] { query::translate(unknown); }));

  // A party's balance against reading the ledgers it searches.
  const double bare_ledgers = median_ms(runs, [] {
    auto db = store::get_db();
    SQLite::Statement s(db, "SELECT id, name, primary_group, closing_balance FROM ledgers WHERE company_id = ?");
    s.bind(1, 1);
    while (s.executeStep()) {
    }
  });
  compare("\"ramesh ka balance\"", median_ms(runs, [] { query::process_query(1, "ramesh ka balance"); }), bare_ledgers, 2.0);

  // Period sales against the bare period sum over the sales ledgers.
  auto bare_sum = [](const char* from, const char* to) {
    return [=] {
      auto db = store::get_db();
      SQLite::Statement s(db, "SELECT SUM(v.amount) FROM voucher_ledger_entries v JOIN ledgers l "
                              "ON l.company_id = v.company_id AND l.name = v.ledger_name WHERE v.company_id = ? "
                              "AND v.date BETWEEN ? AND ? AND l.primary_group = 'Sales Accounts'");
      s.bind(1, 1);
      s.bind(2, from);
      s.bind(3, to);
      s.executeStep();
    };
  };
  compare("\"last month sales\"", median_ms(runs, [] { query::process_query(1, "last month sales"); }),
          median_ms(runs, bare_sum("2025-12-01", "2025-12-31")), 1.5);
  compare("\"sales last year\"", median_ms(runs, [] { query::process_query(1, "sales last year"); }),
          median_ms(runs, bare_sum("2024-04-01", "2025-03-31")), 1.5);

  }

  // Every intent, end to end.
  const std::vector<std::string> every_intent = {
      "profit", "gross profit in Q2", "munafa pichle saal", "sales", "last month sales", "month wise sales",
      "purchases this quarter", "expenses FY 2025-26", "other income", "cash balance", "bank balance",
      "cash aur bank balance", "total receivable", "kitna dena hai", "top debtors", "top creditors",
      "top expenses", "top customers by sales", "gst payable this quarter", "tds payable", "ramesh ka balance",
      "ramesh ka phone number", "ramesh pan", "ramesh bank details", "ramesh ka khata", "what is the balance",
      "balance sheet", "xyz abc qqq"};
  for (const auto& question : every_intent) {
    if (only && question.find(only) == std::string::npos) continue;
    const double ms = median_ms(runs, [&] { query::process_query(1, question); });
    std::printf("%-34s %9.3f ms   (goal < 5 ms) %s\n", ("\"" + question + "\"").c_str(), ms, ms < 5.0 ? "ok" : "OVER");
    std::fflush(stdout);
  }

  // Name matching and transliteration on 20,000 ledgers.
  {
    auto db = store::get_db();
    if (store::query_one(db, "SELECT COUNT(*) AS n FROM ledgers WHERE company_id = 2")["n"].get<int64_t>() == 0) {
      generate_many_names(path);
    }
  }
  const std::vector<std::string> names = {"gupta & sons ka balance", "श्री गणेश ट्रेडर्स का बकाया",
                                          "shree ganesh traders", "mehta stores 40 phone number"};
  const auto begin = Clock::now();
  query::process_query(2, names.front());
  std::printf("%-34s %9.3f ms   (folds the 20,000 names once)\n", "first question on 20,000 ledgers",
              std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
  for (const auto& question : names) {
    if (only && question.find(only) == std::string::npos) continue;
    const double ms = median_ms(runs, [&] {
      const query::Translation t = query::translate(question);
      query::resolve_entity(2, std::nullopt, query::name_words_of_ledgers(2, std::nullopt, t.entity_words, {}).kept);
    });
    std::printf("%-34s %9.3f ms   (goal < 2 ms) %s\n", ("\"" + question + "\"").c_str(), ms, ms < 2.0 ? "ok" : "OVER");
    std::fflush(stdout);
  }
  if (!kept) std::filesystem::remove(path);
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

int main() { return tarvelo::bench::run(); }
