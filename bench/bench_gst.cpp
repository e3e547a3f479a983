// GST timings on one large company.
//
// Generates a company with 1,000,000 voucher lines over two financial years
// (FY 2024-25 and 2025-26): sales and purchase invoices with party, income or
// expense and CGST+SGST or IGST lines, receipts and payments; 900 parties in
// several states (most with a GSTIN), stock items with HSN codes. Then times
// each GST function, ten runs (median and worst), next to the bare SQL it
// cannot avoid, measured in the same run, and prints the ratio with its goal:
//   GSTR-3B estimate       <= 2x  per-(ledger, type) sums of the tax ledgers over the two months
//   audit trail            <= 2x  reading the month's lines in order (a date range)
//   health scan month/year <= 3x  one read of the scanned lines
//   invoice checks         <= 3x  reading the party lines
//   summary, period path   <= 2x  per-ledger sums of the tax ledgers over the period and a year earlier
// and each GST page's server time over HTTP (median and worst of ten).
//
// Environment: BENCH_DB=path reuses (or creates and keeps) the generated
// store; BENCH_RUNS=n changes the number of timed runs (default 10);
// BENCH_LINES=n generates n lines instead of 1,000,000.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "auth/auth.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "gst/audit_trail.hpp"
#include "gst/gstr3b.hpp"
#include "gst/health_scan.hpp"
#include "gst/invoice_intelligence.hpp"
#include "gst/routes.hpp"
#include "gst/summary.hpp"
#include "store/db.hpp"
#include "web/render.hpp"
#include "web/router.hpp"

namespace tarvelo::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Company name written into companies and used later to look up the company id; stock_items rows
// are keyed by this name rather than by the id.
constexpr const char* kCompany = "Vardhman GST Traders Pvt Ltd";
// BENCH_LINES=n makes a smaller company (a quick check of the benchmark itself).
int64_t line_target() {
  const char* lines = std::getenv("BENCH_LINES");
  // Any unset, zero, negative or non-numeric value falls back to 1,000,000, since atoll returns 0
  // for text: "abc" behaves like unset.
  return lines && std::atoll(lines) > 0 ? std::atoll(lines) : 1'000'000;
}

// A state code paired with its name; the code starts each generated GSTIN and the name goes into
// ledger_masters.state_name.
struct State {
  const char* code;
  const char* name;
};
// The first entry is the home state: write_parties sends about 60% of parties there, and only
// parties outside code "27" are marked inter_state.
const State kStates[] = {{"27", "Maharashtra"}, {"24", "Gujarat"}, {"29", "Karnataka"}, {"07", "Delhi"},
                         {"33", "Tamil Nadu"},  {"09", "Uttar Pradesh"}};

// ---------------------------------------------------------------------------
// Generated books

struct Party {
  std::string name;
  // True when the party's state code isn't "27"; generate_store then posts one IGST line instead
  // of a CGST and an SGST line.
  bool inter_state = false;
};

// Builds a 15-character string: the two-digit state code, five letters, four digits, a letter, the
// literal "1Z" and a digit, all drawn from rng, so the same seed gives the same GSTINs.
std::string gstin_for(const State& s, std::mt19937_64& rng) {
  std::string g = s.code;
  std::uniform_int_distribution<int> letter(0, 25), digit(0, 9);
  for (int i = 0; i < 5; ++i) g.push_back(static_cast<char>('A' + letter(rng)));
  for (int i = 0; i < 4; ++i) g.push_back(static_cast<char>('0' + digit(rng)));
  g += static_cast<char>('A' + letter(rng));
  g += "1Z";
  g += static_cast<char>('0' + digit(rng));
  return g;
}

// Writes each party both as a ledger under group and as a ledger master with state and
// registration; names run "prefix 0001" upward, and the returned vector keeps creation order so
// callers can pick parties by index.
std::vector<Party> write_parties(SQLite::Database& db, int64_t company_id, const char* group, const char* prefix,
                                 int count, std::mt19937_64& rng) {
  SQLite::Statement ledger(db, "INSERT INTO ledgers (company_id, name, parent, primary_group) VALUES (?, ?, ?, ?)");
  SQLite::Statement master(db,
                           "INSERT INTO ledger_masters (company_id, ledger_name, parent_group, primary_group, state_name, "
                           "gstin, gst_registration_type) VALUES (?, ?, ?, ?, ?, ?, ?)");
  std::uniform_int_distribution<int> percent(0, 99);
  std::vector<Party> parties;
  for (int i = 1; i <= count; ++i) {
    // Two draws: below 60 picks the home state; otherwise a second draw mod 5 picks one of the
    // other five, e.g. a second draw of 37 gives kStates[3].
    const State& state = percent(rng) < 60 ? kStates[0] : kStates[1 + percent(rng) % 5];
    // About 80% get a GSTIN and type "Regular"; the rest get an empty GSTIN and "Unregistered".
    const bool registered = percent(rng) < 80;
    Party p{fmt::format("{} {:04d}", prefix, i), state.code != std::string("27")};
    SQLite::bind(ledger, company_id, p.name, group, group);
    ledger.exec();
    ledger.reset();
    // gstin_for consumes rng draws only for registered parties, so each party's registration
    // shifts the random sequence for every party and voucher generated after it.
    SQLite::bind(master, company_id, p.name, group, group, state.name, registered ? gstin_for(state, rng) : "",
                 registered ? "Regular" : "Unregistered");
    master.exec();
    master.reset();
    parties.push_back(std::move(p));
  }
  return parties;
}

// Fills the store inside one transaction from a fixed seed, so two runs with the same line count
// produce the same books.
void generate_store() {
  auto started = Clock::now();
  auto db = store::get_db();
  SQLite::Transaction transaction(db);
  std::mt19937_64 rng(2025);
  store::execute(db, "INSERT INTO companies (name, last_synced_at) VALUES (?, '2026-01-14T22:00:00')",
                 std::string(kCompany));
  const int64_t id = db.getLastInsertRowid();
  // The company's own GSTIN begins with "27", the same code that decides which parties count as
  // inter_state.
  store::execute(db, "INSERT INTO company_profile (company_id, gstin) VALUES (?, '27AAACV1234F1Z5')", id);
  const auto debtors = write_parties(db, id, "Sundry Debtors", "Customer", 600, rng);
  const auto creditors = write_parties(db, id, "Sundry Creditors", "Supplier", 300, rng);
  // Tax, income, expense and bank ledgers the vouchers post to; the six GST ledgers sit under
  // "Duties & Taxes", which the tax_join pattern in pairs matches.
  for (const auto& [name, group] : std::vector<std::pair<const char*, const char*>>{
           {"Output CGST", "Duties & Taxes"}, {"Output SGST", "Duties & Taxes"}, {"Output IGST", "Duties & Taxes"},
           {"Input CGST", "Duties & Taxes"},  {"Input SGST", "Duties & Taxes"},  {"Input IGST", "Duties & Taxes"},
           {"TDS Payable", "Duties & Taxes"}, {"Sales - Local", "Sales Accounts"},
           {"Sales - Interstate", "Sales Accounts"}, {"Purchase - Local", "Purchase Accounts"},
           {"Freight Inward", "Direct Expenses"}, {"Hotel Expenses", "Indirect Expenses"},
           {"HDFC Bank", "Bank Accounts"}}) {
    store::execute(db, "INSERT INTO ledgers (company_id, name, parent, primary_group) VALUES (?, ?, ?, ?)", id,
                   std::string(name), std::string(group), std::string(group));
  }
  SQLite::Statement item(db, "INSERT INTO stock_items (company_name, name, hsn_code, gst_rate) VALUES (?, ?, ?, ?)");
  for (int i = 1; i <= 300; ++i) {
    // Every 25th item has no HSN code (12 of 300); the others get 7000 plus i mod 40, times 101
    // when i is a multiple of 3: i = 3 gives 7303, i = 4 gives 7004. Every 7th item is at 12%, the
    // rest at 18%.
    SQLite::bind(item, std::string(kCompany), fmt::format("Item {:03d}", i),
                 i % 25 == 0 ? std::string() : fmt::format("{}", 7000 + i % 40 * (i % 3 ? 1 : 101)), i % 7 ? 18.0 : 12.0);
    item.exec();
    item.reset();
  }

  SQLite::Statement line(db,
                         "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                         "voucher_number, synced_at) VALUES (?, ?, ?, ?, ?, ?, '2026-01-14T22:00:00')");
  // Dates are uniform over day numbers spanning FY 2024-25 and FY 2025-26, so
  // financial_year_start() below is always 2024 or 2025.
  std::uniform_int_distribution<long> day_of(Date{2024, 4, 1}.to_days(), Date{2026, 3, 31}.to_days());
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_real_distribution<double> taxable_of(1000, 400000);
  int64_t written = 0;
  // Voucher counters per financial year: [0] sales, [1] purchases, [2] receipts and payments
  // together, so every series restarts at 1 in the second year.
  int serial[2][3] = {{0, 0, 0}, {0, 0, 0}};
  auto put = [&](const std::string& date, const std::string& ledger, double amount, const char* type,
                 const std::string& number) {
    SQLite::bind(line, id, date, ledger, amount, type, number);
    line.exec();
    line.reset();
    ++written;
  };
  const int64_t target = line_target();
  // The target is checked only between vouchers, which write two to four lines each, so the store
  // can end up to three lines past it.
  while (written < target) {
    const Date date = Date::from_days(day_of(rng));
    const std::string day = date.iso();
    const int fy = date.financial_year_start() == 2024 ? 0 : 1;
    const int kind = percent(rng);
    // Taxable is rounded to paise and tax is 18% of it rounded again: 1234.56 times 18 is
    // 22222.08, rounded to 22222, so tax is 222.22.
    const double taxable = std::round(taxable_of(rng) * 100) / 100;
    const double tax = std::round(taxable * 18) / 100;
    // Percent 0 to 44 makes a sale (45%), 45 to 79 a purchase (35%), 80 to 89 a receipt and 90 to
    // 99 a payment.
    if (kind < 45) {
      // percent*6 plus a second percent mod 6 spans 0 to 599, so any of the 600 debtors can be
      // chosen; purchases use *3 and mod 3 for 0 to 299.
      const Party& p = debtors[static_cast<size_t>(percent(rng) * 6 + percent(rng) % 6)];
      const std::string number = fmt::format("S-{}", ++serial[fy][0]);
      // The party line carries -(taxable + tax) and the income and tax lines add back taxable and
      // tax, so each voucher sums to zero up to rounding; tax/2 isn't rounded, so 222.21 splits
      // into 111.105 twice.
      put(day, p.name, -(taxable + tax), "Sales", number);
      put(day, p.inter_state ? "Sales - Interstate" : "Sales - Local", taxable, "Sales", number);
      if (p.inter_state) {
        put(day, "Output IGST", tax, "Sales", number);
      } else {
        put(day, "Output CGST", tax / 2, "Sales", number);
        put(day, "Output SGST", tax / 2, "Sales", number);
      }
    } else if (kind < 80) {
      const Party& p = creditors[static_cast<size_t>(percent(rng) * 3 + percent(rng) % 3)];
      const std::string number = fmt::format("INV/{}", ++serial[fy][1]);
      put(day, p.name, taxable + tax, "Purchase", number);
      // About 5% of purchases post to Hotel Expenses instead of Purchase - Local.
      put(day, percent(rng) < 5 ? "Hotel Expenses" : "Purchase - Local", -taxable, "Purchase", number);
      if (p.inter_state) {
        put(day, "Input IGST", -tax, "Purchase", number);
      } else {
        put(day, "Input CGST", -tax / 2, "Purchase", number);
        put(day, "Input SGST", -tax / 2, "Purchase", number);
      }
    } else {
      const bool receipt = kind < 90;
      // Without a second draw, receipts reach only every 6th debtor and payments every 3rd
      // creditor, 100 parties each.
      const Party& p = receipt ? debtors[static_cast<size_t>(percent(rng) * 6)] : creditors[static_cast<size_t>(percent(rng) * 3)];
      const std::string number = fmt::format("{}-{}", receipt ? "R" : "P", ++serial[fy][2]);
      put(day, p.name, receipt ? taxable : -taxable, receipt ? "Receipt" : "Payment", number);
      put(day, "HDFC Bank", receipt ? -taxable : taxable, receipt ? "Receipt" : "Payment", number);
    }
  }
  transaction.commit();
  // Runs after the commit so the planner's statistics cover the full tables the timed queries
  // read.
  db.exec("ANALYZE");
  fmt::print("generated {} voucher lines in {:.1f} s\n", written,
             std::chrono::duration<double>(Clock::now() - started).count());
}

// ---------------------------------------------------------------------------
// Timing

struct Timing {
  double median_ms = 0;
  double worst_ms = 0;
};

int timed_runs() {
  const char* runs = std::getenv("BENCH_RUNS");
  return runs && std::atoi(runs) > 0 ? std::atoi(runs) : 10;
}

// Calls run once untimed to warm caches, then timed_runs() more times, and returns the median and
// the slowest; with 10 runs the median is the mean of sorted[4] and sorted[5].
Timing measure(const std::function<void()>& run) {
  // Flushes so earlier output appears before a possibly long run starts.
  std::fflush(stdout);
  run();  // warm the page cache once
  std::vector<double> ms;
  for (int i = 0, n = timed_runs(); i < n; ++i) {
    auto started = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  return {n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2, ms.back()};
}

// Volatile so the compiler can't drop the counted results; updates are written g_sink = g_sink + x
// because compound assignment to a volatile is deprecated since C++20.
volatile size_t g_sink = 0;

// Runs a statement to its end, keeping its row count.
template <typename... Params>
void read_all(const std::string& sql, const Params&... params) {
  auto db = store::get_db();
  SQLite::Statement statement(db, sql);
  SQLite::bind(statement, params...);
  size_t rows = 0;
  while (statement.executeStep()) ++rows;
  g_sink = g_sink + rows;
}

// floor is the bare SQL, run is the GST function, and goal is the largest accepted ratio of run's
// median to floor's median.
struct Pair {
  std::string name;
  std::function<void()> floor;
  std::function<void()> run;
  double goal;
};

std::vector<Pair> pairs(int64_t id) {
  // Shared FROM and WHERE for tax-ledger sums: the lowercased LIKE matches "Duties & Taxes";
  // callers bind company id, from date and to date in that order.
  const std::string tax_join =
      "FROM ledgers l JOIN voucher_ledger_entries v ON v.company_id = l.company_id AND v.ledger_name = l.name "
      "WHERE l.company_id = ? AND lower(l.primary_group) LIKE '%dut%tax%' AND v.date BETWEEN ? AND ? ";
  std::vector<Pair> out;
  out.push_back({"GSTR-3B estimate, June 2025",
                 [=] {
                   // The floor covers May and June, the two months the GSTR-3B goal is measured
                   // against.
                   read_all("SELECT l.name, v.voucher_type, SUM(v.amount) " + tax_join + "GROUP BY l.name, v.voucher_type",
                            id, "2025-05-01", "2025-06-30");
                 },
                 [=] { g_sink = g_sink + gst::compute_gstr3b_estimate(id, gst::ReturnMonth{2025, 6}).size(); }, 2});
  out.push_back({"audit trail, June 2025",
                 [=] {
                   read_all("SELECT date, ledger_name, amount, voucher_type, voucher_number FROM voucher_ledger_entries "
                            "WHERE company_id = ? AND date BETWEEN ? AND ? ORDER BY date, voucher_number",
                            id, "2025-06-01", "2025-06-30");
                 },
                 [=] { g_sink = g_sink + gst::get_gst_audit_trail(id, gst::ReturnMonth{2025, 6}).size(); }, 2});
  out.push_back({"health scan, June 2025",
                 [=] {
                   read_all("SELECT date, ledger_name, amount, voucher_type, voucher_number FROM voucher_ledger_entries "
                            "WHERE company_id = ? AND date BETWEEN ? AND ?",
                            id, "2025-06-01", "2025-06-30");
                 },
                 [=] {
                   g_sink = g_sink + gst::run_gst_health_scan(id, std::string("2025-06-01"), std::string("2025-06-30")).size();
                 },
                 3});
  out.push_back({"health scan, full year (FY 2025-26)",
                 [=] {
                   read_all("SELECT date, ledger_name, amount, voucher_type, voucher_number FROM voucher_ledger_entries "
                            "WHERE company_id = ? AND date BETWEEN ? AND ?",
                            id, "2025-04-01", "2026-03-31");
                 },
                 [=] { g_sink = g_sink + gst::run_gst_health_scan(id, std::nullopt, std::nullopt).size(); }, 3});
  out.push_back({"invoice checks, all data",
                 [=] {
                   read_all("SELECT v.date, v.ledger_name, v.amount, v.voucher_type, v.voucher_number FROM ledgers l "
                            "JOIN voucher_ledger_entries v ON v.company_id = l.company_id AND v.ledger_name = l.name "
                            "WHERE l.company_id = ? AND l.primary_group IN ('Sundry Debtors', 'Sundry Creditors')",
                            id);
                 },
                 [=] { g_sink = g_sink + gst::run_invoice_intelligence(id, std::nullopt, std::nullopt).size(); }, 3});
  out.push_back({"summary, period FY 2025-26",
                 [=] {
                   read_all("SELECT l.name, SUM(v.amount) " + tax_join + "GROUP BY l.name", id, "2025-04-01", "2026-03-31");
                   // The second read is the same period a year earlier, so the floor covers both
                   // ranges the summary's period path compares.
                   read_all("SELECT l.name, SUM(v.amount) " + tax_join + "GROUP BY l.name", id, "2024-04-01", "2025-03-31");
                 },
                 [=] { g_sink = g_sink + gst::get_gst_summary_for_period(id, "2025-04-01", "2026-03-31").size(); }, 2});
  return out;
}

// The GST pages over HTTP from an in-process server with only the GST routes.
void time_pages(int64_t id) {
  // Serves on a port chosen at bind time on loopback; listening runs on its own thread, and the
  // wait below keeps requests from starting before the server is up.
  httplib::Server server;
  web::Router router(server);
  gst::register_routes(router);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // When create_user throws, e.g. on a kept BENCH_DB store that already holds this user from an
  // earlier run, the existing user's id is read instead.
  int64_t user = 0;
  try {
    user = auth::create_user("bench", "bench-password", "Bench", "admin");
  } catch (const std::exception&) {
    auto db = store::get_db();
    user = store::query_one(db, "SELECT id FROM users WHERE username = 'bench'")["id"].get<int64_t>();
  }
  const std::string cookie = "session_token=" + auth::create_session(user);
  httplib::Client client("127.0.0.1", port);
  // A 120-second read timeout so slow full-data pages finish instead of failing mid-timing.
  client.set_read_timeout(120, 0);
  const std::string c = "?company_id=" + std::to_string(id);
  const std::vector<std::string> paths = {
      "/reports/gst" + c, "/reports/gst" + c + "&from_date=2025-04-01&to_date=2026-03-31",
      "/reports/gst-prefiling" + c + "&month=6&year=2025", "/reports/gst-audit" + c + "&month=6&year=2025",
      "/reports/gst-health" + c, "/reports/invoice-intelligence" + c};
  fmt::print("\n{:<64} {:>11} {:>11}\n", "GST pages over HTTP", "median ms", "worst ms");
  for (const std::string& path : paths) {
    int status = 0;
    Timing t = measure([&] {
      auto r = client.Get(path, httplib::Headers{{"Cookie", cookie}});
      // -1 records that no response came back; any status other than 200 is printed beside the
      // timing.
      status = r ? r->status : -1;
      g_sink = g_sink + (r ? r->body.size() : 0);
    });
    fmt::print("{:<64} {:>11.2f} {:>11.2f}{}\n", path, t.median_ms, t.worst_ms,
               status == 200 ? "" : fmt::format("  (status {})", status));
  }
  // Stops the server first so listen_after_bind returns and the join can finish.
  server.stop();
  serving.join();
}

int run() {
  // Freezing the clock keeps every date-dependent result the same from run to run.
  clock::freeze(parse_local_iso("2026-01-15T11:00:00").value());
  log::set_quiet(true);
  std::filesystem::path temp_dir;
  Config c = load_config();
  const char* kept = std::getenv("BENCH_DB");
  // A BENCH_DB path is used and kept; otherwise the store lives in a per-process temp directory
  // removed at the end.
  if (kept && *kept) {
    c.DB_PATH = kept;
  } else {
    temp_dir = std::filesystem::temp_directory_path() / fmt::format("tarvelo-bench-gst-{}", ::getpid());
    std::filesystem::create_directories(temp_dir);
    c.DB_PATH = (temp_dir / "dashboard.db").string();
  }
  set_config(c);
  // Checked before init_db so only a store absent at start gets generated; a kept store is timed
  // as it stands.
  const bool fresh = !std::filesystem::exists(c.DB_PATH);
  store::init_db();
  if (fresh) generate_store();
  web::init_templates(c.TEMPLATES_DIR);
  // Looked up by name, so this works for a freshly generated store and a kept one alike.
  const int64_t id = [] {
    auto db = store::get_db();
    return store::query_one(db, "SELECT id FROM companies WHERE name = ?", std::string(kCompany))["id"].get<int64_t>();
  }();

  fmt::print("\n{:<40} {:>11} {:>11} {:>11} {:>8} {:>6}\n", fmt::format("{} lines, two years", line_target()), "floor ms", "median ms",
             "worst ms", "x floor", "goal");
  for (const Pair& p : pairs(id)) {
    const Timing floor = measure(p.floor);
    const Timing t = measure(p.run);
    // A ratio above the pair's goal is flagged "over" on its row.
    const double ratio = t.median_ms / floor.median_ms;
    fmt::print("{:<40} {:>11.2f} {:>11.2f} {:>11.2f} {:>8.2f} {:>5.0f}x{}\n", p.name, floor.median_ms, t.median_ms,
               t.worst_ms, ratio, p.goal, ratio <= p.goal ? "" : "  over");
  }
  // The year summary reads stored balances and has no bare-SQL floor, so only its median is
  // printed.
  fmt::print("{:<40} {:>11} {:>11.2f}\n", "summary, year (stored balances)", "-",
             measure([&] { g_sink = g_sink + gst::get_gst_summary(id).size(); }).median_ms);
  time_pages(id);

  // Only the temp store is removed, and removal errors are ignored; a BENCH_DB store stays.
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
    // Any exception ends the run with its message and exit status 1.
    fmt::print(stderr, "bench_gst: {}\n", e.what());
    return 1;
  }
}
