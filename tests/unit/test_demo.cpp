/*
 * Tests the sample company: seed_demo_data writes one company with its groups, ledgers, stock
 * items, sync log row and generated voucher lines, and later calls find that company and return
 * its id without writing again. _generate_voucher_entries builds the voucher lines from a company
 * id and a financial-year start year, and the same inputs always give the same lines.
 * create_demo_user adds or reuses the "demo" login and links it to the sample company, and
 * cleanup_demo_data removes the sample rows, that user and its sessions but leaves other companies
 * alone. The Demo fixture freezes the clock, so stored times and the current financial year are
 * fixed.
 */
#include <cmath>
#include <map>
#include <set>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/auth.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "demo/demo_data.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"
#include "test_support.hpp"

namespace tarvelo {
namespace {

using json = store::json;

// Runs a query that must name its single count column "n" and returns it as a 64-bit integer;
// every caller's SQL uses "AS n" for this reason.
int64_t count(const std::string& sql) {
  auto db = store::get_db();
  return store::query_one(db, sql)["n"].get<int64_t>();
}

// The frozen moment, 10 Feb 2025 10:30, falls in the financial year 1 Apr 2024 to 31 Mar 2025, and
// it is the exact text expected in last_synced_at and synced_at below.
class Demo : public testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The clock is frozen before any seeding happens, so every timestamp the seeder writes comes
    // from this reading and the string comparisons hold exactly.
    clock::freeze(parse_local_iso("2025-02-10T10:30:00").value());
  }
};

// 25 groups, 68 ledgers, 12 stock items and one sync log row are what a single seeding writes, so
// equal counts after the second call show that nothing was written twice.
TEST_F(Demo, SeedingTwiceWritesOnceAndReturnsTheSameCompany) {
  int64_t first = demo::seed_demo_data();
  // This is the generator's output for the new company id and 2024, the start year of the frozen
  // date's financial year; the stored voucher count must match its length.
  auto lines = demo::_generate_voucher_entries(first, 2024);
  int64_t second = demo::seed_demo_data();
  EXPECT_EQ(first, second);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM groups_tally"), 25);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ledgers"), 68);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_items"), 12);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_log"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM voucher_ledger_entries"), static_cast<int64_t>(lines.size()));

  // An inactive sample company (a sync found real Tally companies) is reused
  // as it is: not reactivated, nothing added.
  auto db = store::get_db();
  // This puts the sample company in the state it has after a sync found real companies; seeding
  // must still find it by its row, not by its active flag.
  store::execute(db, "UPDATE companies SET is_active = 0");
  EXPECT_EQ(demo::seed_demo_data(), first);
  EXPECT_EQ(store::query_one(db, "SELECT is_active FROM companies")["is_active"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ledgers"), 68);
}

TEST_F(Demo, SeededRowsCarryTheFixedFigures) {
  int64_t id = demo::seed_demo_data();
  auto db = store::get_db();
  json company = store::query_one(db, "SELECT * FROM companies WHERE id = ?", id);
  EXPECT_EQ(company["name"], "Zarada Zirirov Co.");
  EXPECT_EQ(company["tally_port"], 0);
  EXPECT_EQ(company["is_active"], 1);
  EXPECT_EQ(company["last_synced_at"], "2025-02-10T10:30:00");

  // The figures are in the stored sign. For each listed ledger prev_year is 0.82 of closing, for
  // example 15,200,000 × 0.82 = 12,464,000 and −520,000 × 0.82 = −426,400.
  struct LedgerCase {
    const char* name;
    const char* group;
    double closing, prev_year, opening;
  };
  for (const LedgerCase& c : {
           LedgerCase{"Domestic Sales", "Sales Accounts", 15200000, 12464000, 0},
           LedgerCase{"Mehta Enterprises", "Sundry Debtors", -520000, -426400, -380000},
           LedgerCase{"ICICI Bank - OD A/c", "Bank Accounts", -50000, -41000, 120000},
           LedgerCase{"Director's Loan", "Unsecured Loans", 500000, 410000, 500000},
           LedgerCase{"FD - HDFC Bank", "Investments", -150000, -123000, -150000},
       }) {
    SCOPED_TRACE(c.name);
    json row = store::query_one(db, "SELECT * FROM ledgers WHERE company_id = ? AND name = ?", id, c.name);
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["parent"], c.group);
    // For these ledgers the parent is also the primary group, so one expected value checks both
    // columns.
    EXPECT_EQ(row["primary_group"], c.group);
    EXPECT_DOUBLE_EQ(row["closing_balance"].get<double>(), c.closing);
    EXPECT_DOUBLE_EQ(row["prev_year_balance"].get<double>(), c.prev_year);
    EXPECT_DOUBLE_EQ(row["opening_balance"].get<double>(), c.opening);
    // Seeded ledgers carry no quarter balances; both quarter columns are zero.
    EXPECT_EQ(row["this_quarter_balance"], 0.0);
    EXPECT_EQ(row["prev_quarter_balance"], 0.0);
    EXPECT_EQ(row["synced_at"], "2025-02-10T10:30:00");
  }
  // Ledgers keep the listed order (first and last by insertion).
  auto ordered = store::query(db, "SELECT name FROM ledgers WHERE company_id = ? ORDER BY id", id);
  EXPECT_EQ(ordered.front()["name"], "Domestic Sales");
  EXPECT_EQ(ordered.back()["name"], "FD - HDFC Bank");

  struct GroupCase {
    const char* name;
    // The parent is held as json so that nullptr can express a top-level group whose parent column
    // is NULL. The 0.82 ratio holds here as well, for example 850,000 → 697,000.
    json parent;
    double closing, prev_year;
  };
  for (const GroupCase& c : {
           GroupCase{"Capital Account", nullptr, 850000, 697000},
           GroupCase{"Reserves & Surplus", "Capital Account", 1250000, 1025000},
           GroupCase{"Current Liabilities", nullptr, 0, 0},
           GroupCase{"Sundry Debtors", "Current Assets", -2340000, -1918800},
           GroupCase{"Purchase Accounts", nullptr, -12800000, -10496000},
       }) {
    SCOPED_TRACE(c.name);
    json row = store::query_one(db, "SELECT * FROM groups_tally WHERE company_id = ? AND name = ?", id, c.name);
    ASSERT_FALSE(row.is_null());
    EXPECT_EQ(row["parent"], c.parent);
    EXPECT_DOUBLE_EQ(row["closing_balance"].get<double>(), c.closing);
    EXPECT_DOUBLE_EQ(row["prev_year_balance"].get<double>(), c.prev_year);
  }

  // Stock items are keyed by company name and item name, not by company id.
  json item = store::query_one(db, "SELECT * FROM stock_items WHERE company_name = ? AND name = ?",
                               "Zarada Zirirov Co.", "Plywood 18mm BWR");
  ASSERT_FALSE(item.is_null());
  EXPECT_EQ(item["parent"], "Wood Products");
  // The category is stored as an empty string, not NULL.
  EXPECT_EQ(item["category"], "");
  EXPECT_EQ(item["base_units"], "Sqft");
  EXPECT_EQ(item["opening_value"], 52500.0);
  EXPECT_EQ(item["closing_qty"], 100.0);
  EXPECT_EQ(item["gst_rate"], 18.0);
  EXPECT_EQ(item["hsn_code"], "4412");

  json log = store::query_one(db, "SELECT * FROM sync_log WHERE company_id = ?", id);
  EXPECT_EQ(log["ledger_count"], 68);
  EXPECT_EQ(log["group_count"], 25);
  EXPECT_EQ(log["duration_seconds"], 2.3);
  EXPECT_EQ(log["status"], "success");

  // The stored vouchers are the current financial year's (1 Apr 2024 to
  // 31 Mar 2025 on 10 Feb 2025) and carry no sync time.
  json span = store::query_one(
      db, "SELECT MIN(date) AS lo, MAX(date) AS hi, COUNT(synced_at) AS synced FROM voucher_ledger_entries");
  // ISO dates sort as text in date order, so string comparisons bound the span to the current
  // financial year.
  EXPECT_GE(span["lo"].get<std::string>(), "2024-04-01");
  EXPECT_LE(span["hi"].get<std::string>(), "2025-03-31");
  // COUNT(synced_at) counts only non-NULL values, so 0 means no stored voucher line has a sync
  // time.
  EXPECT_EQ(span["synced"], 0);
}

// An item that already has the sample company's name and an item name from the seed is neither
// overwritten nor duplicated: the total stays 12 and its closing_value stays 1.
TEST_F(Demo, StockItemOfTheSameNameIsKept) {
  auto db = store::get_db();
  store::execute(db, "INSERT INTO stock_items (company_name, name, closing_value) VALUES (?, ?, 1)",
                 "Zarada Zirirov Co.", "GI Pipe 1 inch");
  demo::seed_demo_data();
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_items"), 12);
  EXPECT_EQ(store::query_one(db, "SELECT closing_value FROM stock_items WHERE name = 'GI Pipe 1 inch'")["closing_value"],
            1.0);
}

// No store is needed here: the generator depends only on its arguments, and company id 7 acts as
// its seed.
TEST(DemoVouchers, SameSeedSameBooks) {
  auto a = demo::_generate_voucher_entries(7, 2025);
  auto b = demo::_generate_voucher_entries(7, 2025);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].date, b[i].date);
    EXPECT_EQ(a[i].ledger_name, b[i].ledger_name);
    EXPECT_EQ(a[i].amount, b[i].amount);
    EXPECT_EQ(a[i].voucher_number, b[i].voucher_number);
  }
  // Another year moves the dates only: same draws, same figures.
  auto c = demo::_generate_voucher_entries(7, 2024);
  ASSERT_EQ(a.size(), c.size());
  EXPECT_EQ(a[0].amount, c[0].amount);
  // substr(4) drops the four-digit year, so only "-MM-DD" is compared; the same draws land on the
  // same month and day in another year.
  EXPECT_EQ(a[0].date.substr(4), c[0].date.substr(4));
}

// The sample books are part of what visitors (and screenshots, and the report
// tests) see: a change to the generator or to the order of draws shows here.
TEST(DemoVouchers, SeededBooksStayTheSameAcrossVersions) {
  // A pinned snapshot for company 1 and 2024. 1388 lines make 694 two-line vouchers, and the last
  // pair (indexes 1386 and 1387) carries number 0694 because one counter runs across every voucher
  // type.
  auto lines = demo::_generate_voucher_entries(1, 2024);
  ASSERT_EQ(lines.size(), 1388u);
  struct Expected {
    size_t index;
    const char* date;
    const char* ledger;
    double amount;
    const char* number;
  };
  for (const Expected& e : {
           Expected{0, "2024-04-26", "Domestic Sales", 91934.17, "SL/0001"},
           Expected{1, "2024-04-26", "Arora Industries", -91934.17, "SL/0001"},
           Expected{3, "2024-04-15", "Jain Hardware", -39897.93, "SL/0002"},
           Expected{1386, "2025-03-23", "Discount Received", 14844.85, "RC/0694"},
           Expected{1387, "2025-03-23", "ICICI Bank - OD A/c", -14844.85, "RC/0694"},
       }) {
    SCOPED_TRACE(e.index);
    EXPECT_EQ(lines[e.index].date, e.date);
    EXPECT_EQ(lines[e.index].ledger_name, e.ledger);
    EXPECT_DOUBLE_EQ(lines[e.index].amount, e.amount);
    EXPECT_EQ(lines[e.index].voucher_number, e.number);
  }
}

// Every voucher is two lines that cancel, share date, type and number, and
// follow the sign convention of its kind.
TEST(DemoVouchers, VouchersBalanceAndFollowTheSignConvention) {
  const std::set<std::string> sales = {"Domestic Sales", "Export Sales", "Service Charges"};
  const std::set<std::string> purchases = {"Raw Material Purchase", "Packing Material Purchase",
                                           "Trading Goods Purchase"};
  const std::set<std::string> banks = {"HDFC Bank - Current A/c", "SBI - Savings A/c", "ICICI Bank - OD A/c"};
  const std::set<std::string> debtors = {"Mehta Enterprises",   "Patel & Sons",    "Arora Industries",
                                         "Verma Traders",       "Bhagat Textiles", "Kapoor Distributors",
                                         "Saxena Brothers",     "Jain Hardware"};
  auto lines = demo::_generate_voucher_entries(3, 2024);
  // Lines come in pairs, one pair per voucher, so the loop reads them two at a time.
  ASSERT_EQ(lines.size() % 2, 0u);
  ASSERT_GT(lines.size(), 600u);
  // The four digits after the three-character prefix rise by one per voucher whatever its type:
  // the first pair is 0001, the next 0002, and so on.
  int expected_counter = 1;
  std::map<std::string, int> by_type;
  for (size_t i = 0; i < lines.size(); i += 2) {
    const auto& first = lines[i];
    const auto& second = lines[i + 1];
    SCOPED_TRACE(first.voucher_number);
    EXPECT_EQ(first.company_id, 3);
    EXPECT_EQ(first.date, second.date);
    EXPECT_EQ(first.voucher_type, second.voucher_type);
    EXPECT_EQ(first.voucher_number, second.voucher_number);
    EXPECT_EQ(first.amount, -second.amount);
    // Rounding to cents leaves the amount unchanged, so no amount has more than two decimals.
    EXPECT_EQ(std::round(first.amount * 100) / 100, first.amount);
    EXPECT_NE(first.amount, 0.0);
    EXPECT_EQ(first.voucher_number.substr(3), fmt::format("{:04d}", expected_counter++));
    auto date = Date::parse(first.date);
    ASSERT_TRUE(date.has_value());
    // Each date lies in the financial year that starts in 2024, so its February is February 2025.
    EXPECT_EQ(date->financial_year_start(), 2024);
    if (date->month == 2) {
      EXPECT_LE(date->day, 28);
    }
    for (const auto& line : {first, second}) {
      // The generator never uses these two ledgers, even though other parts of the seed may create
      // them.
      EXPECT_NE(line.ledger_name, "Cash");
      EXPECT_NE(line.ledger_name, "Job Work Income");
    }
    ++by_type[first.voucher_type];
    const std::string prefix = first.voucher_number.substr(0, 3);
    if (first.voucher_type == "Sales") {
      EXPECT_EQ(prefix, "SL/");
      EXPECT_TRUE(sales.count(first.ledger_name));
      EXPECT_TRUE(debtors.count(second.ledger_name));
      EXPECT_GT(first.amount, 0);  // sales credited, debtor debited
    } else if (first.voucher_type == "Purchase") {
      EXPECT_EQ(prefix, "PR/");
      EXPECT_TRUE(purchases.count(first.ledger_name));
      EXPECT_LT(first.amount, 0);  // purchase debited, creditor credited
    } else if (first.voucher_type == "Receipt") {
      EXPECT_EQ(prefix, "RC/");
      EXPECT_TRUE(banks.count(second.ledger_name));
      EXPECT_GT(first.amount, 0);  // debtor or income credited, bank debited
      // Receipts from debtors are drawn between 15,000 and 120,000, and every other receipt
      // between 2,000 and 15,000.
      if (debtors.count(first.ledger_name)) {
        EXPECT_GE(first.amount, 15000);
        EXPECT_LE(first.amount, 120000);
      } else {
        EXPECT_GE(first.amount, 2000);
        EXPECT_LE(first.amount, 15000);
      }
    } else {
      ASSERT_EQ(first.voucher_type, "Payment");
      EXPECT_EQ(prefix, "PM/");
      EXPECT_TRUE(banks.count(second.ledger_name));
      EXPECT_LT(first.amount, 0);  // expense or creditor debited, bank credited
    }
  }
  // Every voucher falls into one of the four branches above, and all four types occur.
  EXPECT_EQ(by_type.size(), 4u);
}

// Counts per month follow the drawn ranges and the season factor.
TEST(DemoVouchers, MonthlyCountsFollowTheSeason) {
  auto lines = demo::_generate_voucher_entries(1, 2024);
  std::map<int, std::map<std::string, int>> vouchers;  // month -> type -> count
  for (size_t i = 0; i < lines.size(); i += 2) {
    ++vouchers[Date::parse(lines[i].date)->month][lines[i].voucher_type];
  }
  ASSERT_EQ(vouchers.size(), 12u);
  for (auto& [month, types] : vouchers) {
    SCOPED_TRACE(month);
    // Oct–Dec 1.25, Jan–Mar 0.9, Jul–Sep 1.05, Apr–Jun 1.0. The bounds are truncated, for example
    // October sales must lie between int(18.75) = 18 and int(31.25) = 31.
    double factor = month >= 10 ? 1.25 : month <= 3 ? 0.9 : month >= 7 ? 1.05 : 1.0;
    EXPECT_GE(types["Sales"], static_cast<int>(15 * factor));
    EXPECT_LE(types["Sales"], static_cast<int>(25 * factor));
    EXPECT_GE(types["Purchase"], static_cast<int>(10 * factor));
    EXPECT_LE(types["Purchase"], static_cast<int>(18 * factor));
    // Payments: 5-8 indirect, 3-5 direct, 2-4 to creditors. Receipts: 5-10 and 1-2.
    EXPECT_GE(types["Payment"], 10);
    EXPECT_LE(types["Payment"], 17);
    EXPECT_GE(types["Receipt"], 6);
    EXPECT_LE(types["Receipt"], 12);
  }
}

// A company created before seeding has a different id from the sample company, so the visible list
// proves the demo user is linked to the sample company only.
TEST_F(Demo, DemoUserSeesTheSampleCompanyOnly) {
  int64_t other = [] {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO companies (name) VALUES ('Real Client Ltd')");
    return db.getLastInsertRowid();
  }();
  int64_t company = demo::seed_demo_data();
  int64_t user_id = demo::create_demo_user(company);
  // A second call returns the same user, and the total of one user_companies row shows that the
  // link was not added twice.
  EXPECT_EQ(demo::create_demo_user(company), user_id);

  json user = auth::authenticate_user("demo", "kwat804");
  ASSERT_FALSE(user.is_null());
  EXPECT_EQ(user["id"], user_id);
  EXPECT_EQ(user["role"], "client");
  EXPECT_EQ(user["display_name"], "Demo User");
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM user_companies"), 1);
  auto visible = auth::get_filtered_companies(user);
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0]["id"], company);
  EXPECT_NE(visible[0]["id"], other);
}

// A user already named "demo" is reused as it is; its own password keeps working.
TEST_F(Demo, ExistingDemoUserIsReused) {
  int64_t existing = auth::create_user("demo", "another-password");
  int64_t company = demo::seed_demo_data();
  EXPECT_EQ(demo::create_demo_user(company), existing);
  EXPECT_FALSE(auth::authenticate_user("demo", "another-password").is_null());
}

TEST_F(Demo, CleanupRemovesTheSampleCompanyAndNothingElse) {
  // A real client company with its own books, user and session.
  int64_t real = [] {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO companies (name) VALUES ('Real Client Ltd')");
    int64_t id = db.getLastInsertRowid();
    store::execute(db, "INSERT INTO ledgers (company_id, name) VALUES (?, 'Cash')", id);
    store::execute(db, "INSERT INTO groups_tally (company_id, name) VALUES (?, 'Current Assets')", id);
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount) "
                   "VALUES (?, '2024-05-01', 'Cash', -10)",
                   id);
    // Month totals are rebuilt for the real company, so it has derived rows that cleanup must
    // leave in place.
    store::rebuild_ledger_month_totals(db, id);
    store::execute(db, "INSERT INTO sync_log (company_id, synced_at) VALUES (?, '2025-01-01T00:00:00')", id);
    store::execute(db, "INSERT INTO stock_items (company_name, name) VALUES ('Real Client Ltd', 'Bolt')");
    return id;
  }();
  int64_t client = auth::create_user("meera", "secret1");
  auth::set_user_companies(client, {real});
  std::string client_token = auth::create_session(client);

  int64_t company = demo::seed_demo_data();
  int64_t demo_user = demo::create_demo_user(company);
  // These two tokens start with "demo-"; together with the session from create_session, all three
  // belong to the demo user and must go.
  auth::insert_session("demo-abc", demo_user, 4);
  auth::insert_session("demo-def", demo_user, 4);
  std::string demo_login = auth::create_session(demo_user);  // signed in at /login with the password
  // The client is linked to the sample company as well, so cleanup has to drop that link while
  // keeping the link to the real company.
  auth::set_user_companies(client, {real, company});

  demo::cleanup_demo_data();

  for (const char* table : {"ledgers", "groups_tally", "voucher_ledger_entries", "sync_log"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) AS n FROM {} WHERE company_id = {}", table, company)), 0);
    // The real company keeps exactly the one row it was given in each table.
    EXPECT_EQ(count(fmt::format("SELECT COUNT(*) AS n FROM {} WHERE company_id = {}", table, real)), 1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM companies"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_items"), 1);
  EXPECT_EQ(auth::get_user_company_ids(client), std::vector<int64_t>{real});
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM users WHERE username = 'demo'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sessions"), 1);
  EXPECT_FALSE(auth::get_session_user(client_token).is_null());
  EXPECT_TRUE(auth::get_session_user(demo_login).is_null());

  // Seeding again after a clean-up starts from scratch.
  int64_t again = demo::seed_demo_data();
  EXPECT_NE(again, company);
  // Seeding again makes a new company with a new id; 69 ledgers are the 68 seeded again plus the
  // real company's "Cash".
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM ledgers"), 69);
}

// Demo login cleanup does not depend on the sample company existing.
TEST_F(Demo, CleanupWithoutSampleCompanyStillRemovesDemoUserAndSessions) {
  int64_t demo_user = auth::create_user("demo", "kwat804");
  int64_t admin = auth::create_user("admin", "secret1", "", "admin");
  // This token starts with "demo-" but belongs to the admin; the count of two left afterwards
  // shows it is removed while the admin's other session stays.
  auth::insert_session("demo-stray", admin, 4);
  std::string admin_token = auth::create_session(admin);
  // This token contains "demo-" without starting with it and belongs to another user id, so it
  // survives; only the token prefix or the demo user marks a session for removal.
  auth::insert_session("not-demo-", demo_user + 100, 4);

  demo::cleanup_demo_data();

  EXPECT_TRUE(auth::get_user_by_id(demo_user).is_null());
  EXPECT_FALSE(auth::get_user_by_id(admin).is_null());
  EXPECT_FALSE(auth::get_session_user(admin_token).is_null());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sessions"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sessions WHERE token = 'not-demo-'"), 1);
}

}  // namespace
}  // namespace tarvelo
