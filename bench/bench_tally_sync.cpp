// One large company synced end to end from the Tally simulator.
//
// Starts tools/tally-sim as its own process with one generated company of
// 100,000 vouchers over two financial years (BENCH_SYNC_VOUCHERS to change),
// then runs sync_company against it in this process with the pauses between
// requests switched off. Prints the time spent waiting for Tally's answers
// (which includes the simulator building them), scanning them and storing
// the rows (and the part of that spent keeping the monthly ledger totals),
// the whole sync's wall time, the rows stored and this process's peak
// resident memory.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "store/db.hpp"
#include "tally/company_sync.hpp"
#include "tally/fetchers.hpp"
#include "tally/xml_client.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A loopback port nothing listens on right now.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t length = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

int main() {
  tarvelo::log::set_quiet(true);
  const char* vouchers_env = std::getenv("BENCH_SYNC_VOUCHERS");
  const long vouchers = vouchers_env ? std::atol(vouchers_env) : 100000;
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path sim = self.parent_path() / "tally-sim";
  const fs::path dir = fs::temp_directory_path() / fmt::format("tarvelo-bench-sync-{}", getpid());
  fs::create_directories(dir);

  const int port = free_port();
  const std::string company = "Bharat Industrial Supplies Pvt Ltd";
  pid_t child = fork();
  if (child == 0) {
    execl(sim.c_str(), sim.c_str(), "--port", std::to_string(port).c_str(), "--company", company.c_str(), "--seed", "3",
          "--ledgers", "400", "--vouchers-per-year", std::to_string(vouchers / 2).c_str(), "--stock-items", "50",
          "--today", "2026-03-31", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    up = tarvelo::tally::_is_tally_port(port, "127.0.0.1");
  }
  if (!up) {
    fmt::print("tally-sim did not start ({})\n", sim.string());
    kill(child, SIGKILL);
    return 1;
  }

  tarvelo::Config c = tarvelo::load_config();
  c.DB_PATH = (dir / "dashboard.db").string();
  c.SYNC_PAUSES = false;
  tarvelo::set_config(c);
  tarvelo::store::init_db();
  tarvelo::clock::set_now(tarvelo::to_time_point(tarvelo::Date{2026, 3, 31}) + std::chrono::hours(12));

  const auto start = Clock::now();
  auto result = tarvelo::tally::sync_company(port, company, "127.0.0.1");
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);

  if (result.is_null()) {
    fmt::print("sync failed\n");
    return 1;
  }
  auto db = tarvelo::store::get_db();
  const auto lines = tarvelo::store::query_one(db, "SELECT COUNT(*) AS n FROM voucher_ledger_entries")["n"];
  const auto& t = tarvelo::tally::stage_times();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("Company: {} vouchers over two years, {} ledgers, {} groups, {} voucher lines stored\n", vouchers,
             result["ledgers"].dump(), result["groups"].dump(), lines.dump());
  fmt::print("fetch (waiting for Tally's answers): {:7.2f} s\n", t.fetch_seconds);
  fmt::print("scan (voucher answers)             : {:7.2f} s\n", t.scan_seconds);
  fmt::print("store (all table replaces)         : {:7.2f} s\n", t.store_seconds);
  fmt::print("  of which monthly ledger totals   : {:7.2f} s ({:.1f} % of the store phase; goal 10 % at most)\n",
             t.month_totals_seconds, t.store_seconds > 0 ? 100 * t.month_totals_seconds / t.store_seconds : 0.0);
  fmt::print("whole sync (no pauses)             : {:7.2f} s\n", wall);
  fmt::print("peak resident memory               : {:7.1f} MB\n", usage.ru_maxrss / 1024.0);
  fs::remove_all(dir);
  return 0;
}
