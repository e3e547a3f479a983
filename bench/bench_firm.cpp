// A whole firm on one machine.
//
// Builds the store of a chartered accountant's firm by syncing it from the
// Tally simulator, in this process, through the same code as a sync pass
// (voucher lines, monthly totals, ledgers, groups, masters and stock): 150
// small companies (20,000 voucher lines over two financial years), 45 medium
// (100,000) and 5 large (1,000,000), about 20 million lines, the books ending
// on 31 March 2026. Then measures, in one run:
//
//   - the clients overview and every page of a small and of a large company
//     (report pages, the query bar, the GST pages, money at risk, the
//     inventory and party pages) over HTTP from an in-process server, each
//     beside the bare SQL aggregate it needs (the "floor"): the per-ledger
//     sum of the period's lines for report pages, every line of the period
//     for the pages that read lines one by one, the stock movements summed
//     per item for the inventory pages, the party masters for the party
//     pages, the group and ledger aggregates of all companies for the
//     clients overview;
//   - the store's size on disk;
//   - the start-up work on it (opening the store and the upgrade check);
//   - an auto-sync round of every company against the simulator with
//     nothing changed, with the requests the simulator served.
//
// Aims: the clients overview under 200 ms, every page of a small company
// under 20 ms and of a large one under 300 ms, the unchanged round under
// 60 s, start-up under 2 s.
//
// Environment: BENCH_FIRM_SCALE=f multiplies every company's lines (default
// 1; 0.05 builds the 200 companies with a twentieth of the lines in a few
// minutes); BENCH_FIRM_DB=path keeps the built store there, and reuses it
// when it exists (the simulator's books are generated again, identically);
// BENCH_RUNS=n changes the number of timed runs (default 5).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "bench_books.hpp"

#include "auth/auth.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "gst/routes.hpp"
#include "insights/dashboard_insights.hpp"
#include "inventory/analytics.hpp"
#include "inventory/stock_reads.hpp"
#include "inventory/routes.hpp"
#include "parties/routes.hpp"
#include "query/routes.hpp"
#include "reports/dashboard.hpp"
#include "reports/routes.hpp"
#include "reports/routes_more.hpp"
#include "risk/routes.hpp"
#include "store/db.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/sim_server.hpp"
#include "tally/company_sync.hpp"
#include "tally/fetchers.hpp"
#include "web/http.hpp"
#include "web/render.hpp"
#include "web/router.hpp"

namespace tarvelo::bench {
namespace {

namespace fs = std::filesystem;

const Date kToday{2026, 3, 31};

struct Size {
  const char* label;
  int companies;
  long lines;  // voucher lines over the two years, at scale 1
  int ledgers;
  int stock_items;
};
const Size kSizes[] = {
    {"Small", 150, 20000, 150, 25},
    {"Medium", 45, 100000, 400, 80},
    {"Large", 5, 1000000, 2000, 300},
};

double scale() {
  const char* value = std::getenv("BENCH_FIRM_SCALE");
  const double s = value ? std::atof(value) : 1.0;
  return s > 0 ? s : 1.0;
}

std::string company_name(const Size& size, int k) { return fmt::format("{} Client {:03d} Pvt Ltd", size.label, k + 1); }

sim::GeneratorOptions options_for(const Size& size, int k, int vouchers_per_year) {
  sim::GeneratorOptions o;
  o.name = company_name(size, k);
  o.seed = 11;
  o.ledgers = size.ledgers;
  o.vouchers_per_year = vouchers_per_year;
  o.stock_items = size.stock_items;
  o.today = kToday;
  return o;
}

// The lines a sync stores: those of the two financial years (the books also
// hold the bills of the weeks before them, behind the parties' openings).
long stored_lines(const sim::Company& c) {
  long n = 0;
  auto [first, last] = sim::vouchers_in(c, {Date{2024, 4, 1}, kToday});
  for (size_t v = first; v < last; ++v) {
    for (const sim::FlatLine& line : sim::voucher_lines(c.vouchers[v])) n += line.amount != 0;
  }
  return n;
}

// Vouchers a year that give about `lines` stored lines over the two years
// (measured on a company of the size's ledgers and items).
int vouchers_for(const Size& size, long lines) {
  const int probe_vouchers = 2000;
  const sim::Company probe = sim::generate_company(options_for(size, 999, probe_vouchers));
  auto [first, last] = sim::vouchers_in(probe, {Date{2024, 4, 1}, kToday});
  const double per_voucher = static_cast<double>(stored_lines(probe)) / static_cast<double>(last - first);
  return std::max(10, static_cast<int>(std::lround(static_cast<double>(lines) / (2 * per_voucher))));
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void read_all(const std::string& sql, const std::vector<std::string>& params) {
  auto db = store::get_db();
  SQLite::Statement statement(db, sql);
  for (size_t i = 0; i < params.size(); ++i) statement.bind(static_cast<int>(i + 1), params[i]);
  size_t n = 0;
  while (statement.executeStep()) ++n;
  g_sink = g_sink + n;
}

struct Floor {
  std::string name;
  std::function<void()> run;
  Timing timing;
};

struct Company {
  int64_t id = 0;
  std::string name;
  long lines = 0;
};

Company find_company(const std::string& name) {
  auto db = store::get_db();
  Company c;
  c.name = name;
  c.id = store::query_one(db, "SELECT id FROM companies WHERE name = ?", name)["id"].get<int64_t>();
  c.lines = store::query_one(db, "SELECT COUNT(*) AS n FROM voucher_ledger_entries WHERE company_id = ?", c.id)["n"]
                .get<long>();
  return c;
}

// The bare aggregates the pages of one company need.
std::map<std::string, Floor> floors_of(const Company& c) {
  const std::string id = std::to_string(c.id);
  const std::string per_ledger =
      "SELECT ledger_name, SUM(amount) FROM voucher_ledger_entries WHERE company_id = ? AND date BETWEEN ? AND ? "
      "GROUP BY ledger_name";
  const std::string every_line =
      "SELECT date, ledger_name, amount, voucher_type, voucher_number FROM voucher_ledger_entries "
      "WHERE company_id = ? AND date BETWEEN ? AND ?";
  std::map<std::string, Floor> floors;
  floors["year"] = {"per-ledger sum, FY 2025-26", [=] { read_all(per_ledger, {id, "2025-04-01", "2026-03-31"}); }, {}};
  floors["quarter"] = {"per-ledger sum, Oct-Dec 2025", [=] { read_all(per_ledger, {id, "2025-10-01", "2025-12-31"}); }, {}};
  floors["cut"] = {"per-ledger sum, 15 Oct 2025 - 20 Jan 2026",
                   [=] { read_all(per_ledger, {id, "2025-10-15", "2026-01-20"}); }, {}};
  floors["month"] = {"every line, Jun 2025", [=] { read_all(every_line, {id, "2025-06-01", "2025-06-30"}); }, {}};
  floors["lines"] = {"every line, FY 2025-26", [=] { read_all(every_line, {id, "2025-04-01", "2026-03-31"}); }, {}};
  floors["stock"] = {"stock movements per item + items",
                     [=] {
                       read_all("SELECT item, SUM(qty), SUM(amount), MAX(date) FROM stock_movements "
                                "WHERE company_name = ? GROUP BY item",
                                {c.name});
                       read_all("SELECT * FROM stock_items WHERE company_name = ?", {c.name});
                     },
                     {}};
  floors["parties"] = {"party masters with balances",
                       [=] {
                         read_all("SELECT m.*, l.closing_balance FROM ledger_masters m JOIN ledgers l "
                                  "ON l.company_id = m.company_id AND l.name = m.ledger_name WHERE m.company_id = ?",
                                  {id});
                       },
                       {}};
  for (auto& [key, floor] : floors) floor.timing = median_of_runs(floor.run, timed_runs(5));
  return floors;
}

struct Page {
  std::string path;
  std::string floor;  // key into the company's floors
};

std::vector<Page> company_pages(int64_t id) {
  const std::string c = "?company_id=" + std::to_string(id);
  const std::string quarter = c + "&from_date=2025-10-01&to_date=2025-12-31";
  const std::string cut = c + "&from_date=2025-10-15&to_date=2026-01-20";
  return {
      {"/dashboard" + c, "year"},
      {"/dashboard" + quarter, "quarter"},
      {"/dashboard" + cut, "cut"},
      {"/reports/pl" + c, "year"},
      {"/reports/pl" + quarter, "quarter"},
      {"/reports/bs" + c, "year"},
      {"/reports/bs" + c + "&to_date=2025-12-31", "year"},
      {"/reports/outstanding" + c, "year"},
      {"/reports/expenses" + c, "year"},
      {"/reports/cashbank" + c, "year"},
      {"/reports/ratios" + c, "year"},
      {"/reports/cma" + c, "year"},
      {"/reports/ledgers" + c, "year"},
      {"/reports/group" + c + "&group=Sundry%20Debtors", "year"},
      {"/api/trends" + c, "year"},
      {"/ask" + c + "&q=" + web::url_encode("sales this year"), "year"},
      {"/ask" + c + "&q=" + web::url_encode("top customers last quarter"), "quarter"},
      {"/reports/gst" + c, "month"},
      {"/reports/gst" + c + "&from_date=2025-04-01&to_date=2026-03-31", "lines"},
      {"/reports/gst-prefiling" + c + "&month=6&year=2025", "month"},
      {"/reports/gst-audit" + c + "&month=6&year=2025", "month"},
      {"/reports/gst-health" + c, "lines"},
      {"/reports/invoice-intelligence" + c, "lines"},
      {"/risk-report" + c, "lines"},
      {"/inventory" + c, "stock"},
      {"/inventory/directory" + c, "stock"},
      {"/party-directory" + c, "parties"},
  };
}

class PageClient {
 public:
  PageClient() : router_(server_) {
    reports::register_routes(router_);
    reports::register_more_routes(router_);
    gst::register_routes(router_);
    risk::register_routes(router_);
    inventory::register_routes(router_);
    parties::register_routes(router_);
    query::register_routes(router_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    int64_t user = 0;
    try {
      user = auth::create_user("bench", "bench-password", "Bench", "admin");
    } catch (const std::exception&) {
      auto db = store::get_db();
      user = store::query_one(db, "SELECT id FROM users WHERE username = 'bench'")["id"].get<int64_t>();
    }
    cookie_ = "session_token=" + auth::create_session(user);
  }
  ~PageClient() {
    server_.stop();
    serving_.join();
  }

  // The median and worst of the timed runs; `status` and `bytes` of the last.
  Timing time(const std::string& path, int& status, size_t& bytes) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(600, 0);
    return median_of_runs(
        [&] {
          auto r = client.Get(path, httplib::Headers{{"Cookie", cookie_}});
          status = r ? r->status : -1;
          bytes = r ? r->body.size() : 0;
          g_sink = g_sink + bytes;
        },
        timed_runs(5));
  }

 private:
  httplib::Server server_;
  web::Router router_;
  int port_ = 0;
  std::thread serving_;
  std::string cookie_;
};

void print_heading(const std::string& title) {
  fmt::print("\n{:<60} {:>9} {:>9} {:>9} {:>7} {:>9}  {}\n", title, "floor ms", "median", "worst", "x floor", "bytes",
             "floor");
}

void print_row(const std::string& path, const Timing& t, const Floor* floor, int status, size_t bytes, double aim_ms) {
  const std::string shown = path.size() > 60 ? path.substr(0, 57) + "..." : path;
  fmt::print("{:<60} {:>9} {:>9.2f} {:>9.2f} {:>7} {:>9}  {}{}{}\n", shown,
             floor ? fmt::format("{:.2f}", floor->timing.median_ms) : "-", t.median_ms, t.worst_ms,
             floor ? fmt::format("{:.2f}", t.median_ms / floor->timing.median_ms) : "-", bytes,
             floor ? floor->name : "", status == 200 ? "" : fmt::format("  (status {})", status),
             aim_ms > 0 && t.median_ms > aim_ms ? fmt::format("  OVER {:.0f} ms", aim_ms) : "");
}

void time_company_pages(PageClient& pages, const Company& c, double aim_ms) {
  const auto floors = floors_of(c);
  print_heading(fmt::format("{} ({} lines)", c.name, c.lines));
  for (const Page& page : company_pages(c.id)) {
    int status = 0;
    size_t bytes = 0;
    const Timing t = pages.time(page.path, status, bytes);
    print_row(page.path, t, &floors.at(page.floor), status, bytes, aim_ms);
  }
}

// The slow paths of one big company, in this process: the period dashboard
// with its findings summed again (as before) and read from the cards' own
// sums (as now), and the godown balances of the stock page.
void time_slow_paths(const Company& c) {
  const auto floors = floors_of(c);
  fmt::print("\n{:<60} {:>9} {:>9} {:>9} {:>7}\n", fmt::format("{}: slow paths", c.name), "floor ms", "median",
             "worst", "x floor");
  auto row = [&](const std::string& name, const Floor& floor, const std::function<void()>& run) {
    const Timing t = median_of_runs(run, timed_runs(5));
    fmt::print("{:<60} {:>9.2f} {:>9.2f} {:>9.2f} {:>7.2f}\n", name, floor.timing.median_ms, t.median_ms, t.worst_ms,
               t.median_ms / floor.timing.median_ms);
  };
  const std::pair<const char*, std::pair<std::string, std::string>> periods[] = {
      {"quarter", {"2025-10-01", "2025-12-31"}}, {"cut", {"2025-10-15", "2026-01-20"}}};
  for (const auto& [key, range] : periods) {
    const auto& [from, to] = range;
    row(fmt::format("dashboard {}..{}: findings summed again", from, to), floors.at(key), [&] {
      g_sink = g_sink + reports::get_dashboard_data_for_period(c.id, from, to).size() +
               insights::get_insights_for_period(c.id, from, to).size();
    });
    row(fmt::format("dashboard {}..{}: findings from the cards' sums", from, to), floors.at(key), [&] {
      reports::PeriodReading reading;
      g_sink = g_sink + reports::get_dashboard_data_for_period(c.id, from, to, &reading).size() +
               insights::get_insights_for_period(c.id, from, to, reading).size();
    });
  }
  const auto items = inventory::load_items(c.name);
  const auto movements = inventory::load_movements(c.name);
  row(fmt::format("godown balances ({} items, {} movements, read)", items.size(), movements.size()), floors.at("stock"),
      [&] { g_sink = g_sink + inventory::godown_balances(items, movements).size(); });
}

uintmax_t size_on_disk(const std::string& db_path) {
  uintmax_t total = 0;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::error_code ec;
    const auto n = fs::file_size(db_path + suffix, ec);
    if (!ec) total += n;
  }
  return total;
}

int run() {
  log::set_quiet(true);
  clock::freeze(to_time_point(kToday) + std::chrono::hours(12));
  const double s = scale();

  // The simulator's books, generated in this process.
  auto started = Clock::now();
  std::vector<sim::Company> books;
  long planned_lines = 0;
  for (const Size& size : kSizes) {
    const long lines = std::lround(static_cast<double>(size.lines) * s);
    const int vouchers = vouchers_for(size, lines);
    for (int k = 0; k < size.companies; ++k) {
      books.push_back(sim::generate_company(options_for(size, k, vouchers)));
      planned_lines += stored_lines(books.back());
    }
  }
  const size_t company_count = books.size();
  fmt::print("Firm: {} companies, {} voucher lines in the simulator's books (scale {}), generated in {:.1f} s\n",
             company_count, planned_lines, s, seconds_since(started));

  sim::Simulator tally(std::move(books));
  const int port = tally.listen(0);
  std::thread serving([&] { tally.run(); });

  fs::path temp_dir;
  Config c = load_config();
  const char* kept = std::getenv("BENCH_FIRM_DB");
  if (kept && *kept) {
    c.DB_PATH = kept;
  } else {
    temp_dir = fs::temp_directory_path() / fmt::format("tarvelo-bench-firm-{}", ::getpid());
    fs::create_directories(temp_dir);
    c.DB_PATH = (temp_dir / "dashboard.db").string();
  }
  c.SYNC_PAUSES = false;
  c.TALLY_PORT_FIRST = port;
  c.TALLY_PORT_LAST = port;
  set_config(c);
  const bool fresh = !fs::exists(c.DB_PATH);
  store::init_db();
  if (fresh) {
    started = Clock::now();
    const auto synced = tally::sync_all_ports({}, tally::SyncMode::full);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    fmt::print("Store built by one full sync pass: {} companies in {:.1f} s (peak resident memory {:.0f} MB)\n",
               synced.size(), seconds_since(started), usage.ru_maxrss / 1024.0);
  }
  {
    auto db = store::get_db();
    fmt::print("Stored: {} voucher lines, {} ledgers, {} stock movements\n",
               store::query_one(db, "SELECT COUNT(*) AS n FROM voucher_ledger_entries")["n"].dump(),
               store::query_one(db, "SELECT COUNT(*) AS n FROM ledgers")["n"].dump(),
               store::query_one(db, "SELECT COUNT(*) AS n FROM stock_movements")["n"].dump());
  }
  fmt::print("Store on disk: {:.1f} MB\n", static_cast<double>(size_on_disk(c.DB_PATH)) / 1e6);

  // Start-up: the store opened and its upgrade check, as the server's start does.
  const Timing startup = median_of_runs([] { store::init_db(); }, timed_runs(5));
  fmt::print("Start-up (store open and upgrade check): median {:.1f} ms, worst {:.1f} ms (aim 2,000 ms)\n",
             startup.median_ms, startup.worst_ms);

  // An auto-sync round with nothing changed. A kept store was synced from a
  // simulator on another port, which a sync takes for another Tally: one
  // round first fetches the books again and notes this Tally's alter IDs.
  if (!fresh) tally::sync_all_ports({}, tally::SyncMode::when_changed);
  auto unchanged_rows = [] {
    auto db = store::get_db();
    return store::query_one(db, "SELECT COUNT(*) AS n FROM sync_log WHERE status = 'unchanged'")["n"].get<long>();
  };
  const long unchanged_before = unchanged_rows();
  tally.reset_stats();
  started = Clock::now();
  tally::sync_all_ports({}, tally::SyncMode::when_changed);
  const double round = seconds_since(started);
  fmt::print("Unchanged auto-sync round: {:.2f} s for {} companies ({} found unchanged; aim 60 s); requests "
             "served: {}\n",
             round, company_count, unchanged_rows() - unchanged_before, tally.stats()["requests"].dump());

  web::init_templates(c.TEMPLATES_DIR);
  PageClient pages;
  // The clients overview beside the aggregates it reads for every company.
  Floor clients_floor{"group and ledger aggregates of all companies",
                      [] {
                        read_all("SELECT company_id, name, closing_balance, prev_year_balance FROM groups_tally "
                                 "WHERE name IN ('Sales Accounts', 'Direct Incomes', 'Purchase Accounts', "
                                 "'Direct Expenses', 'Indirect Expenses', 'Indirect Incomes', 'Stock-in-Hand', "
                                 "'Cash-in-Hand')",
                                 {});
                        read_all("SELECT company_id, TOTAL(closing_balance) FROM ledgers GROUP BY company_id, "
                                 "primary_group",
                                 {});
                      },
                      {}};
  clients_floor.timing = median_of_runs(clients_floor.run, timed_runs(5));
  print_heading("Firm");
  {
    int status = 0;
    size_t bytes = 0;
    const Timing t = pages.time("/clients", status, bytes);
    print_row("/clients", t, &clients_floor, status, bytes, 200);
  }
  time_company_pages(pages, find_company(company_name(kSizes[0], 0)), 20);
  const Company large = find_company(company_name(kSizes[2], 0));
  time_company_pages(pages, large, 300);
  time_slow_paths(large);

  tally.stop();
  serving.join();
  if (!temp_dir.empty()) fs::remove_all(temp_dir);
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

int main() {
  try {
    return tarvelo::bench::run();
  } catch (const std::exception& e) {
    fmt::print("bench_firm failed: {}\n", e.what());
    return 1;
  }
}
