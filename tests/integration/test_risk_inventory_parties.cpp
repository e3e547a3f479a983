// Money at risk, the inventory pages and the party directory over real HTTP,
// on small hand-made books synced from the simulator: one case of each rule,
// the figures and the escaping of Tally's names, and the refusals.
#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "auth/auth.hpp"
#include "config/config.hpp"
#include "harness.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

constexpr const char* kToday = "2025-11-20";
constexpr const char* kCompany = "Risk & Stock <Traders>";
constexpr const char* kValve = "Valve 1/2\" & <Brass>";
constexpr const char* kTea = "चाय पत्ती 100%";

// Builds the party block of a debtor or creditor ledger; every party gets the same state, country,
// registration type and a "30 Days" credit period, which the directory page is expected to show.
json party(const std::string& gstin, const std::string& city, const std::string& phone, const std::string& email) {
  return json{{"address", {"12, Station Road", city}}, {"state", "Maharashtra"}, {"country", "India"},
              {"gst_registration_type", "Regular"},   {"gstin", gstin},          {"phone", phone},
              {"email", email},                        {"credit_period", "30 Days"}};
}

// Builds the one-company book file the simulator serves. Signed amounts are negative for debit and
// positive for credit; the openings balance, as -5,00,000 - 10,00,000 + 13,00,000 + 2,00,000 = 0.
// The two Mehta debtors differ only in case and in "Pvt Ltd" against "PRIVATE LIMITED". Old
// Customer and 100% Pure Oils have no vouchers at all.
json books() {
  json ledgers = json::array({
      {{"name", "Cash"}, {"parent", "Cash-in-Hand"}, {"opening", -500000}},
      {{"name", "Bank"}, {"parent", "Bank Accounts"}, {"opening", -1000000}},
      {{"name", "Capital"}, {"parent", "Capital Account"}, {"opening", 1300000}},
      {{"name", "Loan from Director"}, {"parent", "Unsecured Loans"}},
      {{"name", "Employer PF Payable"}, {"parent", "Current Liabilities"}, {"opening", 200000}},
      {{"name", "Professional Fees"}, {"parent", "Indirect Expenses"}},
      {{"name", "Sales - Local"}, {"parent", "Sales Accounts"}},
      {{"name", "Purchases"}, {"parent", "Purchase Accounts"}},
      {{"name", "Mehta Traders Pvt Ltd"}, {"parent", "Sundry Debtors"},
       {"party", party("27ABCDE1234F1Z5", "Pune", "+91 98123 45678", "accounts@mehta.example")}},
      {{"name", "MEHTA TRADERS PRIVATE LIMITED"}, {"parent", "Sundry Debtors"},
       {"party", party("", "Nagpur", "", "")}},
      {{"name", "Old Customer"}, {"parent", "Sundry Debtors"}, {"party", party("", "Thane", "", "")}},
      {{"name", "Ram & Co <Old A/c>"}, {"parent", "Sundry Creditors"},
       {"party", party("24AAACR5055K1Z1", "Plot 27, GIDC <Vapi>", "0260-2400000", "")}},
      {{"name", "100% Pure Oils"}, {"parent", "Sundry Creditors"}, {"party", party("", "Kochi", "", "")}},
  });
  // Stock: the valve starts at zero, is bought 100 and sold 30; the tea starts at 40 and sells 10;
  // Dusty Lamp holds 50 at cost 100 and never moves.
  json items = json::array({
      {{"name", kValve}, {"parent", "Hardware"}, {"unit", "Nos"}, {"opening_qty", 0}, {"cost_rate", 100},
       {"sale_rate", 150}, {"gst_rate", 18}, {"hsn", "8481"}},
      {{"name", kTea}, {"parent", "Grocery"}, {"unit", "Nos"}, {"opening_qty", 40}, {"cost_rate", 200},
       {"sale_rate", 260}, {"gst_rate", 5}, {"hsn", "0902"}},
      {{"name", "Dusty Lamp"}, {"parent", "Hardware"}, {"unit", "Nos"}, {"opening_qty", 50}, {"cost_rate", 100},
       {"sale_rate", 150}, {"gst_rate", 18}, {"hsn", "9405"}},
  });
  // A voucher line in the same sign rule: the Mehta sales lines of -4,500 and -2,600 are debits,
  // giving that party the 7,100 Dr balance the directory tests expect.
  auto line = [](const char* ledger, double amount) { return json{{"ledger", ledger}, {"amount", amount}}; };
  json vouchers = json::array({
      // The sync takes the year whose 1 April has vouchers.
      {{"date", "2025-04-01"}, {"type", "Contra"}, {"number", "1"},
       {"lines", {line("Cash", -1000), line("Bank", 1000)}}},
      // A cash payment above the limit and a cash loan (Cash in Tally's Cash-in-Hand).
      {{"date", "2025-05-10"}, {"type", "Payment"}, {"number", "1"},
       {"lines", {line("Professional Fees", -25000), line("Cash", 25000)}}},
      {{"date", "2025-06-01"}, {"type", "Receipt"}, {"number", "1"},
       {"lines", {line("Cash", -50000), line("Loan from Director", 50000)}}},
      // Receipt 2 came through the bank: no cash loan, though Contra 2 of the
      // same day moved cash.
      {{"date", "2025-06-02"}, {"type", "Receipt"}, {"number", "2"},
       {"lines", {line("Bank", -200000), line("Loan from Director", 200000)}}},
      {{"date", "2025-06-02"}, {"type", "Contra"}, {"number", "2"},
       {"lines", {line("Bank", -5000), line("Cash", 5000)}}},
      {{"date", "2025-07-01"}, {"type", "Payment"}, {"number", "2"},
       {"lines", {line("Professional Fees", -80000), line("Bank", 80000)}}},
      {{"date", "2025-10-01"}, {"type", "Purchase"}, {"number", "P/1"}, {"party", "Ram & Co <Old A/c>"},
       {"lines", {line("Ram & Co <Old A/c>", 10000)}},
       {"inventory", {{{"item", kValve}, {"qty", 100}, {"rate", 100}, {"amount", -10000},
                       {"ledger", "Purchases"}}}}},
      {{"date", "2025-11-01"}, {"type", "Sales"}, {"number", "S/1"}, {"party", "Mehta Traders Pvt Ltd"},
       {"lines", {line("Mehta Traders Pvt Ltd", -4500)}},
       {"inventory", {{{"item", kValve}, {"qty", 30}, {"rate", 150}, {"amount", 4500},
                       {"ledger", "Sales - Local"}}}}},
      {{"date", "2025-11-10"}, {"type", "Sales"}, {"number", "S/2"}, {"party", "Mehta Traders Pvt Ltd"},
       {"lines", {line("Mehta Traders Pvt Ltd", -2600)}},
       {"inventory", {{{"item", kTea}, {"qty", 10}, {"rate", 260}, {"amount", 2600},
                       {"ledger", "Sales - Local"}}}}},
  });
  // The simulator reads a top-level list of companies; this book has one, so the fixture can take
  // the first companies row as its company.
  return json{{"companies",
               {{{"name", kCompany}, {"today", kToday}, {"ledgers", ledgers}, {"stock_items", items},
                 {"vouchers", vouchers}}}}};
}

// Plain substring search; the tests check the rendered body for fragments rather than parsing the
// HTML.
bool contains(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

// One simulator, server and login serve every test in the suite, so tests that change the database
// must leave it as they found it.
class RiskInventoryParties : public ::testing::Test {
 protected:
  // Order matters: the book file must exist before the simulator starts, and the simulator's port
  // must be known before the server is told where to sync from.
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(make_temp_dir("risk-inv-books"));
    std::ofstream(*dir_ / "books.json") << books().dump();
    sim_ = new Simulator({"--books", (*dir_ / "books.json").string()});
    // A one-port range, so the server looks for the simulator on that port alone.
    const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
    server_ = new Server(std::map<std::string, std::string>{
        {"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", kToday}});
    // Every test reuses this admin token through page().
    token_ = server_->login("admin", "quilp905");
    ASSERT_FALSE(token_.empty());
    // The start-up pass syncs the books, then the stock.
    for (int i = 0; i < 600 && rows("SELECT id FROM inventory_sync_log").empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // On timeout the server's output is printed to show why the sync did not finish.
    ASSERT_FALSE(rows("SELECT id FROM inventory_sync_log").empty()) << server_->output();
    // Only one company is synced, so the first row is the company the pages are asked about.
    company_id_ = rows("SELECT id FROM companies")[0]["id"].get<int64_t>();
  }
  // The server is stopped before the simulator it syncs from, and the temporary directory is
  // removed last.
  static void TearDownTestSuite() {
    delete server_;
    delete sim_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  // Opens a fresh connection to the server's database file on each call, so reads see what the
  // server has written so far.
  static std::vector<store::json> rows(const std::string& sql) {
    auto db = store::open_db(server_->db_path());
    return store::query(db, sql);
  }
  // Same as rows but for statements that return nothing, such as the table renames and cache edits
  // below.
  static void exec(const std::string& sql) {
    auto db = store::open_db(server_->db_path());
    db.exec(sql);
  }

  // Adds company_id with "?" or "&" depending on whether the path already has a query; paths that
  // need a bad or absent company or token call server_->get directly.
  httplib::Result page(const std::string& path, const std::string& token = token_) {
    return server_->get(path + (path.find('?') == std::string::npos ? "?" : "&") +
                            "company_id=" + std::to_string(company_id_),
                        token);
  }

  // Held through pointers so they are built in SetUpTestSuite and destroyed in a set order in
  // TearDownTestSuite.
  static inline std::filesystem::path* dir_ = nullptr;
  static inline Simulator* sim_ = nullptr;
  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_id_ = 0;
};

// The total is 30 % of the 25,000 cash payment (7,500) and of the 2,00,000 PF opening (60,000),
// the whole 50,000 cash loan, and 11.2 % of the 25,000 + 80,000 fees (11,760), which sums to
// 1,29,260.
TEST_F(RiskInventoryParties, RiskReportPricesEachFinding) {
  auto r = page("/risk-report");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  // Cash payment 7,500 + PF dues 60,000 + cash loan 50,000 + TDS on 1,05,000 of fees 11,760.
  for (const char* text : {"1,29,260.00", "1 cash payments above ₹10,000", "Sec 41(3) [old 40A(3)]",
                           "PF/ESI — ₹2,00,000 outstanding", "1 loans or deposits taken in cash at or above ₹20,000",
                           "Sec 271/272 [old 269SS]", "Receipt 1</a>", "estimated tax effect at 30 %",
                           "TDS likely not deducted: Professional Fees (₹1,05,000)", "data-risk-level=\"critical\"",
                           "1 Apr - 20 Nov 2025", "data-chart=\"risk-impact\"", "Loan from Director"}) {
    // Streaming the fragment names the one that failed.
    EXPECT_TRUE(contains(r->body, text)) << text;
  }
  // The bank receipt numbered like the cash one is not a cash loan.
  EXPECT_FALSE(contains(r->body, "Receipt 2</a>"));
  // The risk page must render without any element carrying the period-form name.
  EXPECT_FALSE(contains(r->body, "period-form"));
  // Tally's company name must appear HTML-escaped, and never raw.
  EXPECT_TRUE(contains(r->body, "Risk &amp; Stock &lt;Traders&gt;"));
  EXPECT_FALSE(contains(r->body, "Risk & Stock <Traders>"));

  // A page given a bad company answers with a page saying what is wrong, not JSON.
  for (const char* path : {"/risk-report?company_id=abc", "/reports/pl?company_id=1x", "/dashboard?company_id=%3Cb%3E"}) {
    // Raw paths, so company_id reaches the server malformed instead of being added by page().
    auto bad = server_->get(path, token_);
    ASSERT_TRUE(bad) << path;
    EXPECT_EQ(bad->status, 422) << path;
    EXPECT_TRUE(contains(bad->get_header_value("Content-Type"), "text/html")) << path;
    EXPECT_TRUE(contains(bad->body, "<h1>422 Unprocessable Entity</h1>")) << path;
    EXPECT_TRUE(contains(bad->body, "company_id must be a whole number")) << path;
  }
  // A page asked for without a token answers with a redirect, unlike the API, which answers 401 in
  // PartyDirectoryApi.
  auto anonymous = server_->get("/risk-report");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 303);
}

// The dashboard banner fills the risk cache when it is empty or stale; the risk report page reads
// but leaves the cached row untouched.
TEST_F(RiskInventoryParties, BannerReadsTheCacheTheReportDoesNotWriteIt) {
  // An empty cache forces the first dashboard to compute the findings and write the one row
  // checked below.
  exec("DELETE FROM risk_results");
  auto first = page("/dashboard");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  EXPECT_TRUE(contains(first->body, "data-risk-banner"));
  EXPECT_TRUE(contains(first->body, "/risk-report?company_id=" + std::to_string(company_id_)));
  // The four findings priced in RiskReportPricesEachFinding.
  EXPECT_TRUE(contains(first->body, "4 finding(s)"));
  auto cached = rows("SELECT computed_at, results_json, risk_level FROM risk_results");
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(cached[0]["risk_level"], "critical");

  // Requested between the two dashboards; if the report rewrote the cache, the computed_at check
  // below would see a new time.
  ASSERT_TRUE(page("/risk-report"));
  // A row the banner must show as it is, being less than an hour old.
  exec("UPDATE risk_results SET results_json = json_set(results_json, '$.risk_count', 99)");
  auto second = page("/dashboard");
  ASSERT_TRUE(second);
  EXPECT_TRUE(contains(second->body, "99 finding(s)"));
  EXPECT_EQ(rows("SELECT computed_at FROM risk_results")[0]["computed_at"], cached[0]["computed_at"]);

  // A time far in the past makes the row stale, so the dashboard recomputes and shows the true
  // count again.
  exec("UPDATE risk_results SET computed_at = '2000-01-01 00:00:00'");
  auto stale = page("/dashboard");
  ASSERT_TRUE(stale);
  EXPECT_TRUE(contains(stale->body, "4 finding(s)"));
}

TEST_F(RiskInventoryParties, FailedChecksSayTheyCouldNotRun) {
  // Hides a table the risk checks read so they fail; it is renamed back right after the request
  // because later tests share this database.
  exec("ALTER TABLE groups_tally RENAME TO groups_tally_away");
  auto risk = page("/risk-report");
  exec("ALTER TABLE groups_tally_away RENAME TO groups_tally");
  ASSERT_TRUE(risk);
  EXPECT_EQ(risk->status, 200);
  EXPECT_TRUE(contains(risk->body, "data-risk-error"));
  // A failed check must not also be shown as all clear.
  EXPECT_FALSE(contains(risk->body, "data-risk-clear"));
  EXPECT_TRUE(contains(server_->output(), "[RISK] Error: "));

  // Both inventory pages read stock movements, so one rename makes both fail.
  exec("ALTER TABLE stock_movements RENAME TO stock_movements_away");
  auto inventory = page("/inventory");
  auto directory = page("/inventory/directory");
  exec("ALTER TABLE stock_movements_away RENAME TO stock_movements");
  for (auto* r : {&inventory, &directory}) {
    ASSERT_TRUE(*r);
    EXPECT_EQ((*r)->status, 200);
    EXPECT_TRUE(contains((*r)->body, "data-inventory-error"));
    // An error must not be shown as empty stock or an empty item list.
    EXPECT_FALSE(contains((*r)->body, "data-empty-stock"));
    EXPECT_FALSE(contains((*r)->body, "data-empty-items"));
  }
  EXPECT_TRUE(contains(server_->output(), "[INVENTORY] insights error: "));
  EXPECT_TRUE(contains(server_->output(), "[ITEM-DIR] error: "));
}

// Renders the inventory pages and item pages for the awkward names and checks that figures and
// names come out right.
TEST_F(RiskInventoryParties, InventoryPagesShowMagnitudesAndEscapedNames) {
  auto r = page("/inventory?tab=godowns");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  EXPECT_TRUE(contains(r->body, "data-active-tab=\"godowns\""));
  // All six panels are rendered whichever tab is active.
  for (const char* panel : {"overview", "movers", "margins", "ageing", "godowns", "mismatch"}) {
    EXPECT_TRUE(contains(r->body, std::string("data-tab-panel=\"") + panel + "\"")) << panel;
  }
  // Dusty Lamp never moved: dead stock worth 50 x 100, a positive figure.
  EXPECT_TRUE(contains(r->body, "5,000.00"));
  // The parenthesised form would show the dead stock as a negative figure.
  EXPECT_FALSE(contains(r->body, "(5,000.00)"));
  EXPECT_TRUE(contains(r->body, "Valve 1/2&quot; &amp; &lt;Brass&gt;"));
  EXPECT_FALSE(contains(r->body, "<Brass>"));
  // Links encode the name twice, so "/" and "%" survive the route's decoding.
  const std::string valve_link = "/inventory/item/" + web::url_encode(web::url_encode(kValve));
  EXPECT_TRUE(contains(r->body, valve_link)) << valve_link;
  // An unknown tab falls back to the overview.
  EXPECT_TRUE(contains(page("/inventory?tab=nonsense")->body, "data-active-tab=\"overview\""));

  // Both the punctuated and the non-ASCII name must survive the double-encoded link to their item
  // page.
  for (const char* name : {kValve, kTea}) {
    SCOPED_TRACE(name);
    auto item = page("/inventory/item/" + web::url_encode(web::url_encode(name)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status, 200);
    EXPECT_TRUE(contains(item->body, "data-table=\"item-movements\""));
    // The books name no godown, yet each item's movements are expected under this location.
    EXPECT_TRUE(contains(item->body, "Main Location"));
  }
  auto valve = page("/inventory/item/" + web::url_encode(web::url_encode(kValve)));
  // The valve's movements include the purchase from Ram & Co, whose name must be escaped.
  EXPECT_TRUE(contains(valve->body, "Ram &amp; Co &lt;Old A/c&gt;"));

  // An unknown item gives 404 and echoes its name escaped inside curly quotes.
  auto missing = page("/inventory/item/" + web::url_encode(web::url_encode("No <such> item")));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_TRUE(contains(missing->body, "No stock item named &ldquo;No &lt;such&gt; item&rdquo;"));
}

TEST_F(RiskInventoryParties, ItemDirectoryDrawsSparklines) {
  // An unknown filter shows every item.
  auto r = page("/inventory/directory?filter=bogus");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  // Counts the sparklines: one per stock item, three in these books.
  size_t polylines = 0;
  for (size_t at = r->body.find("<polyline points=\""); at != std::string::npos;
       at = r->body.find("<polyline points=\"", at + 1)) {
    ++polylines;
  }
  EXPECT_EQ(polylines, 3u);
  // The unknown filter falls back to "all", shown as the selected option.
  EXPECT_TRUE(contains(r->body, "<option value=\"all\" selected>"));
  // Neither the Devanagari script nor the "%" is escaped in the directory.
  EXPECT_TRUE(contains(r->body, "चाय पत्ती 100%"));
  // The search is applied by the server (the rows come a page at a time)
  // and shown back escaped.
  auto searched = page("/inventory/directory?filter=bogus&search=%3Cscript%3E");
  ASSERT_TRUE(searched);
  ASSERT_EQ(searched->status, 200);
  EXPECT_TRUE(contains(searched->body, "value=\"&lt;script&gt;\""));
  EXPECT_TRUE(contains(searched->body, "data-directory-none"));
  EXPECT_FALSE(contains(searched->body, "<script>"));
}

// The party directory page: contact links, escaping, badges, duplicates, the group filter and the
// search.
TEST_F(RiskInventoryParties, PartyDirectoryPage) {
  auto r = page("/party-directory");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  for (const char* text : {"Mehta Traders Pvt Ltd", "27ABCDE1234F1Z5", "href=\"tel:", "href=\"mailto:",
                           "accounts@mehta.example", "Ram &amp; Co &lt;Old A/c&gt;", "data-duplicates",
                           "data-badge=\"inactive\"", "data-badge=\"duplicate\"", "30 Days", "7,100.00 Dr"}) {
    EXPECT_TRUE(contains(r->body, text)) << text;
  }
  EXPECT_FALSE(contains(r->body, "<Old A/c>"));

  // Creditors only: the duplicate debtors are still named above the table.
  auto creditors = page("/party-directory?group=creditors");
  EXPECT_TRUE(contains(creditors->body, "data-duplicates"));
  EXPECT_TRUE(contains(creditors->body, "MEHTA TRADERS PRIVATE LIMITED"));
  EXPECT_FALSE(contains(creditors->body, "Old Customer"));
  EXPECT_TRUE(contains(creditors->body, "<option value=\"creditors\" selected>"));
  // An unknown group falls back to listing every party.
  EXPECT_TRUE(contains(page("/party-directory?group=bogus")->body, "Old Customer"));

  // Each search with the text it must show and hide. "%25" is "%", matching only 100% Pure Oils.
  // "27" matches Mehta's GSTIN and Ram & Co's "Plot 27" address. "<vapi>" matches "<Vapi>"
  // regardless of case. The quote case must echo back escaped. 4,000 characters are accepted and
  // match nothing.
  struct Case {
    std::string search;
    std::vector<std::string> shows, hides;
  } cases[] = {
      {"%25", {"100% Pure Oils"}, {"Old Customer", "Thane"}},
      {"27", {"27ABCDE1234F1Z5", "GIDC"}, {"Old Customer", "Kochi"}},
      {"%3Cvapi%3E", {"&lt;Vapi&gt;"}, {"Kochi"}},
      {"%22%27%3Cscript%3E", {"&quot;&#39;&lt;script&gt;"}, {"Kochi"}},
      {std::string(4000, 'x'), {"No party matches"}, {"Kochi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search.substr(0, 40));
    auto s = page("/party-directory?search=" + c.search);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, 200);
    for (const auto& text : c.shows) EXPECT_TRUE(contains(s->body, text)) << text;
    for (const auto& text : c.hides) EXPECT_FALSE(contains(s->body, text)) << text;
  }
  // At 10,240 characters the search is refused with a client error instead of run.
  auto huge = page("/party-directory?search=" + std::string(10240, 'x'));
  ASSERT_TRUE(huge);
  EXPECT_GE(huge->status, 400);
  EXPECT_LT(huge->status, 500);
}

// The JSON party list, its refusals, and a client with no company.
TEST_F(RiskInventoryParties, PartyDirectoryApi) {
  auto r = page("/api/party-directory?group=debtors");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  json body = json::parse(r->body);
  // Three debtors: the two Mehta ledgers and Old Customer.
  EXPECT_EQ(body["count"], 3);
  ASSERT_EQ(body["parties"].size(), 3u);
  std::map<std::string, json> by_name;
  for (const json& p : body["parties"]) by_name[p["ledger_name"].get<std::string>()] = p;
  // The API gives the signed balance, debit negative, where the page writes "7,100.00 Dr".
  EXPECT_DOUBLE_EQ(by_name.at("Mehta Traders Pvt Ltd")["balance"].get<double>(), -7100);
  EXPECT_EQ(by_name.at("Mehta Traders Pvt Ltd")["last_transaction_date"], "2025-11-10");
  // A party with no vouchers has an empty date and a zero balance.
  EXPECT_EQ(by_name.at("Old Customer")["last_transaction_date"], "");
  EXPECT_DOUBLE_EQ(by_name.at("Old Customer")["balance"].get<double>(), 0);

  // The API answers a missing token with 401 and a JSON error, not the page's redirect.
  EXPECT_EQ(server_->get("/api/party-directory")->status, 401);
  EXPECT_EQ(json::parse(server_->get("/api/party-directory")->body)["error"], "Authentication required");
  EXPECT_EQ(server_->get("/api/party-directory?company_id=1x", token_)->status, 422);

  // A client assigned no company sees none.
  const Config saved = config();
  Config c = saved;
  c.DB_PATH = server_->db_path();
  set_config(c);
  auth::create_user("nobody-assigned", "pw-for-nobody-7", "Nobody", "client");
  set_config(saved);
  const std::string token = server_->login("nobody-assigned", "pw-for-nobody-7");
  ASSERT_FALSE(token.empty());
  auto none = server_->get("/api/party-directory", token);
  ASSERT_TRUE(none);
  // The API answers 404 with a JSON error when the user has no company and passes no company_id.
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(json::parse(none->body)["error"], "No company found");
}

}  // namespace
}  // namespace tarvelo::itest
