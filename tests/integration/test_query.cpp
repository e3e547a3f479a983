// The query bar's endpoint and the ask page over real HTTP: every refusal,
// ordinary replies to odd input, the unknown-question log and all 25 presets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// Integration tests for the query bar's /api/query endpoint and the /ask page, run against one
// shared Server over real HTTP. SetUpTestSuite starts the server once, logs in as admin and writes
// fixture rows straight into its database; every test then reuses that server, the admin token and
// the seeded sessions. post() sends JSON with an optional session cookie, and log_lines() reads
// the unknown-question log so tests can compare its length before and after. Tests share the
// database and log, so a test that changes either must restore it or account for earlier lines.
class QueryApi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server(std::map<std::string, std::string>{{"DISABLE_AUTO_SYNC", "1"}});
    admin_ = server_->login("admin", "quilp905");
    auto db = store::open_db(server_->db_path());
    // Company 21 gets ledgers whose names hold HTML characters, a percent sign and a slash; 'asha'
    // is linked only to 21 and 'nobody' to no company, and each session token is the username plus
    // "-session", which later tests pass as cookies.
    db.exec(R"SQL(
      INSERT INTO companies (id, name, is_active) VALUES (21, 'Alpha & Co', 1), (22, 'Beta <Traders>', 1);
      INSERT INTO ledgers (company_id, name, primary_group, closing_balance, prev_year_balance) VALUES
        (21, 'Cash', 'Cash-in-Hand', -12000, -5000),
        (21, 'Ramesh', 'Sundry Debtors', -50000, -20000),
        (21, 'Mehta 2%CD', 'Sundry Creditors', 3000, 0),
        (21, '<b>x</b> & Sons/Delhi', 'Sundry Debtors', -700, 0),
        (21, 'Rent', 'Indirect Expenses', -4000, -10000),
        (21, 'Sales', 'Sales Accounts', 90000, 80000),
        (22, 'Ramesh', 'Sundry Creditors', 400, 0),
        (22, 'Cash', 'Cash-in-Hand', -100, 0);
      INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, voucher_number) VALUES
        (21, '2026-01-10', 'Ramesh', -10001, 'Payment', 'P1'),
        (21, '2026-01-10', 'Cash', 10001, 'Payment', 'P1'),
        (21, '2026-02-05', 'Sales', 5000, 'Sales', 'S1'),
        (21, '2026-02-05', 'Ramesh', -5000, 'Sales', 'S1');
      INSERT INTO users (username, password_hash, display_name, role, is_active, created_at) VALUES
        ('asha', 'no-password', 'Asha', 'client', 1, '2026-01-01T00:00:00'),
        ('nobody', 'no-password', 'Nobody', 'client', 1, '2026-01-01T00:00:00');
      INSERT INTO user_companies (user_id, company_id) SELECT id, 21 FROM users WHERE username = 'asha';
      INSERT INTO sessions (token, user_id, created_at, expires_at) SELECT username || '-session', id,
        '2026-01-01T00:00:00', '2100-01-01T00:00:00' FROM users WHERE username IN ('asha', 'nobody');
    )SQL");
    // The rows were inserted directly, so the month totals are rebuilt for both companies before
    // any request reads them.
    for (int64_t company : {21, 22}) store::rebuild_ledger_month_totals(db, company);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // An empty token sends no cookie at all, which is how the anonymous refusal case is made.
  static httplib::Result post(const std::string& body, const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Cookie", "session_token=" + token);
    return server_->client()->Post("/api/query", headers, body, "application/json");
  }

  static std::vector<std::string> log_lines() {
    // If the log file does not exist yet the stream fails and the loop yields an empty list, so
    // counts start at zero.
    std::ifstream file(server_->dir() / "query_bar_unknown.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  static inline Server* server_ = nullptr;
  static inline std::string admin_;
};

TEST_F(QueryApi, Refusals) {
  struct Case {
    std::string body;
    std::string token;
    int status;
    std::string error;
  };
  const std::string long_question = std::string(4093, 'x') + " ka";  // 4,096 bytes pass, 4,097 do not
  const std::vector<Case> cases = {
      {R"({"q": "cash"})", "", 401, "auth_required"},
      {R"({"q": "cash"})", "not-a-session", 401, "auth_required"},
      {"not json", admin_, 400, "invalid_json"},
      {"[1, 2]", admin_, 400, "invalid_json"},
      {R"({"q": 5})", admin_, 400, "invalid_json"},
      {R"({"q": ["cash"]})", admin_, 400, "invalid_json"},
      {R"({"q": "   "})", admin_, 400, "empty_query"},
      {R"({})", admin_, 400, "empty_query"},
      {json{{"q", long_question + "a"}}.dump(), admin_, 400, "query_too_long"},
      {R"({"q": "cash"})", "nobody-session", 400, "no_company"},
      {R"({"q": "cash", "company_id": "abc"})", admin_, 400, "invalid_company_id"},
      {R"({"q": "cash", "company_id": 21.5})", admin_, 400, "invalid_company_id"},
      {R"({"q": "cash", "company_id": true})", admin_, 400, "invalid_company_id"},
      {R"({"q": "cash", "company_id": "-21"})", admin_, 400, "invalid_company_id"},
      {R"({"q": "cash", "company_id": [21]})", admin_, 400, "invalid_company_id"},
      {R"({"q": "cash", "company_id": 22})", "asha-session", 403, "forbidden"},
      {R"({"q": "cash", "company_id": 999})", admin_, 403, "forbidden"},
  };
  // No refusal may write to the unknown-question log; only the line count is compared.
  const size_t lines_before = log_lines().size();
  for (const auto& c : cases) {
    auto r = post(c.body, c.token);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body.substr(0, 80);
    const json reply = json::parse(r->body);
    // The reply must be exactly these two keys, with nothing extra.
    EXPECT_EQ(reply, (json{{"ok", false}, {"error", c.error}})) << c.body.substr(0, 80);
  }
  EXPECT_EQ(log_lines().size(), lines_before);
  // The same question without the extra "a" is 4,096 bytes and must be answered normally.
  auto longest = post(json{{"q", long_question}}.dump(), admin_);
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->status, 200);
}

TEST_F(QueryApi, CompaniesAndScope) {
  // A numeric string is accepted as a company id, unlike "abc" or "-21" above.
  auto text_id = post(R"({"q": "cash", "company_id": "22"})", admin_);
  ASSERT_TRUE(text_id);
  ASSERT_EQ(text_id->status, 200);
  // Company 22's Cash has closing balance -100 and is shown as ₹100, without the sign.
  EXPECT_EQ(json::parse(text_id->body)["answer"], "Cash balance: ₹100\n  • Cash: ₹100");

  auto first = post(R"({"q": "cash", "company_id": 0})", admin_);  // 0 means the first company (by name)
  // "Alpha & Co" sorts before "Beta <Traders>", so 0 resolves to company 21, whose Cash is -12000.
  EXPECT_EQ(json::parse(first->body)["answer"], "Cash balance: ₹12,000\n  • Cash: ₹12,000");

  // Scope is matched regardless of case and echoed back lower-cased.
  json all = json::parse(post(R"({"q": "ramesh", "company_id": 21, "scope": "ALL"})", admin_)->body);
  EXPECT_EQ(all["scope"], "all");
  // Net is 50,000 receivable minus 400 payable, giving 49,600.
  EXPECT_EQ(all["answer"],
            "\"ramesh\" found in 2 firms:\n  • [Alpha & Co] Ramesh: ₹50,000 receivable\n"
            "  • [Beta <Traders>] Ramesh: ₹400 payable\nNet receivable: ₹49,600");

  // A client asking for all firms is kept to a single company, her only one.
  json client = json::parse(post(R"({"q": "ramesh", "scope": "all"})", "asha-session")->body);
  EXPECT_EQ(client["scope"], "single");
  EXPECT_EQ(client["answer"], "Ramesh: ₹50,000 receivable\nGroup: Sundry Debtors");
}

TEST_F(QueryApi, OddInputGetsOrdinaryRepliesAndExactNames) {
  const size_t before = log_lines().size();
  struct Case {
    std::string q;
    std::string intent;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"!!! ??? ...", "unknown", false},
      // Devanagari is read ("raam ka balance"); no ledger is named so: logged.
      {"\u0930\u093E\u092E \u0915\u093E \u092C\u0948\u0932\u0947\u0902\u0938", "unknown", true},
      {"zz\nqq", "unknown", true},
      {"'; DROP TABLE ledgers; --", "unknown", true},  // no ledger is named "drop table"
      {"cash' OR 1=1 --", "cash_balance", false},
      {"%_%", "unknown", true},  // "_" is a word of its own
      {"ramesh & co \u0915\u093E balance", "party_balance", false},
  };
  for (const auto& c : cases) {
    auto r = post(json{{"q", c.q}, {"company_id", 21}}.dump(), admin_);
    ASSERT_TRUE(r) << c.q;
    EXPECT_EQ(r->status, 200) << c.q;
    EXPECT_EQ(json::parse(r->body)["intent"], c.intent) << c.q;
  }
  // Four cases are marked as logged, so the log must grow by exactly four lines.
  size_t logged = 0;
  for (const auto& c : cases) logged += c.logged ? 1 : 0;
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), before + logged);
  // Each log line holds the question and then its extracted words, separated by " | ".
  EXPECT_NE(lines[before].find(" | \u0930\u093E\u092E \u0915\u093E \u092C\u0948\u0932\u0947\u0902\u0938 | raam"), std::string::npos)
      << lines[before];
  // The newline in the question is written as a space, and the words are joined with commas.
  EXPECT_NE(lines[before + 1].find(" | zz qq | zz,qq"), std::string::npos) << lines[before + 1];
  // The last logged case is "%_%", because the case after it is not logged.
  EXPECT_NE(lines.back().find(" | %_% | _"), std::string::npos) << lines.back();
  auto db = store::open_db(server_->db_path());
  // All eight seeded ledgers are still present after the SQL-looking questions.
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM ledgers")["n"], 8);

  json odd = json::parse(post(R"({"q": "sons balance", "company_id": 21})", admin_)->body);
  EXPECT_EQ(odd["data"]["ledger_name"], "<b>x</b> & Sons/Delhi");
  // The name is percent-encoded twice: '<' becomes %3C and then %253C, and '&' becomes %2526.
  EXPECT_EQ(odd["link"]["href"], "/reports/ledger/%253Cb%253Ex%253C%252Fb%253E%2520%2526%2520Sons%252FDelhi?company_id=21");
  json percent = json::parse(post(R"({"q": "mehta ka khata", "company_id": 21})", admin_)->body);
  EXPECT_EQ(percent["intent"], "party_ledger");
  const std::string target = percent["redirect"];
  // The space becomes %2520 and the '%' becomes %2525 under the same double encoding.
  EXPECT_EQ(target, "/reports/ledger/Mehta%25202%2525CD?company_id=21");
  // The ledger page opens on that very ledger.
  auto page = server_->get(target, admin_);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The page must show the raw name, so decoding on the page side undoes both layers.
  EXPECT_NE(page->body.find("Mehta 2%CD"), std::string::npos);
}

TEST_F(QueryApi, AskPageForEveryPreset) {
  // All 25 preset ids; each must appear as a link on the bare page and render a titled answer.
  const std::vector<std::string> ids = {
      "not_booked",      "top_expenses",     "top_debtors",        "top_creditors",     "new_expenses",
      "low_expenses",    "high_growth",      "zero_balance",       "quarter_compare",   "salary_expenses",
      "negative_ledgers", "top_revenue",     "overdue_debtors",    "large_transactions", "cash_payments_10k",
      "gst_liability",   "loan_balances",    "provisions",         "suspense",          "top_customers",
      "top_vendors",     "fixed_assets",     "capital_accounts",   "monthly_sales",     "journal_entries"};
  auto bare = server_->get("/ask?company_id=21", admin_);
  ASSERT_TRUE(bare);
  ASSERT_EQ(bare->status, 200);
  // Without q the page shows its empty state and no result table.
  EXPECT_NE(bare->body.find("data-ask-empty"), std::string::npos);
  EXPECT_EQ(bare->body.find("data-ask-table"), std::string::npos);
  for (const auto& id : ids) {
    // Inside the HTML attribute the '&' between parameters is escaped as &amp;.
    EXPECT_NE(bare->body.find("href=\"/ask?q=" + id + "&amp;company_id=21\""), std::string::npos) << id;
    auto r = server_->get("/ask?q=" + id + "&company_id=21", admin_);
    ASSERT_TRUE(r) << id;
    EXPECT_EQ(r->status, 200) << id;
    EXPECT_NE(r->body.find("data-ask-title"), std::string::npos) << id;
    EXPECT_EQ(r->body.find("data-ask-unknown"), std::string::npos) << id;
  }
  auto debtors = server_->get("/ask?q=top_debtors&company_id=21", admin_);
  // Ledger names are HTML-escaped in the table, so the tag text appears literally.
  EXPECT_NE(debtors->body.find("&lt;b&gt;x&lt;/b&gt; &amp; Sons/Delhi"), std::string::npos);
  // Ramesh's closing balance of -50000 is shown as a positive amount marked Dr.
  EXPECT_NE(debtors->body.find("50,000.00 Dr"), std::string::npos);
  auto low = server_->get("/ask?q=low_expenses&company_id=21", admin_);
  EXPECT_NE(low->body.find("0.40"), std::string::npos);
  auto cash = server_->get("/ask?q=cash_payments_10k&company_id=21", admin_);
  // The 10001 payment is just over 10,000, so it must be listed.
  EXPECT_NE(cash->body.find("10,001.00"), std::string::npos);
  auto unknown = server_->get("/ask?q=no_such_question&company_id=21", admin_);
  EXPECT_EQ(unknown->status, 200);
  // An unrecognised preset still returns 200 and shows the unknown marker.
  EXPECT_NE(unknown->body.find("data-ask-unknown"), std::string::npos);
  auto other = server_->get("/ask?q=top_debtors&company_id=22", "asha-session");
  EXPECT_NE(other->body.find("Alpha &amp; Co"), std::string::npos);  // the client's own company instead
  auto anonymous = server_->get("/ask");
  // Without a session the page answers 303 rather than rendering.
  EXPECT_EQ(anonymous->status, 303);
}

// Runs last: it takes a table away for a moment to make answering fail.
TEST_F(QueryApi, ZZStoreFailureIsAnInternalError) {
  {
    // The connection sits inside its own block, so it is closed before the request is sent.
    auto db = store::open_db(server_->db_path());
    db.exec("ALTER TABLE ledgers RENAME TO ledgers_away");
  }
  // The request is made while the ledgers table is missing, so answering fails inside the server.
  auto r = post(R"({"q": "cash", "company_id": 21})", admin_);
  {
    // The table is renamed back before any assertion, so a failing ASSERT cannot leave it missing.
    auto db = store::open_db(server_->db_path());
    db.exec("ALTER TABLE ledgers_away RENAME TO ledgers");
  }
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(json::parse(r->body), (json{{"ok", false}, {"error", "internal_error"}}));
  // The server also writes the failure to its output with the [QueryBar] prefix.
  EXPECT_NE(server_->output().find("[QueryBar] error: "), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::itest
