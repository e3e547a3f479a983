/*
 * Tests the SQLite-backed store and the local time helpers. Each Store test starts from the
 * StoreTest fixture, which points DB_PATH at a fresh file and runs init_db, so a test can insert
 * rows freely. The tests cover schema creation and upgrade, the company, sync-log, credential and
 * ledger-master accessors, and how get_db hands out and reuses connections. Tests that change
 * DB_PATH through set_config expect later init_db and get_db calls to follow the new path. The
 * clock is frozen in one test so the minutes-ago count is exact, and the fixture resets it
 * afterwards.
 */
#include <chrono>
#include <filesystem>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "config/config.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "test_support.hpp"

namespace tarvelo {
namespace {

using store::json;

class Store : public testing::StoreTest {};

// Collects every schema object as "type:name", for example "table:companies" or
// "index:idx_vle_company_date". SQLite's own sqlite_ objects are left out, so two snapshots
// compare as sets whatever order the objects were created in.
std::set<std::string> schema_objects(SQLite::Database& db) {
  std::set<std::string> names;
  for (const json& row : store::query(db, "SELECT type || ':' || name AS n FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")) {
    names.insert(row["n"].get<std::string>());
  }
  return names;
}

TEST_F(Store, InitDbTwiceChangesNothing) {
  auto db = store::get_db();
  auto before = schema_objects(db);
  // A second init_db on a file that is already set up must create, drop and alter nothing, which
  // the before and after sets show.
  store::init_db();
  EXPECT_EQ(schema_objects(db), before);
  for (const char* name : {"table:companies", "table:voucher_ledger_entries", "index:idx_vle_company_date",
                           "index:idx_stock_mov_company_item", "table:downloads", "table:ledger_masters",
                           "table:firm_branding", "table:risk_results", "table:inventory_sync_log"}) {
    EXPECT_TRUE(before.count(name)) << name;
  }
  // Write-ahead-log mode is stored in the database file itself, so this connection reads back
  // "wal" after setup.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
}

TEST_F(Store, OlderLayoutGainsTheLaterColumnsWithDefaults) {
  std::string path = (dir_ / "old.db").string();
  {
    auto old = store::open_db(path);
    // An older, narrower schema with one row per table, written by hand; the block closes the
    // handle so that init_db opens the file afresh.
    old.exec(
        "CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT UNIQUE NOT NULL, "
        "tally_port INTEGER DEFAULT 9000, last_synced_at TEXT, is_active BOOLEAN DEFAULT 1);"
        "INSERT INTO companies (name) VALUES ('Old Traders');"
        "CREATE TABLE ledger_masters (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL, "
        "ledger_name TEXT NOT NULL, UNIQUE(company_id, ledger_name));"
        "INSERT INTO ledger_masters (company_id, ledger_name) VALUES (1, 'Cash');"
        "CREATE TABLE downloads (id INTEGER PRIMARY KEY AUTOINCREMENT, filename TEXT NOT NULL);"
        "INSERT INTO downloads (filename) VALUES ('setup.exe');");
  }
  Config c = config();
  c.DB_PATH = path;
  set_config(c);
  store::init_db();
  // Called twice: the first call adds the missing columns, and the second must not fail by adding
  // them again.
  store::init_db();
  auto db = store::get_db();
  EXPECT_EQ(db.execAndGet("SELECT tally_host FROM companies").getString(), "127.0.0.1");
  EXPECT_EQ(db.execAndGet("SELECT contact_person FROM ledger_masters").getString(), "");
  EXPECT_EQ(db.execAndGet("SELECT status FROM downloads").getString(), "ok");
}

TEST_F(Store, CompaniesListOnlyActiveOnesByName) {
  auto db = store::get_db();
  // 'Gone' is inactive, so the list skips it, while the lookups by name and by id still find it.
  db.exec("INSERT INTO companies (name, is_active) VALUES ('Zeta', 1), ('Alpha', 1), ('Gone', 0)");
  auto companies = store::get_companies();
  ASSERT_EQ(companies.size(), 2u);
  EXPECT_EQ(companies[0]["name"], "Alpha");
  EXPECT_EQ(companies[1]["name"], "Zeta");
  json gone = store::get_company_by_name("Gone");
  ASSERT_FALSE(gone.is_null());
  EXPECT_EQ(store::get_company_by_id(gone["id"].get<int64_t>())["name"], "Gone");
  // An unknown id gives JSON null rather than throwing.
  EXPECT_TRUE(store::get_company_by_id(999).is_null());
}

TEST_F(Store, LastSyncTimeCountsWholeMinutes) {
  EXPECT_TRUE(store::get_last_sync_time().is_null());
  auto start = parse_local_iso("2025-06-01T10:00:00").value();
  // Frozen 90 seconds after the logged sync. minutes_ago counts whole minutes, so 90 s gives 1.
  clock::freeze(start + std::chrono::seconds(90));
  auto db = store::get_db();
  store::execute(db, "INSERT INTO sync_log (company_id, synced_at) VALUES (1, ?)", local_iso(start));
  json last = store::get_last_sync_time();
  EXPECT_EQ(last["synced_at"], "2025-06-01T10:00:00");
  EXPECT_EQ(last["minutes_ago"], 1);
  // This row becomes the one reported. Its synced_at is not local ISO text, so minutes_ago is -1
  // instead of an error.
  store::execute(db, "INSERT INTO sync_log (company_id, synced_at) VALUES (1, 'yesterday-ish')");
  EXPECT_EQ(store::get_last_sync_time()["minutes_ago"], -1);
}

TEST_F(Store, CredentialsAreReplacedInPlace) {
  store::save_tally_credentials("A & B Traders", "owner", "scrambled-1");
  json first = store::get_tally_credentials("A & B Traders");
  store::save_tally_credentials("A & B Traders", "clerk", "scrambled-2");
  json second = store::get_tally_credentials("A & B Traders");
  // A second save for the same company updates the existing row and keeps its id rather than
  // adding a row.
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["tally_username"], "clerk");
  EXPECT_EQ(second["encrypted_password"], "scrambled-2");
}

TEST_F(Store, LedgerMastersReplaceIsAllOrNothing) {
  // The second master has only a name, so its other columns take defaults, such as credit_limit
  // 0.0.
  store::save_ledger_masters(7, {json{{"name", "Ramesh & Sons"}, {"gstin", "27ABCDE1234F1Z5"}, {"credit_limit", 5000.0}},
                                 json{{"name", "Cash"}}});
  auto db = store::get_db();
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM ledger_masters WHERE company_id = 7").getInt(), 2);
  EXPECT_EQ(db.execAndGet("SELECT credit_limit FROM ledger_masters WHERE ledger_name = 'Cash'").getDouble(), 0.0);
  // A duplicate name makes the insert fail: the earlier rows must survive.
  EXPECT_THROW(store::save_ledger_masters(7, {json{{"name", "X"}}, json{{"name", "X"}}}), SQLite::Exception);
  // Still 2: the failed save left the earlier rows whole, although a successful save would have
  // replaced them.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM ledger_masters WHERE company_id = 7").getInt(), 2);
}

// Connections are reused, so nothing one caller leaves on its connection may
// reach the next: an unfinished transaction, another store file, a file made
// again under the same name.
TEST_F(Store, AReusedConnectionCarriesNothingOver) {
  {
    auto db = store::get_db();
    db.exec("BEGIN");
    db.exec("INSERT INTO companies (name) VALUES ('Left Open')");
  }  // dropped inside its transaction: rolled back and closed, never reused
  {
    auto db = store::get_db();
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM companies WHERE name = 'Left Open'").getInt(), 0);
    // Not inside someone else's transaction: a BEGIN of its own works and commits.
    db.exec("BEGIN");
    db.exec("INSERT INTO companies (name) VALUES ('Committed')");
    db.exec("COMMIT");
  }
  EXPECT_EQ(store::get_db().execAndGet("SELECT COUNT(*) FROM companies WHERE name = 'Committed'").getInt(), 1);

  // Another store file: the idle connection to the first is not handed out.
  const std::string first = db_path();
  const std::string second = (dir_ / "other.db").string();
  Config c = config();
  c.DB_PATH = second;
  set_config(c);
  store::init_db();
  // 0, not the 1 row 'Committed' of the first file, shows that the handle is on other.db.
  EXPECT_EQ(store::get_db().execAndGet("SELECT COUNT(*) FROM companies").getInt(), 0);

  // The first file removed and made again: the new one is read.
  c.DB_PATH = first;
  set_config(c);
  EXPECT_EQ(store::get_db().execAndGet("SELECT COUNT(*) FROM companies").getInt(), 1);
  // Idle connections are closed first because an open handle keeps the old file in use, and on
  // Windows it would block the removal.
  store::close_idle_connections();
  // The -wal and -shm side files are removed too, so nothing of the old database is left on disk.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(first + suffix);
  store::init_db();
  // init_db makes a new, empty file under the same name. Reading 0 shows get_db did not hand back
  // a handle to the deleted file.
  EXPECT_EQ(store::get_db().execAndGet("SELECT COUNT(*) FROM companies").getInt(), 0);
}

// A connection moved into a plain SQLite::Database keeps working and closes on
// its own; many connections let go at once are all usable afterwards.
TEST_F(Store, ConnectionsOutsideThePoolAndManyAtOnceWork) {
  // The pooled connection is moved into a plain SQLite::Database, which owns it from then on; the
  // insert shows it still works.
  SQLite::Database plain = store::get_db();
  plain.exec("INSERT INTO companies (name) VALUES ('Plain')");
  std::vector<store::Connection> held;
  // Twenty handles are held at the same time, and each one sees the single 'Plain' row.
  for (int i = 0; i < 20; ++i) held.push_back(store::get_db());
  for (auto& db : held) EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM companies").getInt(), 1);
  // All twenty are released together; every get_db after that must still give a working
  // connection.
  held.clear();
  for (int i = 0; i < 20; ++i) {
    auto db = store::get_db();
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM companies").getInt(), 1);
  }
}

TEST(LocalTime, IsoTextRoundTripsAndLeavesOutAZeroFraction) {
  // The .250000 fraction keeps its six digits on the way back, while a whole-second time is
  // printed with no fraction.
  auto instant = parse_local_iso("2025-03-31T23:59:59.250000").value();
  EXPECT_EQ(local_iso(instant), "2025-03-31T23:59:59.250000");
  EXPECT_EQ(local_iso(parse_local_iso("2025-04-01T00:00:00").value()), "2025-04-01T00:00:00");
  // 30 February is rejected rather than rolled over into March.
  EXPECT_FALSE(parse_local_iso("2025-02-30T00:00:00"));
  EXPECT_FALSE(parse_local_iso("not a time"));
  EXPECT_FALSE(parse_local_iso("2999-01-01T00:00:00"));  // past the clock's range
  // 2024 is a leap year, so 29 Feb parses and the next day is 1 Mar. 2023 has no 29 Feb.
  EXPECT_EQ(Date::parse("2024-02-29")->add_days(1).iso(), "2024-03-01");
  EXPECT_FALSE(Date::parse("2023-02-29"));
  EXPECT_EQ(Date::parse("2025-04-01")->tally(), "1-Apr-2025");
  // A date in March 2026 belongs to the financial year numbered 2025.
  EXPECT_EQ(Date::parse("2026-03-31")->financial_year_start(), 2025);
}

}  // namespace
}  // namespace tarvelo
