// The company sync end to end: the real server syncs generated companies
// from the Tally simulator over real HTTP, and the store then holds exactly
// the simulator's books. Passes with companies closed, with no Tally, and
// with the simulator's faults show what the store keeps: every table wholly
// the old rows or wholly the new ones.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"
#include "tally-sim/books.hpp"
#include "tally-sim/generator.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

const Date kToday{2025, 6, 15};

std::vector<std::string> sim_args(const std::vector<std::string>& companies) {
  std::vector<std::string> args = {"--seed", "7", "--ledgers", "60", "--vouchers-per-year", "400",
                                   "--stock-items", "5", "--today", kToday.iso()};
  for (const std::string& name : companies) {
    args.push_back("--company");
    args.push_back(name);
  }
  return args;
}

sim::Company generated(const std::string& name) {
  sim::GeneratorOptions o;
  o.name = name;
  o.seed = 7;
  o.ledgers = 60;
  o.vouchers_per_year = 400;
  o.stock_items = 5;
  o.today = kToday;
  return sim::generate_company(o);
}

// What a complete sync of a company must store.
struct Expected {
  std::map<std::string, double> closing;
  std::map<std::string, double> prev_year;
  std::map<std::string, int64_t> lines_per_month;  // "YYYY-MM" -> non-zero lines
  size_t groups = 0;
};

Expected expected_books(const sim::Company& c) {
  const Date fy_start{2025, 4, 1}, fy_end{2026, 3, 31}, prev_start{2024, 4, 1}, prev_end{2025, 3, 31};
  const sim::BalanceSheet current = sim::compute_balances(c, {fy_start, fy_end});
  const sim::BalanceSheet previous = sim::compute_balances(c, {prev_start, prev_end});
  Expected e;
  for (size_t i = 0; i < c.ledgers.size(); ++i) {
    const sim::Ledger& l = c.ledgers[i];
    e.closing[l.name] = current.ledgers[i].closing / 100.0;
    const bool pl = sim::is_profit_and_loss_group(l.parent);
    e.prev_year[l.name] = pl && previous.ledgers[i].closing != 0 ? previous.ledgers[i].closing / 100.0
                                                                  : current.ledgers[i].opening / 100.0;
  }
  auto [first, last] = sim::vouchers_in(c, {prev_start, fy_end});
  for (size_t v = first; v < last; ++v) {
    for (const sim::FlatLine& line : sim::voucher_lines(c.vouchers[v])) {
      if (line.amount != 0) ++e.lines_per_month[c.vouchers[v].date.iso().substr(0, 7)];
    }
  }
  e.groups = c.groups.size();
  return e;
}

// What the store holds for one company.
struct Stored {
  bool found = false;
  int64_t is_active = 0;
  std::map<std::string, double> closing;
  std::map<std::string, double> prev_year;
  std::map<std::string, int64_t> lines_per_month;
  size_t groups = 0;
  int64_t sync_log_rows = 0;
  // Distinct synced_at values per table: one value means the table is one sync's.
  std::map<std::string, std::set<std::string>> stamps;
};

Stored read_store(const std::string& db_path, const std::string& company) {
  auto db = store::open_db(db_path);
  Stored s;
  auto row = store::query_one(db, "SELECT id, is_active FROM companies WHERE name = ?", company);
  if (row.is_null()) return s;
  s.found = true;
  s.is_active = row["is_active"].get<int64_t>();
  const int64_t id = row["id"].get<int64_t>();
  for (const auto& r : store::query(db, "SELECT name, closing_balance, prev_year_balance FROM ledgers WHERE company_id = ?", id)) {
    s.closing[r["name"]] = r["closing_balance"].get<double>();
    s.prev_year[r["name"]] = r["prev_year_balance"].get<double>();
  }
  for (const auto& r : store::query(db,
                                    "SELECT substr(date, 1, 7) AS month, COUNT(*) AS n FROM voucher_ledger_entries "
                                    "WHERE company_id = ? GROUP BY month",
                                    id)) {
    s.lines_per_month[r["month"]] = r["n"].get<int64_t>();
  }
  s.groups = store::query_one(db, "SELECT COUNT(*) AS n FROM groups_tally WHERE company_id = ?", id)["n"].get<size_t>();
  s.sync_log_rows = store::query_one(db, "SELECT COUNT(*) AS n FROM sync_log WHERE company_id = ?", id)["n"].get<int64_t>();
  for (const char* table : {"ledgers", "groups_tally", "voucher_ledger_entries"}) {
    for (const auto& r : store::query(db, std::string("SELECT DISTINCT synced_at FROM ") + table + " WHERE company_id = ?", id)) {
      s.stamps[table].insert(r["synced_at"].get<std::string>());
    }
  }
  return s;
}

void expect_books(const Stored& s, const Expected& e) {
  ASSERT_TRUE(s.found);
  EXPECT_EQ(s.lines_per_month, e.lines_per_month);
  EXPECT_EQ(s.groups, e.groups);
  for (const auto& [name, closing] : e.closing) {
    ASSERT_EQ(s.closing.count(name), 1u) << name;
    EXPECT_NEAR(s.closing.at(name), closing, 0.005) << name;
    EXPECT_NEAR(s.prev_year.at(name), e.prev_year.at(name), 0.005) << name;
  }
}

class SyncWithSimulator : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& companies, const std::vector<std::string>& extra_sim_args = {}) {
    auto args = sim_args(companies);
    args.insert(args.end(), extra_sim_args.begin(), extra_sim_args.end());
    sim_ = std::make_unique<Simulator>(args);
    const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
    server_ = std::make_unique<Server>(std::map<std::string, std::string>{
        {"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", kToday.iso() + "T10:00:00"}});
    token_ = server_->login("admin", "quilp905");
    ASSERT_FALSE(token_.empty());
    wait_for_first_pass();
  }

  // The auto-sync runs a pass at start; wait until it has found the simulator and ended.
  void wait_for_first_pass() {
    for (int i = 0; i < 1200; ++i) {
      if (server_->output().find("[TALLY] Found Tally on port") != std::string::npos) {
        auto r = server_->get("/api/sync/status", token_);
        if (r && r->status == 200 && !json::parse(r->body)["running"].get<bool>()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the first sync pass did not end; output:\n" << server_->output();
  }

  void manual_sync() {
    auto r = server_->post_form("/sync", "", token_);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 303);
  }

  void sim_control(const std::string& path) {
    auto r = sim_->client()->Post(path.c_str(), "", "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << path;
  }

  Stored stored(const std::string& company) { return read_store(server_->db_path(), company); }

  // Restarts the server on the same store and waits for the end of the
  // auto-sync pass it runs at start; returns what the server printed since.
  std::string restart_and_wait_for_auto_sync() {
    const size_t printed = server_->output().size();
    server_->stop();
    server_->start();
    for (int i = 0; i < 1200; ++i) {
      const std::string output = server_->output();
      if (output.find("[SYNC] Pass done:", printed) != std::string::npos) {
        auto r = server_->get("/api/sync/status", token_);
        if (r && r->status == 200 && !json::parse(r->body)["running"].get<bool>()) return output.substr(printed);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "the auto-sync pass after the restart did not end; output:\n" << server_->output();
    return "";
  }

  json sim_stats() {
    auto r = sim_->client()->Get("/_sim/stats");
    if (!r || r->status != 200) {
      ADD_FAILURE() << "no simulator statistics";
      return json::object();
    }
    return json::parse(r->body)["requests"];
  }

  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Server> server_;
  std::string token_;
};

TEST_F(SyncWithSimulator, StoreHoldsTheSimulatorsBooks) {
  const std::string name = "Gupta & Sons <Traders>";
  start({name});
  const Stored s = stored(name);
  expect_books(s, expected_books(generated(name)));
  EXPECT_EQ(s.is_active, 1);
  EXPECT_EQ(s.sync_log_rows, 1);
  for (const auto& [table, stamps] : s.stamps) EXPECT_EQ(stamps.size(), 1u) << table;

  auto status = server_->get("/api/sync/status", token_);
  ASSERT_TRUE(status);
  json st = json::parse(status->body);
  EXPECT_TRUE(st["last_sync_at"].is_string());
  EXPECT_EQ(st["minutes_ago"], 0);
  EXPECT_EQ(st["running"], false);
  EXPECT_EQ(st["progress_text"], "");
}

TEST_F(SyncWithSimulator, ClosedCompanyIsDeactivatedAndNoTallyChangesNothing) {
  start({"Alpha Traders", "Beta & Co"});
  ASSERT_EQ(stored("Alpha Traders").is_active, 1);
  ASSERT_EQ(stored("Beta & Co").is_active, 1);

  sim_control("/_sim/close?company=Beta%20%26%20Co");
  manual_sync();
  EXPECT_EQ(stored("Alpha Traders").is_active, 1);
  const Stored beta = stored("Beta & Co");
  EXPECT_EQ(beta.is_active, 0);
  expect_books(beta, expected_books(generated("Beta & Co")));  // its books stay as last synced

  const Stored alpha_before = stored("Alpha Traders");
  sim_->stop();
  manual_sync();
  const Stored alpha_after = stored("Alpha Traders");
  EXPECT_EQ(alpha_after.is_active, 1);
  EXPECT_EQ(alpha_after.stamps, alpha_before.stamps);
  EXPECT_EQ(alpha_after.sync_log_rows, alpha_before.sync_log_rows);
  EXPECT_EQ(alpha_after.lines_per_month, alpha_before.lines_per_month);
  EXPECT_NE(server_->output().find("[SYNC] No Tally instances found. Skipping sync."), std::string::npos);
}

// A failed fetch of the current year's groups fails the company's sync: the
// store keeps every old row and logs no sync.
TEST_F(SyncWithSimulator, FaultsInTheGroupFetchKeepTheOldBooks) {
  const std::string name = "Sharma & Sons";
  start({name});
  const Stored before = stored(name);
  ASSERT_EQ(before.sync_log_rows, 1);
  for (const char* mode : {"http500", "reset", "no-envelope", "bad-utf8", "truncate"}) {
    sim_control(std::string("/_sim/fault?kind=groups&mode=") + mode);
    manual_sync();
    const Stored after = stored(name);
    EXPECT_EQ(after.stamps, before.stamps) << mode;
    EXPECT_EQ(after.sync_log_rows, 1) << mode;
    EXPECT_EQ(after.lines_per_month, before.lines_per_month) << mode;
    EXPECT_EQ(after.closing, before.closing) << mode;
  }
}

// A month whose request fails is missing from the new lines; every other
// month and every table are wholly the new sync's.
// A month Tally fails to deliver keeps the lines stored for it by the last
// sync; every other month is replaced.
TEST_F(SyncWithSimulator, AFailedMonthKeepsItsStoredLines) {
  const std::string name = "Mehta Brothers";
  start({name});
  const Expected e = expected_books(generated(name));
  struct Case {
    const char* fault;  // the request number (from 0) of this pass that fails
    const char* month;
  };
  const Case cases[] = {
      {"mode=bad-utf8&after=0&count=1", "2025-04"},
      {"mode=reset&after=1&count=1", "2025-05"},
      {"mode=no-envelope&after=2&count=1", "2025-06"},
      {"mode=hang&after=1&count=1", "2025-05"},  // the 30-second time-out of one month
  };
  for (const Case& c : cases) {
    sim_control(std::string("/_sim/fault?kind=vouchers&") + c.fault);
    manual_sync();
    const Stored s = stored(name);
    EXPECT_EQ(s.lines_per_month, e.lines_per_month) << c.fault;
    EXPECT_EQ(s.stamps.at("ledgers").size(), 1u) << c.fault;
    // The new sync's lines plus the failed month's lines from before.
    EXPECT_EQ(s.stamps.at("voucher_ledger_entries").size(), 2u) << c.month;
    EXPECT_TRUE(s.stamps.at("voucher_ledger_entries").count(*s.stamps.at("ledgers").begin())) << c.fault;
    sim_control("/_sim/faults/clear");
  }
  EXPECT_NE(server_->output().find("(FAILED months: May 2025)"), std::string::npos);
}

// Tally vanishing at the third month: the two months fetched replace their
// old lines, every month it did not deliver (and the previous year) keeps
// what was stored, and comparatives fall back to openings.
TEST_F(SyncWithSimulator, TallyDyingMidSync) {
  const std::string name = "Jain & Co";
  start({name});
  const Stored before = stored(name);
  sim_control("/_sim/fault?kind=vouchers&mode=die&after=2");
  manual_sync();
  const Stored after = stored(name);
  const Expected e = expected_books(generated(name));
  EXPECT_EQ(after.lines_per_month, e.lines_per_month);
  EXPECT_EQ(after.lines_per_month, before.lines_per_month);
  EXPECT_EQ(after.sync_log_rows, 2);
  for (const char* table : {"ledgers", "groups_tally"}) {
    ASSERT_EQ(after.stamps.at(table).size(), 1u) << table;
    EXPECT_NE(*after.stamps.at(table).begin(), *before.stamps.at(table).begin()) << table;
  }
  EXPECT_EQ(after.stamps.at("voucher_ledger_entries").size(), 2u);
  EXPECT_NE(server_->output().find("[SYNC]   Kept the stored lines of"), std::string::npos);
  EXPECT_NE(server_->output().find("[SYNC]   Prev year fetch failed (non-fatal)"), std::string::npos);
}

// Every row of every table that holds books, as text, table by table: what
// an unchanged sync must leave exactly as it was. The tables left out record
// syncs and sign-ins, not books; the company's last_synced_at moves on.
std::map<std::string, std::multiset<std::string>> book_tables(const std::string& db_path) {
  static const std::set<std::string> kNotBooks = {"sync_log", "tally_change_marks", "sqlite_sequence", "sessions",
                                                  "users", "login_attempts", "row_counts", "server_settings"};
  auto db = store::open_db(db_path);
  std::map<std::string, std::multiset<std::string>> tables;
  for (const auto& t : store::query(db, "SELECT name FROM sqlite_master WHERE type = 'table'")) {
    const std::string name = t["name"].get<std::string>();
    if (kNotBooks.count(name) != 0) continue;
    auto& rows = tables[name];
    for (auto row : store::query(db, "SELECT * FROM \"" + name + "\"")) {
      if (name == "companies") row.erase("last_synced_at");
      rows.insert(row.dump());
    }
  }
  return tables;
}

// The requests a sync pass sent for books (everything but finding Tally,
// listing its companies and asking for alter IDs).
int64_t book_requests(const json& requests) {
  int64_t n = 0;
  for (const auto& [kind, count] : requests.items()) {
    if (kind != "probe" && kind != "companies" && kind != "alter-ids") n += count.get<int64_t>();
  }
  return n;
}

int64_t sync_log_rows(const std::string& db_path, const std::string& status) {
  auto db = store::open_db(db_path);
  return store::query_one(db, "SELECT COUNT(*) AS n FROM sync_log WHERE status = ?", status)["n"].get<int64_t>();
}

// The auto-sync asks each company for its alter IDs first: with the answer
// of the last complete sync it fetches nothing more and leaves every book
// table as it was; a company whose books changed is fetched again whole, and
// no answer, or a sync that missed a month, means a full fetch next time.
TEST_F(SyncWithSimulator, AnUnchangedCompanyIsOnlyAskedForItsAlterIds) {
  const std::string alpha = "Alpha Traders", beta = "Beta & Co";
  start({alpha, beta});
  const auto books_before = book_tables(server_->db_path());
  ASSERT_GT(books_before.at("voucher_ledger_entries").size(), 0u);
  ASSERT_GT(books_before.at("stock_items").size(), 0u);

  sim_control("/_sim/stats/reset");
  std::string printed = restart_and_wait_for_auto_sync();
  json requests = sim_stats();
  EXPECT_EQ(requests["alter-ids"], 2);
  EXPECT_EQ(book_requests(requests), 0) << requests.dump();
  EXPECT_EQ(book_tables(server_->db_path()), books_before);
  EXPECT_EQ(sync_log_rows(server_->db_path(), "unchanged"), 2);
  EXPECT_NE(printed.find("[SYNC] Alpha Traders: unchanged in Tally since the last sync"), std::string::npos) << printed;
  EXPECT_EQ(stored(alpha).is_active, 1);

  // One more voucher in Beta's books: Beta is fetched again, Alpha is not.
  sim_control("/_sim/alter?company=Beta%20%26%20Co");
  sim_control("/_sim/stats/reset");
  printed = restart_and_wait_for_auto_sync();
  EXPECT_GT(sim_stats()["vouchers"].get<int64_t>(), 0);
  EXPECT_NE(printed.find("[SYNC] Alpha Traders: unchanged"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("[SYNC] Beta & Co: unchanged"), std::string::npos) << printed;
  sim::Company altered = generated(beta);
  sim::alter_books(altered);
  const Expected beta_now = expected_books(altered);
  ASSERT_NE(beta_now.closing, expected_books(generated(beta)).closing);
  expect_books(stored(beta), beta_now);
  expect_books(stored(alpha), expected_books(generated(alpha)));

  // Tally not giving the alter IDs: everything is fetched.
  sim_control("/_sim/fault?kind=alter-ids&mode=http500");
  sim_control("/_sim/stats/reset");
  printed = restart_and_wait_for_auto_sync();
  EXPECT_EQ(printed.find(": unchanged in Tally"), std::string::npos) << printed;
  EXPECT_GT(sim_stats()["vouchers"].get<int64_t>(), 0);
  sim_control("/_sim/faults/clear");

  // The round without alter IDs stored none, so both are fetched again, and
  // Alpha's first month (the first voucher request) fails this time: the
  // next round fetches Alpha again and finds Beta unchanged.
  sim_control("/_sim/fault?kind=vouchers&mode=reset&after=0&count=1");
  printed = restart_and_wait_for_auto_sync();
  EXPECT_NE(printed.find("[SYNC]   Voucher entries:"), std::string::npos) << printed;
  EXPECT_EQ(printed.find(": unchanged in Tally"), std::string::npos) << printed;
  EXPECT_NE(printed.find("(FAILED months: Apr 2025)"), std::string::npos) << printed;
  sim_control("/_sim/stats/reset");
  printed = restart_and_wait_for_auto_sync();
  EXPECT_EQ(sim_stats()["alter-ids"], 2);
  EXPECT_GT(sim_stats()["vouchers"].get<int64_t>(), 0);
  EXPECT_EQ(printed.find("[SYNC] Alpha Traders: unchanged"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[SYNC] Beta & Co: unchanged"), std::string::npos) << printed;
  expect_books(stored(alpha), expected_books(generated(alpha)));
  expect_books(stored(beta), beta_now);
}

// A simulator started through a link named tally.exe is found through the
// process list (its listening socket), not by the port scan.
TEST(SyncDiscovery, FindsTallyExeThroughTheProcessList) {
  const auto dir = make_temp_dir("tally-link");
  std::filesystem::create_symlink(TALLY_SIM_BIN, dir / "tally.exe");
  const int port = free_port();
  ChildProcess tally({(dir / "tally.exe").string(), "--port", std::to_string(port), "--company", "Linked Co",
                      "--vouchers-per-year", "100", "--stock-items", "0", "--today", kToday.iso()},
                     {{"ASAN_OPTIONS", "detect_leaks=0"}}, (dir / "sim.txt").string());
  ASSERT_TRUE(wait_for_port(port));
  const std::string ports = std::to_string(port) + "-" + std::to_string(port);
  Server server({{"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"},
                 {"TARVELO_CLOCK_START", kToday.iso() + "T10:00:00"}});
  const std::string found = fmt::format("[TALLY] Found tally.exe (PID {}) on port {}", tally.pid(), port);
  bool synced = false;
  for (int i = 0; i < 600 && !synced; ++i) {
    synced = server.output().find("[SYNC]   Done:") != std::string::npos;
    if (!synced) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(synced) << server.output();
  EXPECT_NE(server.output().find(found), std::string::npos) << server.output();
  EXPECT_EQ(server.output().find("scanning ports"), std::string::npos);
  EXPECT_TRUE(read_store(server.db_path(), "Linked Co").found);
  tally.stop();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// The server killed while a sync stores its tables: on reopening, every
// table of the company is wholly one sync's rows.
TEST_F(SyncWithSimulator, ServerKilledWhileStoring) {
  const std::string name = "Kapoor Wholesale";
  sim_ = std::make_unique<Simulator>(std::vector<std::string>{"--company", name, "--seed", "5", "--ledgers", "200",
                                                              "--vouchers-per-year", "12000", "--stock-items", "0",
                                                              "--today", "2026-03-31"});
  const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
  server_ = std::make_unique<Server>(std::map<std::string, std::string>{
      {"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", "2026-03-31T10:00:00"}});
  token_ = server_->login("admin", "quilp905");
  ASSERT_FALSE(token_.empty());
  wait_for_first_pass();
  const Stored before = stored(name);
  ASSERT_EQ(before.sync_log_rows, 1);

  std::thread manual([this] { server_->post_form("/sync", "", token_); });
  bool caught_storing = false;
  for (int i = 0; i < 3000 && !caught_storing; ++i) {
    auto r = server_->get("/api/sync/status", token_);
    if (r && r->status == 200) {
      caught_storing = json::parse(r->body)["progress_text"].get<std::string>().find(": storing") != std::string::npos;
    }
    if (!caught_storing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server_->kill_now();
  manual.join();
  EXPECT_TRUE(caught_storing);
  {
    // The file is sound and the monthly totals are those of the lines kept.
    auto db = store::open_db(server_->db_path());
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(store::ledger_month_totals_differing_from_lines(db), 0);
  }

  const Stored after = stored(name);
  for (const char* table : {"ledgers", "groups_tally", "voucher_ledger_entries"}) {
    ASSERT_EQ(after.stamps.at(table).size(), 1u) << table;
  }
  // A table still holding the old sync's rows holds all of them.
  if (after.stamps.at("voucher_ledger_entries") == before.stamps.at("voucher_ledger_entries")) {
    EXPECT_EQ(after.lines_per_month, before.lines_per_month);
  }
  if (after.stamps.at("ledgers") == before.stamps.at("ledgers")) {
    EXPECT_EQ(after.closing, before.closing);
  }
  EXPECT_LE(after.sync_log_rows, 2);
}

}  // namespace
}  // namespace tarvelo::itest
