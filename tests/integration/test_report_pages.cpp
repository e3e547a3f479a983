// The dashboard, trends endpoint, profit and loss, balance sheet and
// outstanding pages over real HTTP, on the demo company (whose group and
// ledger balances are fixed figures) and on an empty store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "common/local_time.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// One server with the demo company is shared by all tests in the suite. The session comes from the
// demo visit, not from a login.
class ReportPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No auto-sync: its first pass rewrites the sync warnings this suite plants.
    server_ = new Server(std::map<std::string, std::string>{{"DISABLE_AUTO_SYNC", "1"}});
    // Visiting "/demo" answers with a session cookie and gives the store a company. The next query
    // assumes it is the only one.
    auto visit = server_->get("/demo");
    ASSERT_TRUE(visit);
    token_ = session_cookie_of(visit);
    auto db = store::open_db(server_->db_path());
    company_id_ = store::query_one(db, "SELECT id FROM companies")["id"].get<int64_t>();
    // A warning for another company whose text holds "&", "<", ">" and a backslash. The dashboard
    // case expects it shown escaped as "&amp;" and "&lt;...&gt;".
    store::execute(db,
                   "INSERT INTO sync_warnings (company_name, tally_instance, message) VALUES "
                   "('Other & Sons', 'Tally at D:\\Tally', 'HTTP server is off <enable it>')");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Adds the company id with "?" or "&" depending on whether the path already has a query:
  // "/reports/pl?from_date=X" becomes "/reports/pl?from_date=X&company_id=N".
  httplib::Result page(const std::string& path) {
    return server_->get(path + (path.find('?') == std::string::npos ? "?" : "&") +
                            "company_id=" + std::to_string(company_id_),
                        token_);
  }

  // Inline statics shared by every test; TearDownTestSuite deletes the server and nulls the
  // pointer.
  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_id_ = 0;
};

TEST_F(ReportPages, EveryPageShowsItsFigures) {
  struct Case {
    std::string path;
    std::vector<std::string> shows;
  };
  // Dates are built from the current financial year's start because the demo's entries fall in
  // that year.
  const int year = today().financial_year_start();
  const std::string y = std::to_string(year), prev = std::to_string(year - 1);
  // The P&L period case expects the same months of the previous year beside the chosen ones. A
  // manual closing stock of 125000 is shown as "1,25,000.00" and echoed back in its input.
  const std::vector<Case> cases = {
      // Snapshot path: the demo's fixed group and ledger balances.
      {"/dashboard",
       {"period-form", "data-headline", "1,88,20,000.00", "23,40,000.00", "18,70,000.00", "14,50,000.00",
        "Mehta Enterprises", "5,20,000.00", "data-chart=\"trends\"", "data-chart=\"expense-breakdown\"",
        "data-chart=\"debtor-sizes\"", "class=\"insight ", "HTTP server is off &lt;enable it&gt;",
        "Other &amp; Sons"}},
      {"/reports/pl",
       {"period-form", "data-table=\"trading\"", "1,85,00,000.00", "54,31,000.00", "24,06,000.00",
        "Raw Material Purchase"}},
      {"/reports/bs",
       {"period-form", "data-line=\"Capital Account\"", "8,50,000.00 <span class=\"side\">Cr</span>",
        "32,00,000.00 <span class=\"side\">Dr</span>", "Profit &amp; Loss A/c (Current Period)"}},
      {"/reports/outstanding", {"period-form", "Receivables (debtors)", "Payables (creditors)", "Over 90"}},
      // Period path, inside the demo's year (the financial year of today).
      {"/dashboard?from_date=" + y + "-04-01&to_date=" + y + "-09-30",
       {"1 Apr - 30 Sep " + y, "data-stock-note", "(net flow)"}},
      {"/reports/pl?from_date=" + y + "-04-01&to_date=" + y + "-06-30",
       {"Apr\u2013Jun " + y, "Apr\u2013Jun " + prev, "data-manual-stock", "data-stock-source=\"none\""}},
      {"/reports/pl?from_date=" + y + "-04-01&to_date=" + y + "-06-30&manual_close=125000",
       {"data-stock-source=\"manual\"", "1,25,000.00", "value=\"125000\""}},
      {"/reports/bs?to_date=" + y + "-09-30", {"As on 30 Sep " + y}},
      {"/reports/outstanding?to_date=" + y + "-09-30", {"Lines up to 30 Sep " + y}},
  };
  // Besides its own texts, every page must show neither the aging fallback nor the empty-state
  // marker, since the demo has books.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = page(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    for (const std::string& text : c.shows) EXPECT_NE(r->body.find(text), std::string::npos) << text;
    EXPECT_EQ(r->body.find("data-aging-fallback"), std::string::npos);
    EXPECT_EQ(r->body.find("data-empty-state"), std::string::npos);
  }
}

// A financial year the store holds no books for says so instead of showing
// figures made of nothing.
TEST_F(ReportPages, AYearNeverSyncedHasNoBooks) {
  // Dashboard, P&L and balance sheet for a year the demo never covers. Each answers 200 with the
  // no-books notice and none of its figure markers.
  for (const std::string path : {"/dashboard?from_date=2015-04-01&to_date=2016-03-31",
                                 "/reports/pl?from_date=2015-04-01&to_date=2016-03-31",
                                 "/reports/bs?from_date=2015-04-01&to_date=2016-03-31"}) {
    SCOPED_TRACE(path);
    auto r = page(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->body.find("data-no-books"), std::string::npos);
    EXPECT_NE(r->body.find("No books for FY 2015-16"), std::string::npos);
    EXPECT_EQ(r->body.find("data-headline"), std::string::npos);
    EXPECT_EQ(r->body.find("data-table=\"trading\""), std::string::npos);
    EXPECT_EQ(r->body.find("data-line=\"Capital Account\""), std::string::npos);
  }
}

// Bad dates name the value or the parameter. A non-numeric manual opening stock is 422, not 400. A
// reversed period is 400 on every listed page.
TEST_F(ReportPages, MalformedPeriodIsABadRequestNamingTheDate) {
  struct Case {
    std::string path;
    int status;
    std::string names;
  } cases[] = {
      {"/reports/pl?from_date=2025-13-01", 400, "2025-13-01"},
      {"/dashboard?to_date=31-03-2026", 400, "to_date"},
      {"/reports/bs?cmp_from_date=yesterday&cmp_to_date=2025-03-31", 400, "yesterday"},
      {"/reports/outstanding?to_date=2025-02-30", 400, "2025-02-30"},
      {"/reports/pl?from_date=2025-04-01&manual_open=lots", 422, "manual_open"},
      // A period that ends before it starts: refused, never a statement of zeros.
      {"/reports/pl?from_date=2025-06-30&to_date=2025-04-01", 400, "ends on 2025-04-01 before it starts on 2025-06-30"},
      {"/dashboard?from_date=2026-01-01&to_date=2025-12-31", 400, "before it starts"},
      {"/reports/bs?from_date=2025-09-01&to_date=2025-08-31", 400, "before it starts"},
      {"/reports/outstanding?from_date=2025-09-01&to_date=2025-08-31", 400, "before it starts"},
      {"/reports/ratios?from_date=2025-09-01&to_date=2025-08-31", 400, "before it starts"},
      {"/reports/expenses?from_date=2025-09-01&to_date=2025-08-31", 400, "before it starts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = page(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    // The body must name the offending value or parameter, so the visitor can tell which field to
    // correct.
    EXPECT_NE(r->body.find(c.names), std::string::npos) << r->body;
  }
}

TEST_F(ReportPages, TrendsEndpoint) {
  auto r = page("/api/trends");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  json body = json::parse(r->body);
  // The trends array must be non-empty and its first entry must carry every listed key. The demo's
  // expense breakdown has exactly five heads.
  ASSERT_TRUE(body["trends"].is_array());
  ASSERT_FALSE(body["trends"].empty());
  for (const char* key : {"month", "ym", "revenue", "expenses", "profit"}) EXPECT_TRUE(body["trends"][0].contains(key));
  EXPECT_EQ(body["expense_breakdown"]["heads"].size(), 5u);

  // Without a session the API answers 401 with a JSON error, unlike the pages, which redirect.
  auto anonymous = server_->get("/api/trends");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_EQ(json::parse(anonymous->body)["error"], "Authentication required");
}

TEST_F(ReportPages, PagesSendVisitorsWithoutSessionToSignIn) {
  // Every report page redirects with 303 to "/login" when no session is sent.
  for (const char* path : {"/dashboard", "/reports/pl", "/reports/bs", "/reports/outstanding"}) {
    auto r = server_->get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 303) << path;
    EXPECT_EQ(r->get_header_value("Location"), "/login") << path;
  }
}

TEST(ReportPagesEmpty, NoCompanyShowsWhatToDo) {
  // A fresh server whose store has no company, because "/demo" is never visited. Logging in still
  // works.
  Server server;
  std::string token = server.login("admin", "quilp905");
  ASSERT_FALSE(token.empty());
  for (const char* path : {"/dashboard", "/reports/pl", "/reports/bs", "/reports/outstanding"}) {
    auto r = server.get(path, token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_NE(r->body.find("data-empty-state"), std::string::npos) << path;
    EXPECT_NE(r->body.find("No company synced yet"), std::string::npos) << path;
  }
  // Pages show the empty state with 200, but the trends API answers 404 with a JSON error.
  auto trends = server.get("/api/trends", token);
  ASSERT_TRUE(trends);
  EXPECT_EQ(trends->status, 404);
  EXPECT_EQ(json::parse(trends->body)["error"], "No company found");
}

}  // namespace
}  // namespace tarvelo::itest
