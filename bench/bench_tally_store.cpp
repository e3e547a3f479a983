// Storing voucher lines: the sync's table replace against the sqlite3 shell
// importing the same rows into the same table with the same indexes.
//
// 1,000,000 lines (BENCH_STORE_ROWS to change) of realistic shape go once
// through store_voucher_lines (one transaction, prepared insert) into a fresh
// store, and once through `sqlite3 -cmd ".mode csv" ".import"` from a CSV
// file into a fresh store of the same schema (also WAL). Best of three runs
// each, on fresh files. Goal: the sync at least half the shell's rows/s.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/log.hpp"
#include "config/config.hpp"
#include "store/db.hpp"
#include "tally/company_sync.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvelo::tally::VoucherLine;

namespace {

std::vector<VoucherLine> make_lines(size_t count) {
  std::mt19937 rng(11);
  std::vector<std::string> ledgers;
  for (int i = 0; i < 2000; ++i) ledgers.push_back(fmt::format("Ledger {} & Sons Pvt Ltd", i));
  const char* types[] = {"Sales", "Purchase", "Receipt", "Payment", "Journal", "Contra"};
  std::vector<VoucherLine> lines;
  lines.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const int day = static_cast<int>(i * 730 / count);
    const int month = 1 + day / 61 % 12;
    lines.push_back(VoucherLine{fmt::format("{}-{:02}-{:02}", 2024 + day / 365, month, 1 + day % 28),
                                types[rng() % 6], fmt::format("V/{:06}", i / 3), ledgers[rng() % ledgers.size()],
                                (static_cast<double>(rng() % 10000000) - 5000000) / 100.0});
  }
  return lines;
}

std::string csv_field(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  return out + "\"";
}

void fresh_store(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(path.string() + "-wal", ec);
  fs::remove(path.string() + "-shm", ec);
  tarvelo::Config c = tarvelo::config();
  c.DB_PATH = path.string();
  tarvelo::set_config(c);
  tarvelo::store::init_db();
}

double time_sync_store(const fs::path& path, const std::vector<VoucherLine>& lines) {
  fresh_store(path);
  auto start = Clock::now();
  tarvelo::tally::store_voucher_lines(1, lines, {}, "2026-02-15T10:00:00");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_shell_import(const fs::path& path, const fs::path& csv) {
  fresh_store(path);
  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    execlp("sqlite3", "sqlite3", path.c_str(), "-cmd", ".mode csv",
           (".import " + csv.string() + " voucher_ledger_entries").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fmt::print("sqlite3 shell failed (status {})\n", status);
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main() {
  tarvelo::log::set_quiet(true);
  const char* rows_env = std::getenv("BENCH_STORE_ROWS");
  const size_t rows = rows_env ? std::strtoul(rows_env, nullptr, 10) : 1000000;
  const fs::path dir = fs::temp_directory_path() / fmt::format("tarvelo-bench-store-{}", getpid());
  fs::create_directories(dir);
  const std::vector<VoucherLine> lines = make_lines(rows);

  // The same rows as the shell reads them: explicit ids, every column.
  const fs::path csv = dir / "lines.csv";
  {
    std::ofstream out(csv);
    for (size_t i = 0; i < lines.size(); ++i) {
      const VoucherLine& l = lines[i];
      out << (i + 1) << ",1," << l.date << "," << csv_field(l.ledger_name) << "," << fmt::format("{}", l.amount) << ","
          << csv_field(l.voucher_type) << "," << csv_field(l.voucher_number) << ",2026-02-15T10:00:00\n";
    }
  }

  double ours = 1e100, shell = 1e100;
  for (int run = 0; run < 3; ++run) {
    ours = std::min(ours, time_sync_store(dir / "sync.db", lines));
    shell = std::min(shell, time_shell_import(dir / "shell.db", csv));
  }
  auto db = tarvelo::store::open_db((dir / "shell.db").string());
  const auto imported = tarvelo::store::query_one(db, "SELECT COUNT(*) AS n FROM voucher_ledger_entries")["n"];
  fmt::print("Voucher lines: {} (shell imported {})\n", rows, imported.dump());
  fmt::print("sync store_voucher_lines : {:10.0f} rows/s  ({:.2f} s, best of 3)\n", rows / ours, ours);
  fmt::print("sqlite3 shell .import    : {:10.0f} rows/s  ({:.2f} s, best of 3)\n", rows / shell, shell);
  fmt::print("ratio sync / shell       : {:10.2f}  (goal >= 0.5)\n", shell / ours);
  fs::remove_all(dir);
  return 0;
}
