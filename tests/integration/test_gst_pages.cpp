// The GST pages and endpoints over real HTTP: a company synced from the Tally
// simulator (GST ledgers, parties in several states), a hand-made company with
// awkward names and no tax ledgers, bad input of every kind, and the stored
// health scan's life cycle.
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// The simulator is started with this company name, and the synced company's id is found by it.
const char* const kCompany = "Gupta GST Traders";
// The name holds "&", "<", ">" and double quotes beside non-ASCII bytes. Pages must show it
// escaped, while JSON answers must return it exactly.
const char* const kOddParty = "\xE0\xA4\xAE\xE0\xA5\x87\xE0\xA4\xB9\xE0\xA4\xA4\xE0\xA4\xBE & <Sons> \"Q\"";  // मेहता

// One simulator and one server serve every test in the suite, through the static members below.
// Rows that a test writes to the database, such as profiles, scans, users and sessions, stay
// visible to the tests that run after it.
class GstPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The simulator's today and the server's clock are the same day, 15 June 2025.
    sim_ = new Simulator({"--seed", "11", "--ledgers", "60", "--vouchers-per-year", "300", "--stock-items", "5",
                          "--today", "2025-06-15", "--company", kCompany});
    const std::string ports = std::to_string(sim_->port()) + "-" + std::to_string(sim_->port());
    server_ = new Server(std::map<std::string, std::string>{
        {"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"}, {"TARVELO_CLOCK_START", "2025-06-15T10:00:00"}});
    token_ = server_->login("admin", "quilp905");
    ASSERT_FALSE(token_.empty());
    wait_for_first_sync();
    auto db = store::open_db(server_->db_path());
    // The id of the company the first sync stored, found by its name.
    company_id_ = store::query_one(db, "SELECT id FROM companies WHERE name = ?", std::string(kCompany))["id"].get<int64_t>();
    // A second company by hand: names with "&", "<", quotes and Devanagari,
    // one unregistered buyer in another state, no tax ledgers at all.
    store::execute(db, "INSERT INTO companies (name) VALUES ('Odd & <Names> Co')");
    // The hand-made company's id, taken from its insert, is used by the inserts below.
    odd_id_ = db.getLastInsertRowid();
    store::execute(db, "INSERT INTO ledgers (company_id, name, primary_group) VALUES (?, ?, 'Sundry Debtors')", odd_id_,
                   std::string(kOddParty));
    store::execute(db, "INSERT INTO ledgers (company_id, name, primary_group) VALUES (?, 'Sales', 'Sales Accounts')", odd_id_);
    // One sale, S<1>, whose two lines cancel out: the debtor is debited -250000 and Sales is
    // credited +250000, credit positive. The voucher has no tax line, and its number holds angle
    // brackets.
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, voucher_number) "
                   "VALUES (?, '2025-05-04', ?, -250000, 'Sales', 'S<1>'), (?, '2025-05-04', 'Sales', 250000, 'Sales', 'S<1>')",
                   odd_id_, std::string(kOddParty), odd_id_);
  }
  // The server is deleted before the simulator it reads from.
  static void TearDownTestSuite() {
    delete server_;
    delete sim_;
    server_ = nullptr;
    sim_ = nullptr;
  }

  // Polls for up to 1200 × 100 ms, two minutes. The sync counts as done once Tally was found and
  // the status reports running false. FAIL() records the failure and returns.
  static void wait_for_first_sync() {
    for (int i = 0; i < 1200; ++i) {
      if (server_->output().find("[TALLY] Found Tally on port") != std::string::npos) {
        auto r = server_->get("/api/sync/status", token_);
        if (r && r->status == 200 && !json::parse(r->body)["running"].get<bool>()) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the first sync did not end:\n" << server_->output();
  }

  // The cookie is sent only when a token is given, so an empty token exercises the requests of
  // someone not signed in.
  static httplib::Result post_json(const std::string& path, const std::string& body, const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Cookie", "session_token=" + token);
    return server_->client()->Post(path, headers, body, "application/json");
  }

  static std::string of(int64_t id) { return std::to_string(id); }

  static inline Simulator* sim_ = nullptr;
  static inline Server* server_ = nullptr;
  static inline std::string token_;
  static inline int64_t company_id_ = 0;
  static inline int64_t odd_id_ = 0;
};

// Each case is a path and the texts its page must contain. The odd company's cases expect the
// empty state for books without tax ledgers.
TEST_F(GstPages, PagesShowTheSyncedBooks) {
  struct Case {
    std::string path;
    std::vector<std::string> shows;
  } cases[] = {
      {"/reports/gst?company_id=" + of(company_id_),
       {"data-gst-totals", "Output CGST", "Input IGST", "TDS Payable", "TDS/TCS is income tax", "data-chart=\"gst-summary\"",
        "href=\"/reports/gst?company_id=" + of(company_id_) + "\""}},
      {"/reports/gst?company_id=" + of(company_id_) + "&from_date=2025-04-01&to_date=2025-04-30",
       {"This period", "Same period last year", "1-30 Apr 2025"}},
      {"/reports/gst-prefiling?company_id=" + of(company_id_) + "&month=4&year=2025",
       {"April 2025", "20-May-2025", "Previous month: March 2025", "data-chart=\"gst-heads\"", "Estimated from Tally voucher data."}},
      {"/reports/gst-audit?company_id=" + of(company_id_) + "&month=4&year=2025",
       {"data-table=\"output-register\"", "data-table=\"input-register\"", "April 2025"}},
      {"/reports/gst-health?company_id=" + of(company_id_), {"data-scan-controls", "data-no-gstin"}},
      {"/reports/invoice-intelligence?company_id=" + of(company_id_), {"data-invoice-controls", "No check run yet"}},
      // Without a month the return pages show last month (the clock reads 15 June 2025).
      {"/reports/gst-prefiling?company_id=" + of(company_id_), {"May 2025", "20-Jun-2025"}},
      {"/reports/gst?company_id=" + of(odd_id_), {"data-empty-state=\"no-tax-ledgers\""}},
      {"/reports/gst-prefiling?company_id=" + of(odd_id_), {"data-empty-state=\"no-tax-ledgers\""}},
  };
  // EXPECT rather than ASSERT on the status, so a wrong status still reports which texts are
  // missing.
  for (const Case& c : cases) {
    auto r = server_->get(c.path, token_);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path << "\n" << r->body.substr(0, 400);
    for (const std::string& text : c.shows) EXPECT_NE(r->body.find(text), std::string::npos) << c.path << " lacks " << text;
  }
}

TEST_F(GstPages, EstimateAgreesWithTheTaxLines) {
  auto r = server_->get("/api/gst-prefiling?company_id=" + of(company_id_) + "&month=4&year=2025", token_);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json e = json::parse(r->body);
  EXPECT_EQ(e["company_name"], kCompany);
  EXPECT_EQ(e["due_date"], "20-May-2025");
  // From 15 June 2025 back to 20 May 2025 is 15 days of June plus 11 days of May, so -26.
  EXPECT_EQ(e["days_until_due"], -26);
  // The simulator books output tax on sales, input tax on purchases and on
  // expense bills paid by payment vouchers, and once a month sets both off in
  // a payment that also pays the rest to the government. That payment is a
  // settlement: none of its lines is supply, so the estimate's output is the
  // output ledgers' lines on sales and its input the input ledgers' lines on
  // every voucher but the settlement.
  auto db = store::open_db(server_->db_path());
  // Sums April's lines whose ledger name and voucher type match the LIKE patterns. COALESCE gives
  // 0 when nothing matches. Lines are credit positive: output tax on sales comes out positive,
  // input tax negative.
  auto sum = [&](const char* like, const char* types) {
    return store::query_one(db,
                            "SELECT COALESCE(SUM(amount), 0) AS s FROM voucher_ledger_entries WHERE company_id = ? "
                            "AND ledger_name LIKE ? AND voucher_type LIKE ? "
                            "AND date BETWEEN '2025-04-01' AND '2025-04-30'",
                            company_id_, std::string(like), std::string(types))["s"]
        .get<double>();
  };
  // A voucher is identified by its date, type and number. Input lines are excluded when their
  // voucher also holds an Output line with a negative (debit) amount, which marks the monthly
  // set-off. The sum is negated to a positive credit figure.
  const double input_outside_settlement =
      -store::query_one(db,
                        "SELECT COALESCE(SUM(v.amount), 0) AS s FROM voucher_ledger_entries v WHERE v.company_id = ? "
                        "AND v.ledger_name LIKE 'Input %' AND v.date BETWEEN '2025-04-01' AND '2025-04-30' "
                        "AND NOT EXISTS (SELECT 1 FROM voucher_ledger_entries o WHERE o.company_id = v.company_id "
                        "AND o.date = v.date AND o.voucher_type = v.voucher_type "
                        "AND o.voucher_number = v.voucher_number AND o.ledger_name LIKE 'Output %' AND o.amount < 0)",
                        company_id_)["s"]
           .get<double>();
  const double output = sum("Output %", "Sales");
  // The month has both sides, and its set-off payment.
  ASSERT_GT(output, 0);
  // Input tax on purchases is a debit, so it is negated before the check.
  ASSERT_GT(-sum("Input %", "Purchase"), 0);
  // The set-off debits the output ledgers, so the Payment lines on them sum below zero.
  ASSERT_LT(sum("Output %", "Payment"), 0);
  EXPECT_DOUBLE_EQ(sum("Output %", "%"), output + sum("Output %", "Payment"));  // no other voucher carries output tax
  EXPECT_NEAR(e["output"]["total"].get<double>(), output, 0.01);
  EXPECT_NEAR(e["input"]["total"].get<double>(), input_outside_settlement, 0.01);
  EXPECT_NEAR(e["output"]["cgst"].get<double>() + e["output"]["sgst"].get<double>() + e["output"]["igst"].get<double>(),
              output, 0.01);
  // This is a lower bound: the estimate's net payable is never below output less input, floored at
  // zero, less one paisa.
  EXPECT_GE(e["net_payable"]["total"].get<double>(), std::max(0.0, output - input_outside_settlement) - 0.01);
  // Vouchers by date, type and number, as the store holds them.
  EXPECT_EQ(e["voucher_count"],
            store::query_one(db,
                             "SELECT COUNT(*) AS n FROM (SELECT DISTINCT date, voucher_type, voucher_number FROM "
                             "voucher_ledger_entries WHERE company_id = ? AND date BETWEEN '2025-04-01' AND '2025-04-30')",
                             company_id_)["n"]);
}

// Each case gives the request, the status expected and a text the body must contain. An empty text
// always matches, so the 303 and the last 403 are checked on status alone. Out-of-range numbers
// give 400, while a month that is not a whole number gives 422.
TEST_F(GstPages, BadInputIsRefused) {
  const std::string id = of(company_id_);
  struct Case {
    std::string method, path, body, token;
    int status;
    std::string says;
  } cases[] = {
      {"GET", "/reports/gst-prefiling?company_id=" + id + "&month=13&year=2025", "", token_, 400, "Invalid month/year"},
      {"GET", "/reports/gst-prefiling?month=0", "", token_, 400, "Invalid month/year"},
      {"GET", "/reports/gst-prefiling?month=4&year=1999", "", token_, 400, "Invalid month/year"},
      {"GET", "/api/gst-prefiling?month=13", "", token_, 400, "{\"error\":\"Invalid month/year\"}"},
      {"GET", "/api/gst-prefiling?month=4&year=2101", "", token_, 400, "Invalid month/year"},
      {"GET", "/api/gst-prefiling?month=April", "", token_, 422, "month"},
      {"GET", "/reports/gst-audit?month=13&year=2025", "", token_, 400, "Invalid month/year"},
      {"GET", "/reports/gst-audit?month=4.5", "", token_, 422, "month"},
      {"GET", "/reports/gst?from_date=2025-02-30&to_date=2025-03-31", "", token_, 400, "2025-02-30"},
      {"GET", "/api/gst-prefiling", "", "", 401, "Authentication required"},
      {"GET", "/reports/gst", "", "", 303, ""},
      {"POST", "/api/gst-health-scan", "{\"company_id\": " + id + "}", "", 401, "Not authenticated"},
      {"POST", "/api/gst-health-scan", "{}", token_, 400, "company_id is required"},
      {"POST", "/api/gst-health-scan", "not json", token_, 400, "company_id is required"},
      {"POST", "/api/gst-health-scan", "{\"company_id\": \"abc\"}", token_, 400, "whole number"},
      {"POST", "/api/gst-health-scan", "{\"company_id\": 99999}", token_, 403, "forbidden"},
      {"POST", "/api/gst-health-scan", "{\"company_id\": " + id + ", \"period\": \"2025-13\"}", token_, 400, "Invalid period"},
      {"POST", "/api/gst-health-scan", "{\"company_id\": " + id + ", \"period\": \"april\"}", token_, 400, "Invalid period"},
      {"GET", "/api/gst-health-scan", "", token_, 400, "company_id is required"},
      {"GET", "/api/gst-health-scan?company_id=99999", "", token_, 403, "forbidden"},
      {"POST", "/api/invoice-intelligence", "{\"company_id\": " + id + "}", "", 401, "Unauthorized"},
      {"POST", "/api/invoice-intelligence", "[1, 2]", token_, 400, "company_id required"},
      {"POST", "/api/invoice-intelligence",
       "{\"company_id\": " + id + ", \"period_start\": \"2025-04-31\", \"period_end\": \"2025-05-31\"}", token_, 400,
       "YYYY-MM-DD"},
      {"POST", "/reports/gst-health/gstin", "company_id=" + id + "&gstin=27ABCDE1234", token_, 400, "15 characters"},
      {"POST", "/reports/gst-health/gstin", "company_id=99999&gstin=", token_, 403, ""},
  };
  for (const Case& c : cases) {
    // GETs go as they are. POSTs to /api/ paths are sent as JSON, and any other POST as a
    // URL-encoded form.
    httplib::Result r = c.method == "GET" ? server_->get(c.path, c.token)
                        : c.path.rfind("/api/", 0) == 0 ? post_json(c.path, c.body, c.token)
                                                        : server_->post_form(c.path, c.body, c.token);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.path << " " << c.body << "\n" << r->body.substr(0, 300);
    EXPECT_NE(r->body.find(c.says), std::string::npos) << c.path << " " << c.body << " says:\n" << r->body.substr(0, 300);
  }
  // Nothing was stored by any of them.
  auto db = store::open_db(server_->db_path());
  // The check passes when the table was never created or holds no row for the company.
  EXPECT_FALSE(db.tableExists("gst_health_results") &&
               store::query_one(db, "SELECT COUNT(*) AS n FROM gst_health_results WHERE company_id = ?", company_id_)["n"] != 0);
  // The GSTIN refused above, 11 characters long, left nothing in the company's profile.
  EXPECT_TRUE(store::query_one(db, "SELECT gstin FROM company_profile WHERE company_id = ?", company_id_).is_null());
}

TEST_F(GstPages, ScanLifeCycle) {
  const std::string id = of(odd_id_);
  // Before any scan the API answers 404, and the page shows the no-scan empty state.
  auto none = server_->get("/api/gst-health-scan?company_id=" + id, token_);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(json::parse(none->body)["error"], "No scan results found. Run a scan first.");
  auto page = server_->get("/reports/gst-health?company_id=" + id, token_);
  EXPECT_NE(page->body.find("data-empty-state=\"no-scan\""), std::string::npos);

  // The company's own GSTIN, trimmed and upper-cased; the profile keeps its other fields.
  auto db = store::open_db(server_->db_path());
  // The profile exists with a PAN before the GSTIN is saved, so the save must leave the PAN as it
  // was.
  store::execute(db, "INSERT INTO company_profile (company_id, pan) VALUES (?, 'KEEPM1234E')", odd_id_);
  // In a form, "+" decodes to a space, so the value arrives as " 27abcde1234f1z5 ". It is stored
  // trimmed and upper-cased as 27ABCDE1234F1Z5.
  auto saved = server_->post_form("/reports/gst-health/gstin", "company_id=" + id + "&gstin=+27abcde1234f1z5+", token_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 303);
  EXPECT_EQ(saved->get_header_value("Location"), "/reports/gst-health?company_id=" + id);
  auto profile = store::query_one(db, "SELECT pan, gstin FROM company_profile WHERE company_id = ?", odd_id_);
  EXPECT_EQ(profile["gstin"], "27ABCDE1234F1Z5");
  EXPECT_EQ(profile["pan"], "KEEPM1234E");

  // Here company_id is sent as a JSON string of digits and is accepted, unlike "abc" among the
  // bad-input cases.
  auto month = post_json("/api/gst-health-scan", "{\"company_id\": \"" + id + "\", \"period\": \"2025-05\"}", token_);
  ASSERT_TRUE(month);
  ASSERT_EQ(month->status, 200) << month->body;
  // Each scan is made a little later than the one before, since the page shows the most recent.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // With no period, the scan covers the full financial year.
  auto year = post_json("/api/gst-health-scan", "{\"company_id\": " + id + "}", token_);
  ASSERT_EQ(year->status, 200) << year->body;
  const json result = json::parse(year->body);
  // The state follows the GSTIN saved above, whose first two digits are 27.
  EXPECT_EQ(result["company_state"], "Maharashtra");
  EXPECT_EQ(result["critical_count"], 0);  // the buyer's state is unknown: not inter-state
  ASSERT_EQ(result["checks"].size(), 1u) << result.dump(1);
  EXPECT_EQ(result["checks"][0]["code"], "A1b");
  EXPECT_EQ(result["checks"][0]["party"], kOddParty);  // exact in JSON
  EXPECT_EQ(result["score"], 97);

  // The stored latest scan reads back equal to the answer the year scan gave.
  auto latest = server_->get("/api/gst-health-scan?company_id=" + id, token_);
  EXPECT_EQ(json::parse(latest->body), result);
  page = server_->get("/reports/gst-health?company_id=" + id, token_);
  EXPECT_NE(page->body.find("Full financial year"), std::string::npos);
  EXPECT_NE(page->body.find("data-score=\"97\""), std::string::npos);
  // The page shows the party name HTML-escaped and never raw.
  EXPECT_NE(page->body.find("&lt;Sons&gt; &quot;Q&quot;"), std::string::npos);
  EXPECT_EQ(page->body.find("<Sons>"), std::string::npos);

  // A rescan of the month keeps one row per period and is the one shown.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Two rows remain: the rescanned May, which replaced the first May scan, and the full year.
  ASSERT_EQ(post_json("/api/gst-health-scan", "{\"company_id\": " + id + ", \"period\": \"2025-05\"}", token_)->status, 200);
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM gst_health_results WHERE company_id = ?", odd_id_)["n"], 2);
  page = server_->get("/reports/gst-health?company_id=" + id, token_);
  // The May rescan, being the latest, is the one the page now shows.
  EXPECT_NE(page->body.find("May 2025"), std::string::npos);

  // Clearing the GSTIN switches the state checks off again.
  saved = server_->post_form("/reports/gst-health/gstin", "company_id=" + id + "&gstin=", token_);
  EXPECT_EQ(saved->status, 303);
  EXPECT_EQ(store::query_one(db, "SELECT gstin FROM company_profile WHERE company_id = ?", odd_id_)["gstin"], "");
}

TEST_F(GstPages, InvoiceChecksAndRegistersOverHttp) {
  auto r = post_json("/api/invoice-intelligence", "{\"company_id\": " + of(company_id_) + ", \"period\": \"full_year\"}", token_);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json result = json::parse(r->body);
  // Every anomaly found is listed as one check.
  EXPECT_GT(result["total_vouchers_scanned"].get<int>(), 0);
  EXPECT_EQ(result["anomalies_found"].get<size_t>(), result["checks"].size());

  auto april = post_json("/api/invoice-intelligence",
                         "{\"company_id\": " + of(company_id_) +
                             ", \"period_start\": \"2025-04-01\", \"period_end\": \"2025-04-30\"}",
                         token_);
  ASSERT_EQ(april->status, 200);
  // April alone scans fewer vouchers than the full year.
  EXPECT_LT(json::parse(april->body)["total_vouchers_scanned"].get<int>(), result["total_vouchers_scanned"].get<int>());

  // The odd company's sale shows in the register with its name escaped.
  auto audit = server_->get("/reports/gst-audit?company_id=" + of(odd_id_) + "&month=5&year=2025", token_);
  // The page still answers 200 for the odd company, whose May sale carries no tax.
  ASSERT_EQ(audit->status, 200);
  EXPECT_NE(audit->body.find("data-empty-register=\"output\""), std::string::npos);  // no tax on it
}

TEST_F(GstPages, CreditFromSuppliersWhoCannotChargeGstIsFound) {
  // Last financial year's input tax on purchases from creditors without a
  // GSTIN or marked as composition dealers, summed from the stored lines.
  auto db = store::open_db(server_->db_path());
  // The expected figure is input tax on 2024-25 purchase vouchers having a line on a creditor
  // whose master has a blank GSTIN or a composition registration. Input lines are debits, so the
  // sum is negated to a positive amount.
  const double expected =
      -store::query_one(db,
                        "SELECT COALESCE(SUM(t.amount), 0) AS s FROM voucher_ledger_entries t "
                        "JOIN voucher_ledger_entries p ON p.company_id = t.company_id AND p.date = t.date "
                        "AND p.voucher_type = t.voucher_type AND p.voucher_number = t.voucher_number "
                        "JOIN ledger_masters m ON m.company_id = p.company_id AND m.ledger_name = p.ledger_name "
                        "WHERE t.company_id = ? AND t.voucher_type = 'Purchase' AND t.ledger_name LIKE 'Input %' "
                        "AND t.amount < 0 AND t.date BETWEEN '2024-04-01' AND '2025-03-31' "
                        "AND lower(m.primary_group) LIKE '%creditor%' AND (TRIM(COALESCE(m.gstin, '')) = '' "
                        "OR lower(m.gst_registration_type) LIKE '%composition%')",
                        company_id_)["s"]
           .get<double>();
  ASSERT_GT(expected, 0) << "the sample buys from unregistered or composition suppliers";
  // Only checks with code C5 are summed below. The period names a financial year rather than a
  // month.
  auto r = post_json("/api/gst-health-scan", "{\"company_id\": " + of(company_id_) + ", \"period\": \"FY 2024-25\"}", token_);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const json result = json::parse(r->body);
  EXPECT_EQ(result["financial_year"], "FY 2024-25");
  double found = 0;
  for (const json& f : result["checks"]) {
    if (f["code"] == "C5") found += f["amount"].get<double>();
  }
  EXPECT_NEAR(found, expected, 0.01) << result["checks"].dump(1);
  // The page names the year scanned and offers both synced years.
  auto page = server_->get("/reports/gst-health?company_id=" + of(company_id_), token_);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Full financial year FY 2024-25"), std::string::npos);
  // Both synced years are offered, and FY 2025-26, the year holding the clock's date, is the one
  // selected.
  EXPECT_NE(page->body.find("<option value=\"FY 2024-25\">FY 2024-25</option>"), std::string::npos);
  EXPECT_NE(page->body.find("<option value=\"FY 2025-26\" selected>"), std::string::npos);
}

TEST_F(GstPages, OnlyTheCurrentReturnPeriodIsCalledOverdue) {
  // Today is 15 June 2025: May's return is due on 20 June; April's was due
  // on 20 May, and whether it was filed is not in the books.
  struct Case {
    int month;
    const char* says;
  } cases[] = {{5, "5 days left"}, {4, "Due date of a past return period"}};
  for (const Case& c : cases) {
    auto page = server_->get("/reports/gst-prefiling?company_id=" + of(company_id_) + "&month=" + std::to_string(c.month) +
                                 "&year=2025",
                             token_);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(c.says), std::string::npos) << c.month;
    EXPECT_EQ(page->body.find("Overdue by"), std::string::npos) << c.month;
  }
}

TEST_F(GstPages, OnlyAdministratorsSetTheCompanyGstin) {
  auto db = store::open_db(server_->db_path());
  // The stored hash is no real password hash, so this user can only be reached through the session
  // rows inserted below. Those sessions expire in 2100.
  db.exec("INSERT INTO users (username, password_hash, display_name, role, is_active, created_at) VALUES "
          "('gst-client', 'no-password', 'Client', 'client', 1, '2025-01-01T00:00:00')");
  store::execute(db, "INSERT INTO user_companies (user_id, company_id) SELECT id, ? FROM users WHERE username = 'gst-client'",
                 company_id_);
  // A client of the company, and a demo session even of an administrator.
  db.exec("INSERT INTO sessions (token, user_id, created_at, expires_at) SELECT 'gst-client-session', id, "
          "'2025-01-01T00:00:00', '2100-01-01T00:00:00' FROM users WHERE username = 'gst-client'");
  db.exec("INSERT INTO sessions (token, user_id, created_at, expires_at) SELECT 'demo-gst-session', id, "
          "'2025-01-01T00:00:00', '2100-01-01T00:00:00' FROM users WHERE username = 'admin'");
  // Both are refused: the client because of its role, the admin because the session is a demo
  // session.
  for (const char* token : {"gst-client-session", "demo-gst-session"}) {
    auto r = server_->post_form("/reports/gst-health/gstin", "company_id=" + of(company_id_) + "&gstin=27ABCDE1234F1Z5",
                                token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << token;
  }
  // Neither refused request stored a GSTIN for the company.
  EXPECT_TRUE(store::query_one(db, "SELECT gstin FROM company_profile WHERE company_id = ?", company_id_).is_null());
}

}  // namespace
}  // namespace tarvelo::itest
