// The inventory sync over real HTTP: the server syncs a simulated Tally's
// stock after the company sync of a pass and on demand through
// "/sync-inventory"; a failing stock request or a stopped Tally leaves the
// stored inventory whole and logs an "error" row.
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "store/db.hpp"
#include "tally-sim/generator.hpp"

namespace tarvelo::itest {
namespace {

constexpr const char* kCompany = "Gupta & Sons Hardware";
constexpr const char* kToday = "2025-11-20";

sim::GeneratorOptions books_options() {
  sim::GeneratorOptions o;
  o.name = kCompany;
  o.seed = 11;
  o.ledgers = 49;
  o.vouchers_per_year = 300;
  o.stock_items = 12;
  o.today = *Date::parse(kToday);
  return o;
}

std::vector<std::string> sim_args() {
  sim::GeneratorOptions o = books_options();
  return {"--company",           o.name, "--seed", std::to_string(o.seed), "--ledgers", std::to_string(o.ledgers),
          "--vouchers-per-year", std::to_string(o.vouchers_per_year), "--stock-items", std::to_string(o.stock_items),
          "--today",             kToday};
}

// What the store must hold after a sync of the simulated company.
struct Expected {
  std::set<std::string> items;
  size_t movements = 0;
};

Expected expected_inventory() {
  sim::Company c = sim::generate_company(books_options());
  Expected e;
  for (const auto& item : c.stock_items) e.items.insert(item.name);
  // The year synced is the one holding "today" (its April has vouchers), and
  // the year before it.
  const Date this_year = sim::current_fy_start(c);
  Date first{this_year.year - 1, 4, 1}, last = sim::current_fy_end(c);
  for (const auto& v : c.vouchers) {
    if (v.date < first || last < v.date) continue;
    for (const auto& line : v.inventory) {
      if (line.qty_milli != 0 || line.amount != 0) ++e.movements;
    }
  }
  return e;
}

class InventorySyncOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<Simulator>(sim_args());
    std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
    server_ = std::make_unique<Server>(std::map<std::string, std::string>{
        {"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", kToday}});
    token_ = server_->login("admin", "quilp905");
    ASSERT_FALSE(token_.empty());
  }

  std::vector<store::json> rows(const std::string& sql) {
    auto db = store::open_db(server_->db_path());
    return store::query(db, sql, std::string(kCompany));
  }

  std::vector<store::json> log_rows() {
    return rows("SELECT * FROM inventory_sync_log WHERE company_name = ? ORDER BY id");
  }

  // Waits for the start-up sync pass (company sync, then inventory sync) to
  // log the company's inventory sync.
  void wait_for_first_inventory_sync() {
    for (int i = 0; i < 600 && log_rows().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(log_rows().size(), 1u) << server_->output();
  }

  int64_t company_id() {
    auto found = rows("SELECT id FROM companies WHERE name = ?");
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? 0 : found[0]["id"].get<int64_t>();
  }

  httplib::Result sync_inventory_request() {
    return server_->post_form("/sync-inventory", "company_id=" + std::to_string(company_id()), token_);
  }

  // `mode` may carry further query parameters ("http500&after=1").
  void set_fault(const std::string& kind, const std::string& mode) {
    auto r = sim_->client()->Post(("/_sim/fault?kind=" + kind + "&mode=" + mode).c_str(), "", "text/plain");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
  }

  // The stored inventory, as comparable text per table.
  std::map<std::string, std::vector<std::string>> snapshot() {
    std::map<std::string, std::vector<std::string>> s;
    for (const char* table : {"stock_items", "stock_categories", "godowns", "stock_movements"}) {
      for (const auto& row : rows(std::string("SELECT * FROM ") + table + " WHERE company_name = ? ORDER BY id")) {
        s[table].push_back(row.dump());
      }
    }
    return s;
  }

  void expect_synced_inventory() {
    Expected expected = expected_inventory();
    std::set<std::string> stored;
    for (const auto& row : rows("SELECT name FROM stock_items WHERE company_name = ?")) {
      stored.insert(row["name"].get<std::string>());
    }
    EXPECT_EQ(stored, expected.items);
    EXPECT_EQ(rows("SELECT id FROM stock_movements WHERE company_name = ?").size(), expected.movements);
    EXPECT_GT(expected.movements, 0u);
    EXPECT_FALSE(rows("SELECT id FROM godowns WHERE company_name = ?").empty());
  }

  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Server> server_;
  std::string token_;
};

TEST_F(InventorySyncOverHttp, SyncPassAndOnDemandStoreTheSimulatorsStock) {
  ASSERT_NO_FATAL_FAILURE(wait_for_first_inventory_sync());
  expect_synced_inventory();
  auto first = log_rows();
  EXPECT_EQ(first[0]["status"], "success");
  EXPECT_EQ(first[0]["item_count"], 12);

  // Sales go out, purchases come in: every item's opening quantity plus its
  // movements of the year gives Tally's closing quantity.
  std::map<std::string, double> moved;
  for (const auto& row : rows("SELECT item, qty FROM stock_movements WHERE company_name = ? AND date >= '2025-04-01'")) {
    moved[row["item"].get<std::string>()] += row["qty"].get<double>();
  }
  for (const auto& item : rows("SELECT * FROM stock_items WHERE company_name = ?")) {
    std::string name = item["name"];
    EXPECT_NEAR(item["opening_qty"].get<double>() + moved[name], item["closing_qty"].get<double>(), 1e-6) << name;
  }

  auto r = sync_inventory_request();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(r->get_header_value("Location"), "/inventory?company_id=" + std::to_string(company_id()));
  auto log = log_rows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["status"], "success");
  EXPECT_EQ(log[1]["movement_count"], first[0]["movement_count"]);
  expect_synced_inventory();
  EXPECT_NE(server_->output().find("[INVENTORY] synced Gupta & Sons Hardware: {\"company\""), std::string::npos);
}

TEST_F(InventorySyncOverHttp, AFailingStockRequestKeepsThePreviousInventory) {
  ASSERT_NO_FATAL_FAILURE(wait_for_first_inventory_sync());
  auto before = snapshot();
  ASSERT_FALSE(before["stock_items"].empty());

  struct Case {
    const char* kind;
    const char* mode;
  };
  const std::vector<Case> cases = {{"stock-items", "http500"}, {"stock-items", "no-envelope"},
                                   {"stock-items", "reset"},   {"stock-items", "truncate"},
                                   {"stock-items", "bad-utf8"}, {"godowns", "http500"}};
  size_t expected_rows = 1;
  for (const Case& c : cases) {
    set_fault(c.kind, c.mode);
    auto r = sync_inventory_request();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303);
    EXPECT_EQ(snapshot(), before) << c.kind << "=" << c.mode;
    auto log = log_rows();
    ASSERT_EQ(log.size(), ++expected_rows) << c.kind << "=" << c.mode;
    EXPECT_EQ(log.back()["status"], "error") << c.kind << "=" << c.mode;
    EXPECT_NE(log.back()["error"].get<std::string>(), "");
    set_fault(c.kind, "off");
  }

  // A failing quarter of movements does not fail the sync: the others are stored.
  set_fault("inventory", "http500&after=1&count=1");
  auto r = sync_inventory_request();
  ASSERT_TRUE(r);
  auto log = log_rows();
  EXPECT_EQ(log.back()["status"], "success");
  EXPECT_LT(log.back()["movement_count"].get<int64_t>(), static_cast<int64_t>(expected_inventory().movements));
}

TEST_F(InventorySyncOverHttp, WithTallyStoppedTheStockStaysAndAnErrorIsLogged) {
  ASSERT_NO_FATAL_FAILURE(wait_for_first_inventory_sync());
  auto before = snapshot();
  sim_->stop();
  auto r = sync_inventory_request();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(snapshot(), before);
  auto log = log_rows();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["status"], "error");
  EXPECT_EQ(log[1]["error"], "no Tally instances found");
}

// The server killed (SIGKILL) while an inventory sync writes its tables: the
// store stays a sound database, the company's inventory is wholly the old one
// or wholly the new one, and the next start syncs normally.
TEST(InventorySyncKilled, WhileStoringLeavesEveryTableWholeAndTheStoreSound) {
  const std::string company = "Mehra Distributors";
  const char* const today = "2025-11-20";
  Simulator sim({"--company", company, "--seed", "7", "--ledgers", "60", "--vouchers-per-year", "2500",
                 "--stock-items", "40", "--today", today});
  const std::string ports = std::to_string(sim.port()) + "-" + std::to_string(sim.port());
  Server server({{"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", today}});
  const std::string token = server.login("admin", "quilp905");
  auto query = [&](const std::string& sql) {
    auto db = store::open_db(server.db_path());
    return store::query(db, sql, company);
  };
  for (int i = 0; i < 1200 && query("SELECT id FROM inventory_sync_log WHERE company_name = ?").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(query("SELECT id FROM inventory_sync_log WHERE company_name = ?").size(), 1u) << server.output();
  auto table_rows = [&](const char* table) {
    std::vector<std::string> out;
    for (const auto& row : query(std::string("SELECT * FROM ") + table + " WHERE company_name = ? ORDER BY id")) {
      out.push_back(row.dump());
    }
    return out;
  };
  const char* const tables[] = {"stock_items", "stock_categories", "godowns", "stock_movements"};
  std::map<std::string, std::vector<std::string>> before;
  for (const char* table : tables) before[table] = table_rows(table);
  const size_t movements = before["stock_movements"].size();
  ASSERT_GT(movements, 1000u);

  const int64_t id = query("SELECT id FROM companies WHERE name = ?")[0]["id"].get<int64_t>();
  std::thread request([&] { server.post_form("/sync-inventory", "company_id=" + std::to_string(id), token); });
  // A writer holding the store's lock is the inventory being stored: try to
  // take it without waiting, and kill the server the moment it is taken.
  bool caught_writing = false;
  {
    SQLite::Database probe(server.db_path(), SQLite::OPEN_READWRITE, 0);
    for (int i = 0; i < 60000 && !caught_writing; ++i) {
      try {
        probe.exec("BEGIN IMMEDIATE");
        probe.exec("ROLLBACK");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      } catch (const SQLite::Exception&) {
        caught_writing = true;
      }
    }
  }
  server.kill_now();
  request.join();
  ASSERT_TRUE(caught_writing);

  {
    auto db = store::open_db(server.db_path());
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  }
  std::map<std::string, std::vector<std::string>> after;
  for (const char* table : tables) after[table] = table_rows(table);
  if (after != before) {
    // The commit came first: then all four tables are the new sync's.
    auto stamps = query("SELECT DISTINCT synced_at FROM stock_movements WHERE company_name = ?");
    EXPECT_EQ(stamps.size(), 1u);
    EXPECT_EQ(after["stock_movements"].size(), movements);
    EXPECT_EQ(after["stock_items"].size(), before["stock_items"].size());
  }

  server.start();
  auto r = server.post_form("/sync-inventory", "company_id=" + std::to_string(id), server.login("admin", "quilp905"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  auto log = query("SELECT status FROM inventory_sync_log WHERE company_name = ? ORDER BY id");
  EXPECT_EQ(log.back()["status"], "success");
  EXPECT_EQ(table_rows("stock_movements").size(), movements);
}

}  // namespace
}  // namespace tarvelo::itest
