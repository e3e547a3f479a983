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

  static std::vector<std::string> titles_on(const std::string& path) {
    auto page = server_->get(path + (path.find('?') == std::string::npos ? "?" : "&") +
                                 "company_id=" + std::to_string(company_),
                             token_);
    EXPECT_TRUE(page);
    if (!page) return {};
    EXPECT_EQ(page->status, 200) << path;
    return finding_titles(page->body);
  }

  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_ = 0;
};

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
