// Feedback over real HTTP: local tickets, forwarded tickets with their limits,
// the administrator's list, and forwarding from an installation to a cloud
// deployment that is down, then up.
#include <gtest/gtest.h>

#include <thread>

#include "harness.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::ordered_json;

// Sends a JSON POST through the server's client. The session cookie and the X-Forwarded-For hop
// are added only when their strings are non-empty, so the defaults give a request with no session
// and no forwarded address.
httplib::Result post_json(const Server& server, const std::string& path, const std::string& body,
                          const std::string& token = "", const std::string& address = "") {
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Cookie", "session_token=" + token);
  if (!address.empty()) headers.emplace("X-Forwarded-For", address);
  return server.client()->Post(path, headers, body, "application/json");
}

// Parses the body with exceptions turned off, so malformed JSON gives a discarded value instead of
// throwing. A failed request gives a null json, and the comparisons that follow then fail without
// crashing the test.
json answer(const httplib::Result& r) { return r ? json::parse(r->body, nullptr, false) : json(); }

// One server and one admin session are shared by every test in the suite. Tickets, row counts and
// rate-limit windows therefore carry over from test to test, and no test may assume an empty
// store.
class Feedback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server(std::map<std::string, std::string>{{"DISABLE_AUTO_SYNC", "1"}});
    // The token is kept on the heap, like the server, so both live until TearDownTestSuite. Later
    // posts send it as the session cookie.
    admin_ = new std::string(server_->login("admin", "quilp905"));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete admin_;
  }
  // Opens a new connection on each call, so it reads whatever the server has written by then.
  static json row(const std::string& ticket) {
    auto db = store::open_db(server_->db_path());
    return store::query_one(db, "SELECT * FROM feature_requests WHERE ticket_id = ?", ticket);
  }
  static Server* server_;
  static std::string* admin_;
};
Server* Feedback::server_ = nullptr;
std::string* Feedback::admin_ = nullptr;

TEST_F(Feedback, LocalTicketNeedsASignedInUserAndValidJson) {
  // No token is sent, and the body is otherwise valid, so the refusal comes from the sign-in rule
  // alone.
  auto r = post_json(*server_, "/api/feedback", R"({"description": "x"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(answer(r), (json{{"ok", false}, {"error", "Authentication required"}}));
  // Each case is sent with the admin session, so a 400 comes from the body checks. Malformed text
  // and a JSON array both count as "Invalid JSON". A blank description and a non-string
  // description both count as missing.
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {{"{not json", "Invalid JSON"},
               {"[\"description\"]", "Invalid JSON"},
               {R"({"description": "   "})", "Description is required"},
               {R"({"description": {"text": "x"}})", "Description is required"}};
  for (auto& c : cases) {
    auto refused = post_json(*server_, "/api/feedback", c.body, *admin_);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400) << c.body;
    EXPECT_EQ(answer(refused), (json{{"ok", false}, {"error", c.error}})) << c.body;
  }
}

TEST_F(Feedback, LocalTicketIsNumberedStoredAndNeverForwardedFromTheCloud) {
  // Surrounding spaces, markup in the description and an empty email show which parts are stored
  // as given and which are normalised.
  json body{{"description", "  <script>alert(1)</script> totals wrong  "},
            {"category", "bug"},
            {"page", "/reports/pl?company_id=1"},
            {"company_name", "Alpha <Traders>"},
            {"email", ""}};
  auto r = post_json(*server_, "/api/feedback", body.dump(), *admin_);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  json a = answer(r);
  ASSERT_TRUE(a["ticket_id"].is_string());
  std::string ticket = a["ticket_id"];
  EXPECT_EQ(ticket.rfind("TR-", 0), 0u);
  EXPECT_EQ(a["message"], "Thank you! Your ticket ID is " + ticket + ".");
  json stored = row(ticket);
  // The description is trimmed but keeps its markup unescaped, and the empty email is stored as
  // NULL.
  EXPECT_EQ(stored["description"], "<script>alert(1)</script> totals wrong");
  EXPECT_EQ(stored["status"], "open");
  EXPECT_TRUE(stored["email"].is_null());
  // The log line gives the ticket id, the category and the signed-in username ahead of the
  // description.
  EXPECT_NE(server_->output().find("[FEEDBACK] " + ticket + " New bug from admin: <script>alert(1)</script>"),
            std::string::npos);
  auto db = store::open_db(server_->db_path());
  // The suite's server is given no CLOUD_SERVICE_URL, and its outbox stays empty after a local
  // ticket.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM feedback_outbox").getInt(), 0);
}

TEST_F(Feedback, ForwardedTicketsKeepTheMachineRuleAndTheAddressCeiling) {
  // The machine id contains "%" and "_". Only its first 12 characters ("mach%ine_000") appear in
  // the stored page, after the version and before the username.
  json first{{"description", "from a machine"}, {"machine_id", "mach%ine_0001xyz"}, {"version", "1.1.6"},
             {"username", "ravi"}, {"page", "/ask"}};
  // No session is sent, so public feedback is accepted anonymously. The rate limits key on the
  // forwarded address.
  auto r1 = post_json(*server_, "/api/public-feedback", first.dump(), "", "192.0.2.10");
  ASSERT_TRUE(r1);
  EXPECT_EQ(r1->status, 200);
  EXPECT_EQ(answer(r1), (json{{"ok", true}}));
  auto db = store::open_db(server_->db_path());
  json stored = store::query_one(db, "SELECT * FROM feature_requests WHERE description = 'from a machine'");
  // The page is rewritten with a "[REMOTE v<version> mid=<id prefix> u=<username>]" prefix ahead
  // of the original page.
  EXPECT_EQ(stored["page"], "[REMOTE v1.1.6 mid=mach%ine_000 u=ravi] /ask");
  EXPECT_NE(server_->output().find("[REMOTE-FEEDBACK] " + stored["ticket_id"].get<std::string>() +
                                   " from mid=mach%ine_000 v=1.1.6: from a machine"),
            std::string::npos);
  // With no mail settings, the email step is skipped and logged, and the ticket is still accepted.
  EXPECT_NE(server_->output().find("[REMOTE-FEEDBACK] SMTP not configured — email skipped"), std::string::npos);

  // The same machine id is refused with 429 even though it comes from a new address, so the
  // machine rule counts the id and not the address.
  auto again = post_json(*server_, "/api/public-feedback", first.dump(), "", "192.0.2.11");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 429);
  EXPECT_EQ(answer(again), (json{{"ok", false}, {"error", "Too many requests"}}));
  // "%" and "_" are no wildcards: another machine whose id they would match goes through.
  json other = first;
  // This id differs from the stored prefix only where "%" and "_" sit. A pattern match on the
  // prefix would have taken it for the same machine.
  other["machine_id"] = "machXine_0001";
  auto r3 = post_json(*server_, "/api/public-feedback", other.dump(), "", "192.0.2.12");
  ASSERT_TRUE(r3);
  EXPECT_EQ(r3->status, 200);

  // Without a machine id only the per-address ceiling applies: 20 in 10 minutes.
  json anonymous{{"description", "anonymous"}};
  // This address is used nowhere else, so exactly 20 posts pass before the ceiling. ASSERT stops
  // at the first post that does not pass.
  for (int i = 0; i < 20; ++i) {
    auto r = post_json(*server_, "/api/public-feedback", anonymous.dump(), "", "192.0.2.99");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << i;
  }
  auto over = post_json(*server_, "/api/public-feedback", anonymous.dump(), "", "192.0.2.99");
  ASSERT_TRUE(over);
  EXPECT_EQ(over->status, 429);
  // The refused 21st post stored nothing, so exactly 20 rows exist.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM feature_requests WHERE description = 'anonymous'").getInt(), 20);
  // The ceiling is counted per address, and a different address starts again from zero.
  auto elsewhere = post_json(*server_, "/api/public-feedback", anonymous.dump(), "", "192.0.2.100");
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->status, 200);
}

TEST_F(Feedback, AdminPageShowsEveryTicketEscapedWithBadges) {
  auto db = store::open_db(server_->db_path());
  // The row has an empty ticket id, company and page, markup in its description and a millisecond
  // timestamp. It checks how sparse rows and the timestamp format are rendered.
  store::execute(db,
                 "INSERT INTO feature_requests (ticket_id, company_name, page, category, description, email, status, "
                 "created_at) VALUES ('', '', '', 'feature_request', 'old <b>row</b>', NULL, 'in_progress', "
                 "'2020-01-02T03:04:05.123')");
  auto visitor = server_->get("/admin/feedback");
  ASSERT_TRUE(visitor);
  // Without a session, the admin page redirects with 303 instead of answering 401.
  EXPECT_EQ(visitor->status, 303);
  auto r = server_->get("/admin/feedback", *admin_);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  // The count is taken after the insert and includes rows from every earlier test, so the heading
  // must match the full table.
  int n = db.execAndGet("SELECT COUNT(*) FROM feature_requests").getInt();
  EXPECT_NE(r->body.find("Feedback &amp; Feature Requests (" + std::to_string(n) + " entries)"), std::string::npos);
    // The fragments check the navigation links, the escaping of both the inserted row and the
    // earlier script ticket, the status and category badges, and the timestamp shown as day,
    // month, year and 12-hour time.
    for (const char* part : {"href=\"/admin/users\">User Management", "href=\"/admin/waitlist\">Waitlist",
                           "href=\"/dashboard\">Dashboard", "old &lt;b&gt;row&lt;/b&gt;",
                           "<span class=\"badge tone-blue\">In Progress</span>",
                           "<span class=\"badge tone-purple\">Feature Request</span>", "2 Jan 2020, 3:04 am<",
                           "&lt;script&gt;alert(1)&lt;/script&gt;"}) {
    EXPECT_NE(r->body.find(part), std::string::npos) << part;
  }
  // Raw markup from either row must appear nowhere in the page.
  EXPECT_EQ(r->body.find("<script>alert(1)"), std::string::npos);
  EXPECT_EQ(r->body.find("<b>row"), std::string::npos);
}

// Polls the store until `sql` counts `expected`, or 30 s pass.
bool wait_for_count(const Server& server, const std::string& sql, int expected) {
  // 300 polls 100 ms apart make the 30 s limit. A new connection on each poll sees the latest
  // committed writes.
  for (int i = 0; i < 300; ++i) {
    auto db = store::open_db(server.db_path());
    if (db.execAndGet(sql).getInt() == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(FeedbackForwarding, QueuedTicketsReachTheCloudOnceAfterItComesUp) {
  // The cloud server is built but not started, so its port is known for the desktop's
  // CLOUD_SERVICE_URL while nothing listens on it.
  Server cloud(std::map<std::string, std::string>{{"DISABLE_AUTO_SYNC", "1"}}, /*start_now=*/false);
  Server desktop({{"CLOUD_SERVICE_URL", "http://127.0.0.1:" + std::to_string(cloud.port())}});
  std::string token = desktop.login("admin", "quilp905");
  for (const char* text : {"first while the cloud is down", "second while the cloud is down"}) {
    auto r = post_json(desktop, "/api/feedback", json{{"description", text}, {"page", "/dashboard"}}.dump(), token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);  // the answer never waits for the cloud
  }
  // Exactly one of the two queued entries must have been tried and still be in the outbox.
  ASSERT_TRUE(wait_for_count(desktop, "SELECT COUNT(*) FROM feedback_outbox WHERE attempts >= 1", 1));
  EXPECT_NE(desktop.output().find("[FEEDBACK] Cloud forward failed (non-fatal): "), std::string::npos);

  // The cloud is started before the desktop restarts, so the pending forwards sent at start find
  // it listening.
  desktop.stop();
  cloud.start();
  desktop.start();  // pending forwards go out at start, 6 s apart
  // On failure, the desktop's output is printed to show its forwarding log.
  ASSERT_TRUE(wait_for_count(cloud, "SELECT COUNT(*) FROM feature_requests", 2)) << desktop.output();
  ASSERT_TRUE(wait_for_count(desktop, "SELECT COUNT(*) FROM feedback_outbox WHERE status = 'delivered'", 2));
  auto db = store::open_db(cloud.db_path());
  // Ordering by id shows that the two tickets arrived once each and in the order they were queued.
  auto rows = store::query(db, "SELECT description, page FROM feature_requests ORDER BY id");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["description"], "first while the cloud is down");
  EXPECT_EQ(rows[1]["description"], "second while the cloud is down");
  std::string page = rows[0]["page"];
  // Forwarded tickets get the same remote prefix as public feedback, here with the desktop's
  // signed-in username.
  EXPECT_EQ(page.rfind("[REMOTE v1.1.6 mid=", 0), 0u) << page;
  EXPECT_NE(page.find(" u=admin] /dashboard"), std::string::npos) << page;
  // Neither forward was answered with 429, although both came from the same machine.
  EXPECT_EQ(desktop.output().find("[FEEDBACK] Forwarded to cloud: HTTP 429"), std::string::npos);
  EXPECT_NE(desktop.output().find("[FEEDBACK] Forwarded to cloud: HTTP 200"), std::string::npos);

  // An answer that no retry can change (here 404: a wrong address) gives the
  // forward up at once, and says so.
  Server misdirected(std::map<std::string, std::string>{
      {"CLOUD_SERVICE_URL", "http://127.0.0.1:" + std::to_string(cloud.port()) + "/no-such-place"}});
  // This server has its own store, so its first ticket is numbered TR-0001.
  std::string other = misdirected.login("admin", "quilp905");
  auto r = post_json(misdirected, "/api/feedback", json{{"description", "lost cause"}}.dump(), other);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  ASSERT_TRUE(wait_for_count(misdirected, "SELECT COUNT(*) FROM feedback_outbox WHERE status = 'given_up'", 1));
  auto misdirected_db = store::open_db(misdirected.db_path());
  json entry = store::query_one(misdirected_db, "SELECT attempts, last_error FROM feedback_outbox");
  // One attempt, with the HTTP status kept as the last error, shows that the entry was given up
  // without a retry.
  EXPECT_EQ(entry["attempts"], 1);
  EXPECT_EQ(entry["last_error"], "HTTP 404");
  EXPECT_NE(misdirected.output().find("[FEEDBACK] Cloud refused TR-0001: HTTP 404; not forwarded"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::itest
