// Findings on real pages: the sample company's dashboard and report pages
// show the findings worked out by hand from its fixed groups and ledgers.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

// Page text back to plain text (the page escapes &, <, > and quotes).
std::string unescape(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
      text.replace(at, std::string(entity).size(), plain);
    }
  }
  return text;
}

// The titles of the findings block, in page order.
std::vector<std::string> finding_titles(const std::string& html) {
  std::vector<std::string> titles;
  const std::string open = "<span class=\"insight-title\">";
  for (size_t at = html.find(open); at != std::string::npos; at = html.find(open, at)) {
    at += open.size();
    titles.push_back(unescape(html.substr(at, html.find("</span>", at) - at)));
  }
  return titles;
}

class SampleCompanyPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server(std::map<std::string, std::string>{{"TARVELO_CLOCK_START", "2025-09-15T10:00:00"}});
    auto visit = server_->get("/demo");
    ASSERT_TRUE(visit);
    token_ = session_cookie_of(visit);
    auto db = store::open_db(server_->db_path());
    company_ = store::query_one(db, "SELECT id FROM companies")["id"].get<int64_t>();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  static httplib::Result page(const std::string& path) {
    return server_->get(path + (path.find('?') == std::string::npos ? "?" : "&") +
                            "company_id=" + std::to_string(company_),
                        token_);
  }

  static std::vector<std::string> titles_on(const std::string& path) {
    auto response = page(path);
    EXPECT_TRUE(response);
    if (!response) return {};
    EXPECT_EQ(response->status, 200) << path;
    return finding_titles(response->body);
  }

  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_ = 0;
};

TEST_F(SampleCompanyPages, DashboardYearFindings) {
  EXPECT_EQ(titles_on("/dashboard"),
            (std::vector<std::string>{"Sales up 22.0% year-on-year", "Profit margin at 12.8%",
                                      "Very low cash reserves \u2014 covers 0.5 months", "Net margin fell 6.3 pp",
                                      "Raw Material Purchase is 50% of total costs"}));
}

TEST_F(SampleCompanyPages, DashboardPeriodFindings) {
  // The sample vouchers cover this financial year only: no comparison, and
  // every expense head booked in the quarter is new against last year.
  const auto titles = titles_on("/dashboard?from_date=2025-04-01&to_date=2025-06-30");
  ASSERT_GE(titles.size(), 3u);
  EXPECT_EQ(titles[0].rfind("Revenue: \u20b9 ", 0), 0u) << titles[0];
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Top expenses this period"), titles.end());
  for (const auto& t : titles) {
    EXPECT_EQ(t.find("nan"), std::string::npos) << t;
    EXPECT_EQ(t.find("inf"), std::string::npos) << t;
  }
}

TEST_F(SampleCompanyPages, ProfitAndLossAndBalanceSheetFindings) {
  EXPECT_EQ(titles_on("/reports/pl"), (std::vector<std::string>{"Gross profit margin dropped by 6.3pp"}));
  // Debt over "Capital Account" as stored, the one equity every page reads.
  EXPECT_EQ(titles_on("/reports/bs"),
            (std::vector<std::string>{"Elevated debt-to-equity ratio: 2.71x", "Healthy current ratio: 2.23",
                                      "Low equity cushion: only 10% of assets"}));
}

// Findings worked out on the year say so beside a chosen period; findings of
// the period itself (the dashboard's) and the year's own page say "Findings".
TEST_F(SampleCompanyPages, YearFindingsBesideAPeriodSayTheirSpan) {
  // The demo's books run to the year's last day, so the year is named whole.
  const std::string year = "<h2 class=\"insights-heading\">Findings for FY 2025-26</h2>";
  const std::string plain = "<h2 class=\"insights-heading\">Findings</h2>";
  struct Case {
    std::string path, heading;
  } cases[] = {
      {"/reports/pl?from_date=2025-04-01&to_date=2025-06-30", year},
      {"/reports/bs?to_date=2025-06-30", year},
      {"/reports/cashbank?to_date=2025-06-30", year},
      {"/reports/expenses?from_date=2025-04-01&to_date=2025-06-30", year},
      {"/reports/pl", plain},
      {"/dashboard?from_date=2025-04-01&to_date=2025-06-30", plain},
  };
  for (const Case& c : cases) {
    auto response = page(c.path);
    ASSERT_TRUE(response) << c.path;
    EXPECT_NE(response->body.find(c.heading), std::string::npos) << c.path;
  }
  // The same findings as the year's page: only the heading tells the span.
  EXPECT_EQ(titles_on("/reports/pl?from_date=2025-04-01&to_date=2025-06-30"), titles_on("/reports/pl"));
}

TEST_F(SampleCompanyPages, CashAndBankFindings) {
  EXPECT_EQ(titles_on("/reports/cashbank"),
            (std::vector<std::string>{"Critical: only 0.5 months of cash runway", "Cash & bank up 22% vs last year"}));
}

TEST_F(SampleCompanyPages, ExpenseFindings) {
  // The sample vouchers cover this financial year only, so every head booked
  // this year is new.
  const auto titles = titles_on("/reports/expenses");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "5 new expense head(s) this year");
}

}  // namespace
}  // namespace tarvelo::itest
