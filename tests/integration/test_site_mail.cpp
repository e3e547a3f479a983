// Mail over real SMTP: a test server (aiosmtpd under Debian's Python) over
// implicit TLS with a throw-away certificate and AUTH required. Signup and
// feedback notices, the launch campaign with a refused and an injected
// address, its retry, the correction campaign and a failed login.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "config/config.hpp"
#include "harness.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Reads the whole file into a string; a file that does not exist yet reads as empty, so the
// polling loops below simply see "not ready yet" instead of failing.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The test mail server and where it writes what it receives.
class MailServer {
 public:
  // The certificate must exist before the Python server starts, because the server is given its
  // cert and key paths as arguments; the same cert later becomes SMTP_CA_FILE, so the client can
  // verify it.
  MailServer() : dir_(make_temp_dir("tarvelo-smtp")), port_(free_port()) {
    fs::create_directory(dir_ / "out");
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
                          "subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                          (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() + " 2>/dev/null";
    // A failed openssl run throws, which aborts the whole suite's setup rather than letting the
    // tests run against a server with no certificate.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", load_config().BASE_DIR + "/tests/integration/smtp_server.py",
                                 std::to_string(port_), (dir_ / "cert.pem").string(), (dir_ / "key.pem").string(),
                                 (dir_ / "out").string(), "team@tarvelo.test", "s3cret"},
        std::map<std::string, std::string>{}, (dir_ / "server.log").string());
    // Polls the server's log up to 200 times at 50 ms, about ten seconds, for the word "ready".
    for (int i = 0; i < 200 && read_text(dir_ / "server.log").find("ready") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Checked once more after the loop, so a timeout throws with the log's content as the reason.
    if (read_text(dir_ / "server.log").find("ready") == std::string::npos) {
      throw std::runtime_error("mail server did not start: " + read_text(dir_ / "server.log"));
    }
  }
  // The process is stopped first so it no longer writes into the directory that is then removed.
  ~MailServer() {
    process_.reset();
    fs::remove_all(dir_);
  }
  // Builds the application's settings for this mail server; the default password matches the one
  // the server was started with, and any other value makes AUTH fail. The landing URL holds &, <
  // and > so the tests can check that the HTML part escapes it and the text part does not.
  std::map<std::string, std::string> settings(const std::string& password = "s3cret") const {
    return {{"NOTIFY_EMAIL", "team@tarvelo.test"},
            {"SMTP_PASS", password},
            {"SMTP_HOST", "localhost"},
            {"SMTP_PORT", std::to_string(port_)},
            {"SMTP_CA_FILE", (dir_ / "cert.pem").string()},
            {"ADMIN_FEEDBACK_EMAIL", "admin@tarvelo.test"},
            {"LANDING_PAGE_URL", "https://tarvelo.test/landing?from=mail&x=<1>"}};
  }
  // Every message received so far, in order of arrival.
  std::vector<json> messages() const {
    // Only .json files count as messages, so connections.log in the same directory is left out.
    std::vector<fs::path> files;
    for (auto& entry : fs::directory_iterator(dir_ / "out")) {
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Sorting by file name is what yields arrival order, so the server's file names must sort in
    // the order the messages came.
    std::sort(files.begin(), files.end());
    std::vector<json> out;
    for (auto& f : files) out.push_back(json::parse(read_text(f)));
    return out;
  }
  // Waits until at least `n` messages arrived.
  std::vector<json> wait_for(size_t n) const {
    // Waits at most 300 × 50 ms, about fifteen seconds, and then returns whatever has arrived,
    // even if that is fewer than n; callers assert the count themselves.
    for (int i = 0; i < 300 && messages().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return messages();
  }
  // Counts the lines of connections.log, one per connection; before any connection, the missing
  // file reads as empty and gives 0.
  size_t connections() const {
    std::string log = read_text(dir_ / "out" / "connections.log");
    return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
  }

 private:
  fs::path dir_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// One mail server and one application server are shared by every test in the suite, so signups and
// messages pile up across tests; each test measures what it sends against a count taken
// beforehand.
class Mail : public ::testing::Test {
 protected:
  // The mail server is built first because its port and certificate go into the Server's settings;
  // the admin session is then reused by every test through admin_.
  static void SetUpTestSuite() {
    mail_ = new MailServer();
    server_ = new Server(mail_->settings());
    admin_ = new std::string(server_->login("admin", "quilp905"));
  }
  // The application server is deleted before the mail server it sends to.
  static void TearDownTestSuite() {
    delete server_;
    delete mail_;
    delete admin_;
  }
  // Inserts a row directly into the store, bypassing the signup form, so the test can choose
  // created_at and whether the row counts as already mailed.
  static void add_signup(const std::string& name, const std::string& email, const std::string& created,
                         const char* sent_at = nullptr, const char* would_pay = "Yes") {
    auto db = store::open_db(server_->db_path());
    SQLite::Statement insert(db,
                             "INSERT INTO waitlist (name, email, would_pay, created_at, sent_at, sent_status, "
                             "sent_attempts) VALUES (?, ?, ?, ?, ?, ?, NULL)");
    insert.bind(1, name);
    insert.bind(2, email);
    insert.bind(3, would_pay);
    insert.bind(4, created);
    // A given sent_at also sets sent_status to "ok"; otherwise parameters 5 and 6 stay unbound,
    // which SQLite treats as NULL, so the row is unsent. sent_attempts is NULL either way.
    if (sent_at) {
      insert.bind(5, sent_at);
      insert.bind(6, "ok");
    }
    insert.exec();
  }
  static json signup_row(const std::string& email) {
    auto db = store::open_db(server_->db_path());
    return store::query_one(db, "SELECT * FROM waitlist WHERE email = ?", email);
  }
  // Posts the form as admin and returns what location_text makes of the response, which the tests
  // compare against "/admin/waitlist?status=…" strings.
  static std::string campaign(const std::string& path, const std::string& body = "") {
    return location_text(server_->post_form(path, body, *admin_));
  }
  static MailServer* mail_;
  static Server* server_;
  static std::string* admin_;
};
// The static pointers start out null and are set only in SetUpTestSuite.
MailServer* Mail::mail_ = nullptr;
Server* Mail::server_ = nullptr;
std::string* Mail::admin_ = nullptr;

TEST_F(Mail, SignupNoticeAndFeedbackNotice) {
  // Messages from earlier tests may exist, so the test expects exactly one more than this count.
  size_t before = mail_->messages().size();
  // The name is non-ASCII and the firm name holds & plus escaped bytes; the expected subject below
  // shows the firm as "(Rao & Co)".
  std::string body = "name=" + web::url_encode("राव Asha") + "&email=asha%40example.in&phone=9876543210&firm_name=" +
                     web::url_encode("Rao & Co\xE2\x80\xA8") + "&num_clients=1-10&would_pay=Yes&message=hi&consent=1";
  auto r = server_->client()->Post("/waitlist", body, "application/x-www-form-urlencoded");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  auto messages = mail_->wait_for(before + 1);
  // Exactly one new message, so the signup sends one notice and no duplicate.
  ASSERT_EQ(messages.size(), before + 1);
  json notice = messages.back();
  EXPECT_EQ(notice["mail_from"], "team@tarvelo.test");
  EXPECT_EQ(notice["rcpt_tos"], json::array({"team@tarvelo.test"}));
  // "#1" holds because this is the first signup posted to the suite's fresh store.
  EXPECT_EQ(notice["subject"], "Tarvelo Waitlist #1: राव Asha (Rao & Co)");
  // The receiving side found no defects, so the non-ASCII subject and body arrived well-formed.
  EXPECT_EQ(notice["defects"], 0);
  ASSERT_EQ(notice["parts"].size(), 1u);
  EXPECT_EQ(notice["parts"][0]["type"], "text/plain");
  EXPECT_NE(notice["parts"][0]["text"].get<std::string>().find("New Tarvelo Waitlist Signup #1!\n\nName: राव Asha\n"),
            std::string::npos);
  EXPECT_NE(server_->output().find("[WAITLIST] Email notification sent to team@tarvelo.test"), std::string::npos);

  // The description carries a CR LF followed by "Bcc:", to check that it cannot start a new
  // header.
  auto ticket = server_->client()->Post("/api/feedback", {{"Cookie", "session_token=" + *admin_}},
                                        json{{"description", "Need\r\nBcc: x@evil.test a CMA export"},
                                             {"category", "custom_report"}}
                                            .dump(),
                                        "application/json");
  ASSERT_TRUE(ticket);
  ASSERT_EQ(ticket->status, 200);
  messages = mail_->wait_for(before + 2);
  ASSERT_EQ(messages.size(), before + 2);
  json feedback = messages.back();
  EXPECT_EQ(feedback["rcpt_tos"], json::array({"admin@tarvelo.test"}));
  EXPECT_EQ(feedback["reply_to"], "team@tarvelo.test");
  EXPECT_EQ(feedback["from"], "Tarvelo <team@tarvelo.test>");
  // Each of CR and LF becomes a space: "Need\r\nBcc" turns into "Need  Bcc", with two spaces, and
  // stays inside the subject.
  EXPECT_EQ(feedback["subject"], "Tarvelo [TR-0001] custom_report: Need  Bcc: x@evil.test a CMA export");
  // value("bcc", 0) reads a missing key as zero, so the check passes only if no Bcc header exists
  // at all.
  EXPECT_EQ(feedback["header_count"].value("bcc", 0), 0);
  // rfind with position 0 equal to 0 is a starts-with check on the body.
  EXPECT_EQ(feedback["parts"][0]["text"].get<std::string>().rfind("New Custom Report — TR-0001\n\n", 0), 0u);
}

// Six unsent rows cover the cases: normal, refused by the server, padded address with HTML in the
// name, CR LF in the address, no @, and "too expensive". The seventh row already counts as sent.
TEST_F(Mail, LaunchCampaignRetryAndCorrection) {
  add_signup("Asha Rao", "c1@example.in", "2026-01-01T10:00:00");
  add_signup("Refused Person", "refuse@example.in", "2026-01-01T10:00:01");
  add_signup("<b>Bold</b> Guy", " c3@example.in ", "2026-01-01T10:00:02");
  add_signup("Injected", "x@example.in\r\nRCPT TO:<y@evil.test>", "2026-01-01T10:00:03");
  add_signup("No At", "nobody.example.in", "2026-01-01T10:00:04");
  add_signup("", "c6@example.in", "2026-01-01T10:00:05", nullptr, "No, too expensive");
  add_signup("Old", "old@example.in", "2025-12-01T10:00:00", "2025-12-02T10:00:00");
  // Earlier signups of this suite (the notice test) are mailed too.
  auto db = store::open_db(server_->db_path());
  // Counts every unsent row, the notice test's signup included, so the expectations below hold
  // whatever ran before.
  int pending_before = db.execAndGet("SELECT COUNT(*) FROM waitlist WHERE sent_at IS NULL OR sent_at = ''").getInt();

  // The dry run counts every unsent row, even those it will later skip or fail; excluding "too
  // expensive" drops exactly the one row whose would_pay says so.
  EXPECT_EQ(campaign("/admin/waitlist/blast", "only_unsent=1&dry_run=1"),
            "/admin/waitlist?status=Dry run — would send to " + std::to_string(pending_before) +
                " recipients. Uncheck 'Dry run' to actually send.");
  EXPECT_EQ(campaign("/admin/waitlist/blast", "only_unsent=1&exclude_too_expensive=1&dry_run=1"),
            "/admin/waitlist?status=Dry run — would send to " + std::to_string(pending_before - 1) +
                " recipients. Uncheck 'Dry run' to actually send.");

  size_t before = mail_->messages().size();
  size_t connections_before = mail_->connections();
  // While the campaign runs, the page shows its progress and a second one is refused.
  auto running = std::async(std::launch::async, [] {
    return campaign("/admin/waitlist/blast", "only_unsent=1&exclude_too_expensive=1");
  });
  bool saw_progress = false;
  // Polls up to 200 × 20 ms for the progress text; the one-second pause after each message keeps
  // the campaign running long enough to be seen.
  for (int i = 0; i < 200 && !saw_progress; ++i) {
    auto page = server_->get("/admin/waitlist", *admin_);
    saw_progress = page && page->body.find("Sending: ") != std::string::npos;
    if (!saw_progress) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(saw_progress);
  EXPECT_EQ(campaign("/admin/waitlist/apology"), "/admin/waitlist?status=A campaign is already running");
  std::string done = running.get();
  // With pending_before at 7, for example, earlier is 1, and the expected status reads "3 sent, 2
  // failed": c1, c3 and the earlier row are sent; the refused and the CR LF address fail; the row
  // without @ and the excluded row are not counted.
  int earlier = pending_before - 6;  // the notice test's signup, mailed like the others
  EXPECT_EQ(done, "/admin/waitlist?status=Blast complete: " + std::to_string(2 + earlier) + " sent, 2 failed");

  auto messages = mail_->messages();
  // Only the messages this campaign added.
  std::vector<json> launched(messages.begin() + static_cast<long>(before), messages.end());
  std::vector<std::string> recipients;
  for (auto& m : launched) recipients.push_back(m["rcpt_tos"][0]);
  EXPECT_EQ(std::count(recipients.begin(), recipients.end(), "c1@example.in"), 1);
  // The padded address is mailed once, under its trimmed form.
  EXPECT_EQ(std::count(recipients.begin(), recipients.end(), "c3@example.in"), 1);
  for (auto& m : launched) {
    // One recipient per message, and "evil.test" nowhere in the raw text, so the CR LF address
    // never reached the wire as an extra recipient.
    EXPECT_EQ(m["rcpt_tos"].size(), 1u);
    EXPECT_EQ(m["raw"].get<std::string>().find("evil.test"), std::string::npos);
    EXPECT_EQ(m["from"], "Tarvelo <team@tarvelo.test>");
    EXPECT_EQ(m["reply_to"], "team@tarvelo.test");
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["type"], "text/plain");
    EXPECT_EQ(m["parts"][1]["type"], "text/html");
  }
  // Pauses of a second after each message sent.
  for (size_t i = 1; i < launched.size(); ++i) {
    // The 0.95 bound leaves timing slack under the one-second pause.
    EXPECT_GE(launched[i]["time"].get<double>() - launched[i - 1]["time"].get<double>(), 0.95);
  }
  auto c3_at = std::find(recipients.begin(), recipients.end(), "c3@example.in");
  ASSERT_NE(c3_at, recipients.end());
  json c3 = launched[static_cast<size_t>(c3_at - recipients.begin())];
  std::string text = c3["parts"][0]["text"], html = c3["parts"][1]["text"];
  // The text part keeps the name as typed; the HTML part must show it escaped, and must escape the
  // landing URL inside href as well.
  EXPECT_EQ(text.rfind("Hello <b>Bold</b>,\n", 0), 0u);
  EXPECT_NE(html.find("Hello &lt;b&gt;Bold&lt;/b&gt;,"), std::string::npos);
  EXPECT_NE(html.find("href=\"https://tarvelo.test/landing?from=mail&amp;x=&lt;1&gt;\""), std::string::npos);
  EXPECT_NE(text.find("https://tarvelo.test/landing?from=mail&x=<1>"), std::string::npos);
  EXPECT_EQ(mail_->connections() - connections_before, 1u + 1u) << "one connection, and one more after the refusal";

  json ok = signup_row("c1@example.in");
  EXPECT_EQ(ok["sent_status"], "ok");
  EXPECT_EQ(ok["sent_attempts"], 1);
  EXPECT_TRUE(ok["sent_at"].is_string());
  json refused = signup_row("refuse@example.in");
  EXPECT_TRUE(refused["sent_at"].is_null());
  EXPECT_EQ(refused["sent_attempts"], 1);
  EXPECT_NE(refused["sent_status"].get<std::string>().find("550"), std::string::npos) << refused["sent_status"];
  // The CR LF address counts as an attempt that failed, while the address without @ is left
  // untouched, with both status and attempts still NULL.
  json injected = signup_row("x@example.in\r\nRCPT TO:<y@evil.test>");
  EXPECT_EQ(injected["sent_status"], "invalid address");
  EXPECT_EQ(injected["sent_attempts"], 1);
  json skipped = signup_row("nobody.example.in");
  EXPECT_TRUE(skipped["sent_status"].is_null());
  EXPECT_TRUE(skipped["sent_attempts"].is_null());
  EXPECT_TRUE(signup_row("c6@example.in")["sent_at"].is_null());  // left out as too expensive
  auto page = server_->get("/admin/waitlist", *admin_);
  ASSERT_TRUE(page);
  // The admin page shows a green "ok" badge and escapes the stored name.
  EXPECT_NE(page->body.find("<span class=\"badge tone-green\">ok · "), std::string::npos);
  EXPECT_NE(page->body.find("&lt;b&gt;Bold&lt;/b&gt; Guy"), std::string::npos);

  // "Only unsent" again is the retry: the failed rows are tried once more.
  EXPECT_EQ(campaign("/admin/waitlist/blast", "only_unsent=1&exclude_too_expensive=1"),
            "/admin/waitlist?status=Blast complete: 0 sent, 2 failed");
  // The retry counts a second attempt on the refused row.
  EXPECT_EQ(signup_row("refuse@example.in")["sent_attempts"], 2);

  // The correction reaches exactly the rows mailed successfully, and changes none.
  int sent_ok = db.execAndGet("SELECT COUNT(*) FROM waitlist WHERE sent_status = 'ok'").getInt();
  before = mail_->messages().size();
  EXPECT_EQ(campaign("/admin/waitlist/apology"),
            "/admin/waitlist?status=Apology sent: " + std::to_string(sent_ok) + " delivered, 0 failed");
  messages = mail_->messages();
  ASSERT_EQ(messages.size(), before + static_cast<size_t>(sent_ok));
  EXPECT_EQ(messages.back()["subject"], "Correction: the right link to Tarvelo");
  // c1 still has one attempt, so the apology leaves the rows' counters as they were.
  EXPECT_EQ(signup_row("c1@example.in")["sent_attempts"], 1);
}

// Own servers, so the wrong password does not disturb the shared suite; a login failure has to end
// the campaign before any row gets an attempt.
TEST(MailLogin, WrongPasswordStopsTheCampaignBeforeAnyRow) {
  MailServer mail;
  Server server(mail.settings("wrong"));
  std::string admin = server.login("admin", "quilp905");
  {
    auto db = store::open_db(server.db_path());
    store::execute(db, "INSERT INTO waitlist (name, email, created_at) VALUES ('A', 'a@example.in', '2026-01-01')");
  }
  std::string status = location_text(server.post_form("/admin/waitlist/blast", "only_unsent=1", admin));
  EXPECT_EQ(status.rfind("/admin/waitlist?status=SMTP login failed: ", 0), 0u) << status;
  auto db = store::open_db(server.db_path());
  // COALESCE turns a NULL sent_attempts into 0, so the check passes for a row that was never
  // touched.
  EXPECT_EQ(db.execAndGet("SELECT COALESCE(sent_attempts, 0) FROM waitlist").getInt(), 0);
  EXPECT_TRUE(mail.messages().empty());
}


// A mail server that accepts the connection and then says nothing holds the
// signup for the mail time-out at most; the signup itself succeeds.
TEST(MailTimeout, HungServerDelaysTheSignupNoticeOnlyBriefly) {
  // The address is zeroed, so sin_port 0 lets the kernel pick a free loopback port; getsockname
  // then reads that port back.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);  // never accepted: the handshake completes, nothing is said
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  Server server(std::map<std::string, std::string>{{"NOTIFY_EMAIL", "team@tarvelo.test"},
                 {"SMTP_PASS", "pw"},
                 {"SMTP_HOST", "127.0.0.1"},
                 {"SMTP_PORT", std::to_string(ntohs(address.sin_port))}});
  // Times the signup request, which includes the attempt to send the notice to the silent server.
  auto started = std::chrono::steady_clock::now();
  auto r = server.client()->Post("/waitlist",
                                 "name=Asha+Rao&email=asha%40example.in&phone=9876543210&firm_name=Rao&"
                                 "num_clients=1-10&would_pay=Yes&consent=1",
                                 "application/x-www-form-urlencoded");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::close(listener);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The 30-second bound is what "briefly" means here; the request still returns 200, the failure
  // is only logged, and the row is stored.
  EXPECT_LT(seconds, 30.0);
  EXPECT_NE(server.output().find("[WAITLIST] Email notification failed: "), std::string::npos);
  auto db = store::open_db(server.db_path());
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM waitlist").getInt(), 1);
}

}  // namespace
}  // namespace tarvelo::itest
