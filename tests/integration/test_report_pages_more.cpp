// The expenses, cash and bank, ratios, CMA, ledger, group and clients pages
// over real HTTP, on the demo company.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"
#include "web/http.hpp"

namespace tarvelo::itest {
namespace {

// One server with the demo company plus two added ledgers is shared by every test in the suite.
class ReportPagesMore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server();
    auto visit = server_->get("/demo");
    ASSERT_TRUE(visit);
    token_ = session_cookie_of(visit);
    auto db = store::open_db(server_->db_path());
    company_id_ = store::query_one(db, "SELECT id FROM companies")["id"].get<int64_t>();
    // Names that must survive links, escaping and search.
    for (const char* name : {"Loan A/c 50% & <Co>", "राम & श्याम"}) {
      // Each name becomes an Unsecured Loans ledger with one Receipt entry numbered R/77 dated
      // 2025-06-15. The ledger page is checked for that entry number.
      store::execute(db,
                     "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                     "prev_year_balance, opening_balance) VALUES (?, ?, 'Unsecured Loans', 'Unsecured Loans', "
                     "12345, 0, 10000)",
                     company_id_, std::string(name));
      store::execute(db,
                     "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                     "voucher_number) VALUES (?, '2025-06-15', ?, 2345, 'Receipt', 'R/77')",
                     company_id_, std::string(name));
    }
    // Rebuilt after the inserts so the per-month totals include the rows just added.
    store::rebuild_ledger_month_totals(db, company_id_);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Sends the path as given. `with_company` adds the company id when a test needs one; "/clients"
  // is requested without it.
  httplib::Result page(const std::string& path) { return server_->get(path, token_); }
  std::string with_company(const std::string& path) {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=" + std::to_string(company_id_);
  }

  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_id_ = 0;
};

TEST_F(ReportPagesMore, EveryPageAnswersWithTheDemoFigures) {
  struct Case {
    std::string path;
    std::vector<std::string> shows;
  };
  // The last path encodes the ledger name twice, the same form the ledger list links to, so the
  // slash in "A/c" stays inside the one path segment.
  const std::vector<Case> cases = {
      {"/reports/expenses", {"Expense ledgers", "data-chart=\"expense-heads\"", "period-form"}},
      {"/reports/expenses?from_date=2025-04-01&to_date=2025-09-30", {"Expense ledgers", "1 Apr - 30 Sep 2025"}},
      {"/reports/cashbank", {"HDFC Bank - Current A/c", "4,20,000.00 Dr", "ICICI Bank - OD A/c", "85,000.00 Dr"}},
      {"/reports/cashbank?to_date=2025-12-31", {"HDFC Bank - Current A/c", "Entries to 31 Dec 2025"}},
      {"/reports/ratios", {"Current Ratio", "Debtor Days", "Profitability"}},
      {"/reports/ratios?from_date=2025-04-01&to_date=2026-03-31", {"Liquidity Ratios", "How it is computed"}},
      {"/reports/cma", {"Operating statement", "Net Sales / Revenue", "1,88,20,000.00", "Permissible bank finance"}},
      {"/reports/cma?from_date=2025-04-01", {"Net Sales / Revenue", "1,88,20,000.00"}},
      {"/reports/ledgers", {"Patel &amp; Sons", "4,10,000.00 Dr", "ABC Suppliers Pvt Ltd"}},
      {"/reports/ledgers?search=patel", {"Patel &amp; Sons", "name=\"search\" value=\"patel\""}},
      {"/reports/group?group=Sundry%20Debtors", {"Patel &amp; Sons", "Kapoor Distributors"}},
      {"/reports/ledger/HDFC%2520Bank%2520-%2520Current%2520A%252Fc", {"Month by month", "Entries, newest first", "4,20,000.00 <small>Dr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = page(with_company(c.path));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    for (const std::string& text : c.shows) EXPECT_NE(r->body.find(text), std::string::npos) << text;
  }
  auto clients = page("/clients");
  ASSERT_TRUE(clients);
  EXPECT_EQ(clients->status, 200);
  EXPECT_NE(clients->body.find("Zarada Zirirov Co."), std::string::npos);
  EXPECT_NE(clients->body.find("class=\"health"), std::string::npos);
}

TEST_F(ReportPagesMore, LedgerNamesWithSlashAmpersandAndPercentLinkAndDisplay) {
  for (const std::string name : {"Loan A/c 50% & <Co>", "राम & श्याम"}) {
    SCOPED_TRACE(name);
    // The name is encoded twice. The ledger page must find the ledger and its R/77 entry, and must
    // never echo "<Co>" unescaped.
    std::string link = "/reports/ledger/" + web::url_encode(web::url_encode(name));
    auto r = page(with_company(link));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body.find("Ledger not found"), std::string::npos);
    EXPECT_NE(r->body.find("R/77"), std::string::npos);
    EXPECT_EQ(r->body.find("<Co>"), std::string::npos);  // escaped, never raw markup
    // The ledger list links to exactly this address.
    auto list = page(with_company("/reports/ledgers?search=" + web::url_encode(name)));
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find(link), std::string::npos);
  }
  auto escaped = page(with_company("/reports/ledger/" + web::url_encode(web::url_encode("Loan A/c 50% & <Co>"))));
  EXPECT_NE(escaped->body.find("Loan A/c 50% &amp; &lt;Co&gt;"), std::string::npos);
  // A name the company does not have: the page still answers, with the notice.
  auto missing = page(with_company("/reports/ledger/No%2520Such%252FLedger"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 200);
  EXPECT_NE(missing->body.find("Ledger not found"), std::string::npos);
}

// What a row holds reaches its cells and links, whatever section the cell
// sits in; the period form offers only the comparison the visitor typed;
// units of days stand apart from their figures.
TEST_F(ReportPagesMore, RowsFormsAndUnitsReadAsTyped) {
  const std::string id = std::to_string(company_id_);
  // The Cash ledger's opening: last year's balance on the year page, the
  // balance before the lines on the period page.
  for (const auto& [path, opening] : {std::pair<std::string, std::string>{"/reports/cashbank", "69,700.00 Dr"},
                                      {"/reports/cashbank?from_date=2025-04-01&to_date=2025-12-31", "62,000.00 Dr"}}) {
    auto cash = page(with_company(path));
    ASSERT_TRUE(cash) << path;
    const size_t row = cash->body.find(">Cash</a>");
    ASSERT_NE(row, std::string::npos) << path;
    // The row runs from the Cash link to the end of its row, so a figure found elsewhere on the
    // page does not count.
    const std::string cash_row = cash->body.substr(row, cash->body.find("</tr>", row) - row);
    EXPECT_NE(cash_row.find(opening), std::string::npos) << cash_row;
  }

  auto expenses = page(with_company("/reports/expenses"));
  ASSERT_TRUE(expenses);
  const size_t rent = expenses->body.find(">Rent</a>");
  ASSERT_NE(rent, std::string::npos);
  const std::string rent_row = expenses->body.substr(rent, expenses->body.find("</tr>", rent) - rent);
  // No numeric cell in the Rent row may be empty.
  EXPECT_EQ(rent_row.find("<td class=\"num\"></td>"), std::string::npos) << rent_row;

  auto search = page(with_company("/reports/ledgers?search=bank"));
  // The Clear link and the unknown-ledger link carry the real company id.
  EXPECT_NE(search->body.find("/reports/ledgers?company_id=" + id + "\">Clear"), std::string::npos);
  auto unknown = page(with_company("/reports/ledger/No%2520Such"));
  EXPECT_NE(unknown->body.find("/reports/ledgers?company_id=" + id + "\">Search the ledgers"), std::string::npos);
  // No link on either page ends with an empty company id (`company_id="`).
  for (const auto* r : {&search, &unknown}) EXPECT_EQ((*r)->body.find("company_id=\""), std::string::npos);

  auto quarter = page(with_company("/reports/pl?from_date=2025-07-01&to_date=2025-09-30"));
  ASSERT_TRUE(quarter);
  // Without a typed comparison, the comparison fields stay blank.
  EXPECT_NE(quarter->body.find("name=\"cmp_from_date\" value=\"\""), std::string::npos);
  EXPECT_NE(quarter->body.find("name=\"cmp_to_date\" value=\"\""), std::string::npos);
  // With a typed comparison, the form echoes exactly those dates.
  auto chosen = page(with_company("/reports/pl?from_date=2025-07-01&to_date=2025-09-30&cmp_from_date=2025-04-01"
                                  "&cmp_to_date=2025-06-30"));
  ASSERT_TRUE(chosen);
  EXPECT_NE(chosen->body.find("name=\"cmp_from_date\" value=\"2025-04-01\""), std::string::npos);
  EXPECT_NE(chosen->body.find("name=\"cmp_to_date\" value=\"2025-06-30\""), std::string::npos);

  for (const char* path : {"/reports/ratios", "/reports/cma"}) {
    auto r = page(with_company(path));
    ASSERT_TRUE(r) << path;
    // The unit's span starts with a space, " days", so the unit stands apart from the figure; a
    // span starting with "days" must not appear.
    EXPECT_NE(r->body.find("<span class=\"unit\"> days</span>"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("<span class=\"unit\">days"), std::string::npos) << path;
  }
}

// The period a page shows is carried by its navigation links and company
// picker; only real dates travel. The year-end pages say so and offer no form.
TEST_F(ReportPagesMore, ThePeriodTravelsWithTheNavigationAndThePicker) {
  const std::string id = std::to_string(company_id_);
  const std::string period = "&from_date=2025-07-01&to_date=2025-09-30&cmp_from_date=2025-04-01&cmp_to_date=2025-06-30";
  // The same period as it appears inside an href, with each "&" escaped as "&amp;".
  const std::string carried =
      "&amp;from_date=2025-07-01&amp;to_date=2025-09-30&amp;cmp_from_date=2025-04-01&amp;cmp_to_date=2025-06-30";
  auto r = page("/reports/expenses?company_id=" + id + period);
  ASSERT_TRUE(r);
  // Every navigation link carries the company id first, then the period, in the order the request
  // gave it.
  for (const char* path : {"/dashboard", "/reports/pl", "/reports/bs", "/reports/ledgers", "/reports/cma", "/ask",
                           "/reports/gst", "/risk-report", "/inventory", "/party-directory"}) {
    EXPECT_NE(r->body.find(std::string("href=\"") + path + "?company_id=" + id + carried + "\""), std::string::npos)
        << path;
  }
  // The company picker carries the period as hidden inputs.
  for (const char* hidden : {"<input type=\"hidden\" name=\"from_date\" value=\"2025-07-01\">",
                             "<input type=\"hidden\" name=\"cmp_to_date\" value=\"2025-06-30\">"}) {
    EXPECT_NE(r->body.find(hidden), std::string::npos) << hidden;
  }
  // A blank date (the form sent empty) is not carried; the other one is.
  auto blank = page("/reports/pl?company_id=" + id + "&from_date=&to_date=2025-09-30");
  ASSERT_TRUE(blank);
  // The blank from_date drops out of links and hidden inputs; to_date still travels.
  EXPECT_NE(blank->body.find("href=\"/reports/bs?company_id=" + id + "&amp;to_date=2025-09-30\""), std::string::npos);
  EXPECT_EQ(blank->body.find("name=\"from_date\" value=\"\">"), std::string::npos);

  for (const char* path : {"/reports/cma", "/reports/ledgers"}) {
    // `period.substr(1)` drops the leading "&" so the period becomes the query. These year-end
    // pages ignore it and show their marker without a period form.
    auto year_end = page(with_company(std::string(path) + "?" + period.substr(1)));
    ASSERT_TRUE(year_end) << path;
    EXPECT_EQ(year_end->body.find("period-form"), std::string::npos) << path;
    EXPECT_NE(year_end->body.find("data-year-end"), std::string::npos) << path;
  }
}

TEST_F(ReportPagesMore, BadDatesAndForeignCompanies) {
  // A day-first date is refused with 400 naming the parameter, and the ledger page refuses a month
  // 13.
  auto bad = page(with_company("/reports/expenses?from_date=01-04-2025"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("from_date"), std::string::npos);
  auto bad_ledger = page(with_company("/reports/ledger/Cash?to_date=2025-13-01"));
  ASSERT_TRUE(bad_ledger);
  EXPECT_EQ(bad_ledger->status, 400);
  // A company id the user may not see shows the user's own company.
  auto other = page("/reports/cashbank?company_id=99999");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200);
  EXPECT_NE(other->body.find("HDFC Bank - Current A/c"), std::string::npos);
  // Without a session every page sends the visitor to sign in.
  auto anonymous = server_->get("/reports/ratios");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 303);
}

}  // namespace
}  // namespace tarvelo::itest
