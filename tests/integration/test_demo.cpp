// The demo entry over real HTTP: one visit seeds the sample company, signs the
// visitor in with a demo session and lands on that company's dashboard.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/local_time.hpp"
#include "harness.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::itest {
namespace {

std::string header(const httplib::Result& r, const std::string& name) {
  return r ? r->get_header_value(name.c_str()) : "";
}

TEST(DemoEntry, VisitSeedsSignsInAndLandsOnTheSampleDashboard) {
  Server server;
  auto first = server.get("/demo");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);

  int64_t company_id = [&] {
    auto db = store::open_db(server.db_path());
    return store::query_one(db, "SELECT id FROM companies WHERE name = 'Zarada Zirirov Co.'")["id"].get<int64_t>();
  }();
  EXPECT_EQ(header(first, "Location"), "/dashboard?company_id=" + std::to_string(company_id));

  std::string cookie = header(first, "Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  EXPECT_NE(cookie.find("Max-Age=14400"), std::string::npos);
  std::string token = session_cookie_of(first);
  ASSERT_EQ(token.size(), 5u + 32u);
  EXPECT_EQ(token.substr(0, 5), "demo-");
  EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  // The session belongs to the demo user, who sees the sample company only,
  // and every page knows it is a demo.
  EXPECT_EQ(server.get("/api/companies-count", token)->body, R"({"count":1})");
  auto root = server.get("/", token);
  ASSERT_TRUE(root);
  EXPECT_EQ(header(root, "Location"), "/dashboard?company_id=" + std::to_string(company_id));
  auto page = server.get("/onboarding", token);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("demo-banner"), std::string::npos);
  EXPECT_NE(page->body.find("Demo User"), std::string::npos);

  // A second visit reuses the company and the user and adds a session.
  auto second = server.get("/demo");
  ASSERT_TRUE(second);
  EXPECT_EQ(header(second, "Location"), header(first, "Location"));
  std::string other = session_cookie_of(second);
  EXPECT_NE(other, token);

  auto db = store::open_db(server.db_path());
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM companies")["n"], 1);
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM users WHERE username = 'demo'")["n"], 1);
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM ledgers")["n"], 68);
  auto sessions = store::query(db, "SELECT token, created_at, expires_at FROM sessions WHERE token LIKE 'demo-%'");
  ASSERT_EQ(sessions.size(), 2u);
  for (const auto& s : sessions) {
    auto created = parse_local_iso(s["created_at"].get<std::string>());
    auto expires = parse_local_iso(s["expires_at"].get<std::string>());
    ASSERT_TRUE(created && expires);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*expires - *created).count(), 4 * 3600);
  }

  // The demo account is reached through /demo only: the sign-in form refuses
  // it even with the configured demo password.
  EXPECT_TRUE(server.login("demo", "kwat804").empty());
}

// The server killed at several moments of the first visit, seeding or not:
// the store is sound, the sample books are there wholly or not at all, and
// the monthly totals are those of the lines.
TEST(DemoEntry, ServerKilledDuringTheFirstVisitLeavesASoundStore) {
  for (int delay_ms : {0, 5, 15, 40}) {
    SCOPED_TRACE(delay_ms);
    Server server;
    std::thread visit([&] { server.get("/demo"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    server.kill_now();
    visit.join();
    auto db = store::open_db(server.db_path());
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    const int64_t companies = db.execAndGet("SELECT COUNT(*) FROM companies").getInt64();
    const int64_t lines = db.execAndGet("SELECT COUNT(*) FROM voucher_ledger_entries").getInt64();
    EXPECT_EQ(companies == 0, lines == 0) << companies << " companies, " << lines << " lines";
    EXPECT_EQ(store::ledger_month_totals_differing_from_lines(db), 0);
  }
}

}  // namespace
}  // namespace tarvelo::itest
