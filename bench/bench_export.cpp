// Download timings, data gathering included.
//
// Builds two companies: one with 100,000 ledgers (the "ledgers" download:
// CSV and workbook) and one with 2,000 ledgers and 1,000,000 voucher lines
// over two financial years (the "expenses" download). Prints, as medians of
// BENCH_RUNS runs (default 5):
//   - the ledgers CSV and workbook against the bare SELECT of the same rows
//     (goal for CSV: 3x or less);
//   - the workbook writer against libxlsxwriter alone writing the same
//     600,000 cells (goal: 1.5x or less);
//   - the expenses download against the two-year per-ledger aggregate it
//     cannot avoid (goal: 1.5x or less);
//   - the peak memory of a process that gathers and writes the 100,000-ledger
//     workbook in constant memory, beside the records alone, the file size
//     and libxlsxwriter alone in both its modes (aim: under 100 MB).
//
// Environment: BENCH_DB=path reuses (or creates and keeps) the generated
// store; BENCH_RUNS=n changes the number of timed runs; BENCH_ONLY=memory
// builds the 100,000 ledgers alone and measures the peak memory alone.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "export/csv.hpp"
#include "export/report_data.hpp"
#include "export/workbooks.hpp"
#include "store/db.hpp"

namespace tarvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLedgerCompany = "Hundred Thousand Ledgers Ltd";
constexpr const char* kLineCompany = "Million Lines Traders";
constexpr int kLedgers = 100'000;
constexpr int kLineLedgers = 2'000;
constexpr int64_t kLines = 1'000'000;

const char* const kGroups[] = {"Sundry Debtors", "Sundry Creditors", "Indirect Expenses", "Direct Expenses",
                               "Purchase Accounts", "Sales Accounts", "Bank Accounts", "Fixed Assets"};

int64_t add_company(SQLite::Database& db, const char* name) {
  store::execute(db, "INSERT INTO companies (name) VALUES (?)", std::string(name));
  return db.getLastInsertRowid();
}

void generate_store(bool with_lines) {
  auto started = Clock::now();
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> amount(-500000, 500000);
  SQLite::Statement ledger(db,
                           "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                           "prev_year_balance, opening_balance) VALUES (?, ?, ?, ?, ?, ?, ?)");
  auto write_ledgers = [&](int64_t company, int count, bool expenses_only) {
    for (int i = 0; i < count; ++i) {
      const char* group = expenses_only ? kGroups[2 + i % 3] : kGroups[i % std::size(kGroups)];
      ledger.bind(1, company);
      ledger.bind(2, fmt::format("{} {:06d}, Branch \"{}\"", group, i, i % 97));
      ledger.bind(3, group);
      ledger.bind(4, group);
      for (int k = 5; k <= 7; ++k) ledger.bind(k, std::round(amount(random) * 100) / 100);
      ledger.exec();
      ledger.reset();
    }
  };
  write_ledgers(add_company(db, kLedgerCompany), kLedgers, false);
  if (!with_lines) {
    transaction.commit();
    return;
  }
  const int64_t lines_company = add_company(db, kLineCompany);
  write_ledgers(lines_company, kLineLedgers, true);
  SQLite::Statement line(db,
                         "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type) "
                         "VALUES (?, ?, ?, ?, 'Journal')");
  const Date start{2024, 4, 1};
  for (int64_t i = 0; i < kLines; ++i) {
    const int index = static_cast<int>(i % kLineLedgers);
    line.bind(1, lines_company);
    line.bind(2, start.add_days(static_cast<long>(i % 730)).iso());
    line.bind(3, fmt::format("{} {:06d}, Branch \"{}\"", kGroups[2 + index % 3], index, index % 97));
    line.bind(4, std::round(amount(random) * 100) / 100);
    line.exec();
    line.reset();
  }
  transaction.commit();
  db.exec("ANALYZE");
  fmt::print("generated {} + {} ledgers and {} voucher lines in {:.1f} s\n", kLedgers, kLineLedgers, kLines,
             std::chrono::duration<double>(Clock::now() - started).count());
}

int timed_runs() {
  const char* runs = std::getenv("BENCH_RUNS");
  return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 5;
}

double median_ms(const std::function<void()>& run) {
  std::fflush(stdout);
  run();  // warm the page cache
  std::vector<double> ms;
  for (int i = 0, n = timed_runs(); i < n; ++i) {
    auto started = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

volatile size_t g_sink = 0;

int64_t company_id(const char* name) {
  auto db = store::get_db();
  return store::query_one(db, "SELECT id FROM companies WHERE name = ?", std::string(name))["id"].get<int64_t>();
}

// The rows of the ledgers download, read and nothing more.
void bare_ledger_select(int64_t id) {
  auto db = store::get_db();
  SQLite::Statement rows(db,
                         "SELECT name, parent, primary_group, closing_balance, prev_year_balance, opening_balance "
                         "FROM ledgers WHERE company_id = ? AND (closing_balance != 0 OR prev_year_balance != 0) "
                         "ORDER BY abs(closing_balance) DESC");
  rows.bind(1, id);
  size_t n = 0;
  while (rows.executeStep()) {
    std::string name = rows.getColumn(0).getString(), parent = rows.getColumn(1).getString(),
                group = rows.getColumn(2).getString();
    n += name.size() + parent.size() + group.size() + static_cast<size_t>(rows.getColumn(3).getDouble() != 0);
  }
  g_sink = g_sink + n;
}

// libxlsxwriter alone: the same 600,000 cells, written and read back; in
// constant-memory mode (as the downloads write) or in its default mode, which
// keeps every cell until the workbook is closed.
void bare_workbook(const exports::json& ledgers, bool constant_memory = true) {
  const std::string path = (std::filesystem::temp_directory_path() / "tarvelo-bench-bare.xlsx").string();
  lxw_workbook_options options{};
  options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "All Ledgers");
  lxw_format* number = workbook_add_format(workbook);
  format_set_num_format(number, "#,##0.00");
  lxw_row_t row = 5;
  for (const auto& ledger : ledgers) {
    worksheet_write_string(sheet, row, 0, ledger["name"].get_ref<const std::string&>().c_str(), nullptr);
    worksheet_write_string(sheet, row, 1, ledger["parent"].get_ref<const std::string&>().c_str(), nullptr);
    worksheet_write_string(sheet, row, 2, ledger["primary_group"].get_ref<const std::string&>().c_str(), nullptr);
    worksheet_write_number(sheet, row, 3, ledger["closing_balance"].get<double>(), number);
    worksheet_write_number(sheet, row, 4, ledger["prev_year_balance"].get<double>(), number);
    worksheet_write_number(sheet, row, 5, ledger["opening_balance"].get<double>(), number);
    ++row;
  }
  workbook_close(workbook);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  g_sink = g_sink + bytes.str().size();
  std::filesystem::remove(path);
}

// The two-year per-ledger aggregate behind the expense comparison.
void bare_expense_aggregate(int64_t id) {
  auto db = store::get_db();
  SQLite::Statement sums(db,
                         "SELECT ledger_name, TOTAL(CASE WHEN date >= '2025-04-01' THEN amount END), "
                         "TOTAL(CASE WHEN date < '2025-04-01' THEN amount END) FROM voucher_ledger_entries "
                         "WHERE company_id = ? AND date BETWEEN '2024-04-01' AND '2026-03-31' GROUP BY ledger_name");
  sums.bind(1, id);
  size_t n = 0;
  while (sums.executeStep()) n += static_cast<size_t>(sums.getColumn(1).getDouble() != 0);
  g_sink = g_sink + n;
}

// A "Vm...:" figure (KiB) of /proc/self/status.
long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string_view(field).size());
  }
  return 0;
}

// How far (KiB) the resident memory of a child process running `work` rises
// above where it starts. The child first hands the heap the parent freed back
// to the system (memory still resident from the parent's earlier work would
// otherwise be reused unseen) and resets its peak to its current size.
long child_peak_kib(const std::function<void()>& work) {
  std::fflush(stdout);
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_ends[0]);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak becomes the current size
    const long start = status_kib("VmRSS:");
    work();
    const long rise = status_kib("VmHWM:") - start;
    if (write(pipe_ends[1], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) _exit(1);
    _exit(0);
  }
  close(pipe_ends[1]);
  long rise = -1;
  if (read(pipe_ends[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return rise;
}

void line(const std::string& what, double ms, double reference_ms, const char* goal) {
  fmt::print("{:<58} {:>10.1f} {:>8.2f}x   {}\n", what, ms, ms / reference_ms, goal);
}

// Peak resident memory of the 100,000-ledger workbook download (records
// gathered, workbook written and read back, as the route does), each in a
// child process, as its rise above where it starts; beside the records
// alone, the file's size and libxlsxwriter alone in both of its modes.
// Aim: under 100 MB.
void peak_memory(int64_t ledgers_id) {
  const auto gather = [&] { return exports::_get_report_data("ledgers", ledgers_id); };
  const long records = child_peak_kib([&] { g_sink = g_sink + gather().size(); });
  const long workbook = child_peak_kib([&] {
    g_sink = g_sink + exports::export_to_excel("ledgers", gather(), kLedgerCompany).size();
  });
  const long bare_constant = child_peak_kib([&] { bare_workbook(gather(), true); });
  const long bare_default = child_peak_kib([&] { bare_workbook(gather(), false); });
  auto mib = [](long kib) { return static_cast<double>(kib) / 1024; };
  // Measured last: the parent's own workbook would otherwise be in the
  // children's memory.
  const size_t file_kib = exports::export_to_excel("ledgers", gather(), kLedgerCompany).size() / 1024;
  fmt::print("\n{:<58} {:>10}   {}\n", "peak memory, 100,000-ledger workbook", "MiB", "aim");
  fmt::print("{:<58} {:>10.1f}   under 100 MB\n", "download: records + constant-memory workbook", mib(workbook));
  fmt::print("{:<58} {:>10.1f}\n", "  the records alone", mib(records));
  fmt::print("{:<58} {:>10.1f}\n", "  the file", static_cast<double>(file_kib) / 1024);
  fmt::print("{:<58} {:>10.1f}\n", "libxlsxwriter alone, constant memory (records included)", mib(bare_constant));
  fmt::print("{:<58} {:>10.1f}\n", "libxlsxwriter alone, default mode (records included)", mib(bare_default));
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
    temp_dir = std::filesystem::temp_directory_path() / fmt::format("tarvelo-bench-export-{}", ::getpid());
    std::filesystem::create_directories(temp_dir);
    c.DB_PATH = (temp_dir / "dashboard.db").string();
  }
  set_config(c);
  const bool fresh = !std::filesystem::exists(c.DB_PATH);
  store::init_db();
  // BENCH_ONLY=memory measures the peak memory alone (no million lines needed).
  const char* only = std::getenv("BENCH_ONLY");
  const bool memory_only = only && std::string(only) == "memory";
  if (fresh) generate_store(!memory_only);

  const int64_t ledgers_id = company_id(kLedgerCompany);
  if (memory_only) {
    peak_memory(ledgers_id);
    if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir);
    return 0;
  }
  const int64_t lines_id = company_id(kLineCompany);
  fmt::print("\n{:<58} {:>10} {:>9}   {}\n", "ledgers download, 100,000 ledgers", "median ms", "ratio", "goal");
  const double select_ms = median_ms([&] { bare_ledger_select(ledgers_id); });
  line("bare SELECT of the rows", select_ms, select_ms, "");
  const double csv_ms = median_ms([&] {
    g_sink = g_sink + exports::export_to_csv("ledgers", exports::_get_report_data("ledgers", ledgers_id), kLedgerCompany)
                          .size();
  });
  line("CSV (gather + write)", csv_ms, select_ms, "<= 3x SELECT");
  const double xlsx_ms = median_ms([&] {
    g_sink = g_sink +
             exports::export_to_excel("ledgers", exports::_get_report_data("ledgers", ledgers_id), kLedgerCompany)
                 .size();
  });
  line("workbook (gather + write)", xlsx_ms, select_ms, "");

  const exports::json data = exports::_get_report_data("ledgers", ledgers_id);
  const double bare_book_ms = median_ms([&] { bare_workbook(data); });
  const double writer_ms = median_ms([&] { g_sink = g_sink + exports::export_to_excel("ledgers", data, kLedgerCompany).size(); });
  line("libxlsxwriter alone, 600,000 cells", bare_book_ms, bare_book_ms, "");
  line("workbook writer on gathered records", writer_ms, bare_book_ms, "<= 1.5x libxlsxwriter alone");

  fmt::print("\n{:<58} {:>10} {:>9}   {}\n", "expenses download, 1,000,000 lines", "median ms", "ratio", "goal");
  const double aggregate_ms = median_ms([&] { bare_expense_aggregate(lines_id); });
  line("two-year per-ledger aggregate", aggregate_ms, aggregate_ms, "");
  const double expenses_ms = median_ms([&] {
    g_sink = g_sink +
             exports::export_to_excel("expenses", exports::_get_report_data("expenses", lines_id), kLineCompany).size();
  });
  line("expenses workbook (gather + write)", expenses_ms, aggregate_ms, "<= 1.5x aggregate");

  peak_memory(ledgers_id);
  if (!temp_dir.empty()) std::filesystem::remove_all(temp_dir);
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

int main() { return tarvelo::bench::run(); }
