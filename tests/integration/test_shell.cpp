// The application shell over real HTTP: sign-in, sessions, the root
// redirects, the wizard's count endpoint, refusals of bad input, start-up and
// shut-down.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "harness.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

// Returns an empty string when the request got no answer, so callers never dereference a failed
// result.
std::string header(const httplib::Result& r, const std::string& name) {
  return r ? r->get_header_value(name.c_str()) : "";
}

// One server is shared by every TEST_F of this suite: created before the first test, deleted after
// the last. Each test must undo what it stores, as the root-redirect test does by deleting its
// companies.
class Shell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new Server(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Server* server_;
};
Server* Shell::server_ = nullptr;

TEST_F(Shell, SignInSetsTheSessionCookieAndLandsOnTheWizard) {
  // Spaces around the name and capitals are ignored: " ADMIN " signs in as admin. It lands on the
  // wizard because the store has no companies yet.
  auto r = server_->post_form("/login", "username=%20ADMIN%20&password=quilp905");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 303);
  EXPECT_EQ(header(r, "Location"), "/onboarding");
  std::string cookie = header(r, "Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Lax"), std::string::npos);
  EXPECT_NE(cookie.find("Path=/"), std::string::npos);
  // 259200 s / 86400 = 3 days of session.
  EXPECT_NE(cookie.find("Max-Age=259200"), std::string::npos);
  // No Secure flag, since the server is reached over plain HTTP here.
  EXPECT_EQ(cookie.find("Secure"), std::string::npos);
  std::string token = session_cookie_of(r);
  // Checks only the token's length, 43 characters.
  EXPECT_EQ(token.size(), 43u);

  auto wizard = server_->get("/onboarding", token);
  ASSERT_TRUE(wizard);
  EXPECT_EQ(wizard->status, 200);
  EXPECT_NE(wizard->body.find("data-onboarding"), std::string::npos);
  EXPECT_NE(wizard->body.find("Administrator"), std::string::npos);
}

TEST_F(Shell, WrongPasswordShowsTheFormAgainWithTheNameKept) {
  // The encoded name is "<b>admin": a markup tag typed into the name field.
  auto r = server_->post_form("/login", "username=%3Cb%3Eadmin&password=nope");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("Invalid username or password."), std::string::npos);
  // The typed name comes back escaped, never as markup.
  EXPECT_NE(r->body.find("&lt;b&gt;admin"), std::string::npos);
  EXPECT_EQ(r->body.find("<b>admin"), std::string::npos);
  // A failed sign-in must not start a session.
  EXPECT_TRUE(session_cookie_of(r).empty());
}

// Anonymous goes to the sign-in page; signed in with no companies goes to the wizard; with
// companies it goes to a dashboard.
TEST_F(Shell, RootRedirectsByStateOnADesktopInstallation) {
  auto anonymous = server_->get("/");
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 307);
  EXPECT_EQ(header(anonymous, "Location"), "/login");

  std::string token = server_->login("admin", "quilp905");
  auto none = server_->get("/", token);
  EXPECT_EQ(none->status, 307);
  EXPECT_EQ(header(none, "Location"), "/onboarding");
  EXPECT_EQ(server_->get("/api/companies-count", token)->body, R"({"count":0})");

  {
    auto db = store::open_db(server_->db_path());
    // The '&' tests that a name with markup-significant characters is stored and found as typed.
    db.exec("INSERT INTO companies (name) VALUES ('Zeta Exports'), ('Alpha & Co')");
  }
  auto some = server_->get("/", token);
  EXPECT_EQ(some->status, 307);
  auto db = store::open_db(server_->db_path());
  int alpha = db.execAndGet("SELECT id FROM companies WHERE name = 'Alpha & Co'").getInt();
  // Zeta Exports is inserted first, yet the redirect names Alpha & Co's id, so the chosen company
  // follows name order, not insertion order.
  EXPECT_EQ(header(some, "Location"), "/dashboard?company_id=" + std::to_string(alpha));
  EXPECT_EQ(server_->get("/api/companies-count", token)->body, R"({"count":2})");
  // Restores the shared server's empty company table for the other tests.
  db.exec("DELETE FROM companies");
}

TEST_F(Shell, CountEndpointAnswers401WithoutASession) {
  // An empty token, an arbitrary string, and 43 x's, the length of a real token: the right length
  // alone does not pass.
  for (const std::string& token : {std::string(), std::string("not-a-session"), std::string(43, 'x')}) {
    auto r = server_->get("/api/companies-count", token);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->body, R"({"error":"unauthorized"})");
  }
  // A page, unlike the API, answers a bad session with a 303 redirect to sign-in instead of 401.
  auto page = server_->get("/onboarding", "not-a-session");
  EXPECT_EQ(page->status, 303);
  EXPECT_EQ(header(page, "Location"), "/login");
}

TEST_F(Shell, ServiceWorkerAndStaticFilesNeedNoSession) {
  auto sw = server_->get("/sw.js");
  ASSERT_TRUE(sw);
  EXPECT_EQ(sw->status, 200);
  EXPECT_EQ(header(sw, "Content-Type"), "application/javascript");
  auto css = server_->get("/static/css/app.css");
  EXPECT_EQ(css->status, 200);
  // A path climbing out of the static folder to the database file is answered 404.
  EXPECT_EQ(server_->get("/static/../dashboard.db")->status, 404);
}

TEST_F(Shell, BadInputIsRefusedWithClearStatuses) {
  struct Case {
    const char* what;
    std::string path;
    // Cases with an empty body are sent as GET; the rest as form POSTs.
    std::string body;  // empty: GET
    int status;
  };
  std::string long_name(5000, 'a');
  std::string huge_form(70 * 1024, 'a');
  // 422 for missing fields. 400 for a broken percent-encoded byte sequence and for a
  // 5000-character value. 413 for a 70 KiB form. 404 for unknown pages and APIs.
  const Case cases[] = {
      {"missing password", "/login", "username=admin", 422},
      {"missing both", "/login", "x=1", 422},
      {"invalid UTF-8", "/login", "username=%C3%28&password=x", 400},
      {"over-long value", "/login", "username=" + long_name + "&password=x", 400},
      {"over-long form", "/login", "username=" + huge_form + "&password=x", 413},
      {"unknown page", "/no/such/page", "", 404},
      {"unknown api", "/api/nothing-here", "", 404},
  };
  for (const Case& c : cases) {
    auto r = c.body.empty() ? server_->get(c.path) : server_->post_form(c.path, c.body);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
  }
  auto db = store::open_db(server_->db_path());
  // None of the refused sign-ins created a user: only the default administrator exists.
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM users").getInt(), 1);
}

// Sign-in reads the form body only: a name or password in the URL counts for
// nothing (it would reach logs and browser history). Names are matched
// without regard to Unicode white space or case.
TEST_F(Shell, OnlyTheFormBodySignsIn) {
  struct Case {
    const char* what;
    std::string path;
    std::string body;
    int status;
  };
  const Case cases[] = {
      {"both in the URL, empty body", "/login?username=admin&password=quilp905", "", 422},
      {"both in the URL, other body", "/login?username=admin&password=quilp905", "x=1", 422},
      {"password in the URL", "/login?password=quilp905", "username=admin", 422},
      {"name in the URL", "/login?username=admin", "password=quilp905", 422},
      {"URL password does not replace the body's", "/login?password=quilp905", "username=admin&password=nope", 200},
      {"name with a no-break space and capitals", "/login", "username=%E2%80%83ADMIN%C2%A0&password=quilp905", 303},
      {"plus as a space", "/login", "username=+admin+&password=quilp905", 303},
  };
  for (const Case& c : cases) {
    // Posted through the raw client so the query string reaches the server unchanged.
    auto r = server_->client()->Post(c.path, c.body, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    // A session cookie comes back exactly when the sign-in succeeded with 303.
    EXPECT_EQ(session_cookie_of(r).empty(), c.status != 303) << c.what;
  }
}

TEST_F(Shell, LogoutEndsTheSessionAndLoginRedirectsWhenSignedIn) {
  std::string token = server_->login("admin", "quilp905");
  // Visiting the sign-in page while signed in redirects to the dashboard.
  auto again = server_->get("/login", token);
  EXPECT_EQ(again->status, 303);
  EXPECT_EQ(header(again, "Location"), "/dashboard");
  // A GET only offers the sign-out button (a link or an image elsewhere must
  // not sign anyone out); the POST signs out.
  auto offered = server_->get("/logout", token);
  EXPECT_EQ(offered->status, 200);
  // The GET left the session valid.
  EXPECT_EQ(server_->get("/api/companies-count", token)->status, 200);
  auto out = server_->post_form("/logout", "", token);
  EXPECT_EQ(out->status, 303);
  EXPECT_EQ(header(out, "Location"), "/login");
  // Max-Age=0 tells the browser to drop the cookie.
  EXPECT_NE(header(out, "Set-Cookie").find("Max-Age=0"), std::string::npos);
  // The token is also dead on the server, not just cleared in the browser.
  EXPECT_EQ(server_->get("/api/companies-count", token)->status, 401);
  // Signing out without a session still redirects to sign-in.
  EXPECT_EQ(server_->post_form("/logout", "")->status, 303);
}

TEST_F(Shell, StartupPrintsTheBannerWithoutThePassword) {
  std::string out = server_->output();
  EXPECT_NE(out.find("  Tarvelo Dashboard"), std::string::npos);
  EXPECT_NE(out.find("[DB] Schema initialized"), std::string::npos);
  EXPECT_NE(out.find("[APP] Database initialized"), std::string::npos);
  EXPECT_NE(out.find("  DEFAULT ADMIN ACCOUNT CREATED"), std::string::npos);
  // The default password never appears in the output.
  EXPECT_EQ(out.find("quilp905"), std::string::npos);
}

TEST_F(Shell, EveryAnswerCarriesTheSecurityHeaders) {
  std::string token = server_->login("admin", "quilp905");
  const char* const paths[] = {"/login", "/onboarding", "/api/companies-count", "/static/css/app.css",
                               "/static/js/app.js", "/favicon.ico", "/sw.js", "/no/such/page"};
  for (const char* path : paths) {
    // Each path is fetched once without a cookie and once with the session, including the 404
    // page.
    for (const std::string& who : {std::string(), token}) {
      auto r = server_->get(path, who);
      ASSERT_TRUE(r) << path;
      std::string csp = header(r, "Content-Security-Policy");
      EXPECT_NE(csp.find("default-src 'self'"), std::string::npos) << path;
      EXPECT_NE(csp.find("script-src 'self';"), std::string::npos) << path;
      EXPECT_NE(csp.find("style-src 'self';"), std::string::npos) << path;
      EXPECT_EQ(csp.find("unsafe"), std::string::npos) << path;
      EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff") << path;
      EXPECT_EQ(header(r, "X-Frame-Options"), "DENY") << path;
      EXPECT_EQ(header(r, "Referrer-Policy"), "same-origin") << path;
    }
  }
  auto icon = server_->get("/favicon.ico");
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(header(icon, "Content-Type"), "image/x-icon");
  EXPECT_EQ(icon->body.substr(0, 4), std::string("\0\0\1\0", 4));
}

// Raw requests sent with no Content-Length must be read as having an empty body, not left waiting
// for one.
TEST_F(Shell, APostWithoutContentLengthHasAnEmptyBody) {
  std::string token = server_->login("admin", "quilp905");
  struct Case {
    const char* path;
    bool signed_in;
    int status;
    const char* expected;  // found in the answer
  };
  const Case cases[] = {
      {"/sync", true, 303, "Location: /dashboard"},
      {"/api/sync/trigger", true, 200, "\"triggered\""},
      {"/sync", false, 303, "Location: /login"},
      {"/login", false, 422, "field required"},
  };
  for (const Case& c : cases) {
    // Connection: close asks the server to close after answering.
    std::string request = std::string("POST ") + c.path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n";
    if (c.signed_in) request += "Cookie: session_token=" + token + "\r\n";
    // The extra CRLF ends the headers; no body follows.
    std::string answer = raw_request(server_->port(), request + "\r\n");
    EXPECT_EQ(raw_status(answer), c.status) << c.path << "\n" << answer;
    EXPECT_NE(answer.find(c.expected), std::string::npos) << c.path << "\n" << answer;
  }
}

// Its own server: the failures below block the test's addresses.
TEST(ShellSignIn, RepeatedWrongPasswordsAreRefusedForTheNameFromThatAddressAndForBusyAddresses) {
  // A server of its own, because these failures block addresses that the shared server's tests
  // also use.
  Server server;
  {
    // The second user copies the administrator's password hash, so the same password signs in
    // either name.
    auto db = store::open_db(server.db_path());
    db.exec("INSERT INTO users (username, password_hash, display_name, role, is_active, created_at) "
            "SELECT 'priya', password_hash, 'Priya', 'client', 1, created_at FROM users WHERE username = 'admin'");
  }
  // `from` is passed to raw_request as the loopback address the request comes from, so each case
  // can choose its address.
  auto sign_in = [&](const std::string& name, const std::string& password, const std::string& from) {
    std::string body = "username=" + name + "&password=" + password;
    return raw_request(server.port(), "POST /login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body,
                       from);
  };
  for (int i = 0; i < 5; ++i) {
    std::string answer = sign_in("admin", "wrong" + std::to_string(i), "127.0.0.1");
    EXPECT_EQ(raw_status(answer), 200);
    EXPECT_NE(answer.find("Invalid username or password."), std::string::npos);
  }
  struct Case {
    const char* name;
    const char* from;
    int status;
  };
  // Guesses at many names from one more address block that address for all.
  for (int i = 0; i < 20; ++i) sign_in("guess" + std::to_string(i), "wrong", "127.0.0.3");
  const Case cases[] = {
      {"admin", "127.0.0.1", 429},  // even the right password, once blocked
      {"admin", "127.0.0.2", 303},  // the owner from an address without failures
      {"priya", "127.0.0.1", 303},  // five failures for one name do not block the address
      {"priya", "127.0.0.3", 429},  // twenty across names do
      {"admin", "127.0.0.3", 429},
  };
  for (const Case& c : cases) {
    std::string answer = sign_in(c.name, "quilp905", c.from);
    EXPECT_EQ(raw_status(answer), c.status) << c.name << " from " << c.from << "\n" << answer;
    // A blocked attempt gets the lock-out message and no session cookie.
    if (c.status == 429) {
      EXPECT_NE(answer.find("Too many failed sign-in attempts"), std::string::npos);
      EXPECT_NE(answer.find("Try again in 15 minutes."), std::string::npos);
      EXPECT_EQ(answer.find("session_token="), std::string::npos);
    }
  }
}

TEST(ShellLifecycle, CloudRootNeverGoesToTheDashboard) {
  // FLY_APP_NAME makes the server act as a cloud deployment: auto-sync off, and an administrator
  // created from TARVELO_ADMIN_PASSWORD.
  Server cloud({{"FLY_APP_NAME", "tarvelo-cloud"}, {"TARVELO_ADMIN_PASSWORD", "cloud-secret"}});
  auto anonymous = cloud.get("/");
  EXPECT_EQ(anonymous->status, 307);
  EXPECT_EQ(anonymous->get_header_value("Location"), "/landing");
  std::string token = cloud.login("admin", "cloud-secret");
  ASSERT_FALSE(token.empty());
  auto signed_in = cloud.get("/", token);
  EXPECT_EQ(signed_in->get_header_value("Location"), "/admin/waitlist");
  EXPECT_NE(cloud.output().find("[AUTO-SYNC] Disabled on cloud deployment"), std::string::npos);
  EXPECT_NE(cloud.output().find("[AUTH] Cloud admin created with TARVELO_ADMIN_PASSWORD"), std::string::npos);
  // The configured password is never echoed to the output.
  EXPECT_EQ(cloud.output().find("cloud-secret"), std::string::npos);
}

TEST(ShellLifecycle, StopsCleanlyOnSigterm) {
  Server server;
  // A sanitizer build on a busy machine may take a few seconds to wind down.
  EXPECT_EQ(server.stop(30), 0);
  EXPECT_NE(server.output().find("[APP] Shutting down"), std::string::npos);
}

TEST(ShellLifecycle, ASecondStartTakesOverThePort) {
  Server first;
  // Created unstarted (false) so it can be given the first server's port before start().
  Server second({{"TARVELO_PORT", std::to_string(first.port())}}, false);
  second.start();
  EXPECT_NE(second.output().find("[STARTUP] Killing old process on port " + std::to_string(first.port())),
            std::string::npos);
  // After killing the first server, the second one answers on the port itself.
  EXPECT_EQ(second.get("/login")->status, 200);
}

TEST(ShellLifecycle, APortHeldByAnotherProgramIsLeftToIt) {
  // The simulator holds the port, so this server can never bind it.
  Simulator other({"--sample"});
  Server server({{"TARVELO_PORT", std::to_string(other.port())}}, false);
  try {
    server.start();
  } catch (const std::exception&) {
    // The port never becomes this server's: the start is expected to fail.
  }
  // The start may return before the failure is logged, so this waits up to 30 s for "Cannot
  // listen".
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (server.output().find("[APP] Cannot listen") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string output = server.output();
  // The holder is identified by its process name and PID and left alone.
  EXPECT_NE(output.find("[STARTUP] Port " + std::to_string(other.port()) + " is held by tally-sim (PID "),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("which is not Tarvelo: left running"), std::string::npos) << output;
  EXPECT_EQ(output.find("Killing old process"), std::string::npos) << output;
  EXPECT_NE(output.find("[APP] Cannot listen"), std::string::npos) << output;
  // The other program still serves.
  auto answer = other.client()->Get("/");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("TallyPrime Server is Running"), std::string::npos);
}

TEST(ShellLifecycle, UnusableSettingsStopTheStartWithAMessage) {
  auto dir = make_temp_dir("tarvelo-bad");
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // A non-numeric interval, a fractional stale limit, and a database path whose folder does not
  // exist. Each must stop the start and name the setting or path in the output.
  const Case cases[] = {
      {{{"AUTO_SYNC_INTERVAL_MINUTES", "thirty"}}, "AUTO_SYNC_INTERVAL_MINUTES"},
      {{{"AUTO_SYNC_STALE_MINUTES", "2.5"}}, "AUTO_SYNC_STALE_MINUTES"},
      {{{"DB_PATH", (dir / "missing" / "dashboard.db").string()}}, (dir / "missing" / "dashboard.db").string()},
  };
  for (const Case& c : cases) {
    std::map<std::string, std::string> env = c.env;
    env["TARVELO_PORT"] = std::to_string(free_port());
    env["TARVELO_LOG_DIR"] = dir.string();
    env["TARVELO_NO_BROWSER"] = "1";
    // A good database path is added only when the case does not set its own.
    if (!env.count("DB_PATH")) env["DB_PATH"] = (dir / "ok.db").string();
    std::string output = (dir / "out.txt").string();
    // Removed so a previous case's text cannot satisfy this case's check.
    std::filesystem::remove(output);
    ChildProcess process({TARVELO_BIN}, env, output);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The process must exit on its own within 10 s.
    while (process.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(process.running()) << c.expected;
    // A non-zero result from stop() means the start failed.
    EXPECT_NE(process.stop(), 0) << c.expected;
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
  std::filesystem::remove_all(dir);
}

// Reads the file as raw bytes; a missing file gives an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ShellLifecycle, AStoreItCannotReadStopsTheStartAndIsLeftAsItWas) {
  auto dir = make_temp_dir("tarvelo-store");
  const auto garbage = dir / "garbage.db";
  // Not a database: 3000 filler bytes and a line of text.
  std::ofstream(garbage) << std::string(3000, 'x') << "this is no database\n";
  const auto newer = dir / "newer.db";
  {
    // A real SQLite file whose user_version of 99 is above what this build handles. The block
    // closes it before the server is started on it.
    SQLite::Database db(newer.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec("CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO companies (name) VALUES ('Kept');"
            "PRAGMA user_version = 99");
  }
  struct Case {
    std::filesystem::path file;
    std::string expected;
  };
  const Case cases[] = {
      {garbage, "not a usable SQLite database"},
      {newer, "written by a newer version of Tarvelo (store layout 99"},
  };
  for (const Case& c : cases) {
    // Bytes taken before the start, to prove the failed start changed nothing.
    const std::string before = file_bytes(c.file);
    std::string output = (dir / "out.txt").string();
    std::filesystem::remove(output);
    ChildProcess process({TARVELO_BIN},
                         {{"DB_PATH", c.file.string()}, {"TARVELO_PORT", std::to_string(free_port())},
                          {"TARVELO_LOG_DIR", dir.string()}, {"TARVELO_NO_BROWSER", "1"}},
                         output);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (process.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(process.stop(), 0) << c.expected;
    std::string text = file_bytes(output);
    EXPECT_NE(text.find("[DB] Cannot use database path " + c.file.string() + ": " + c.expected), std::string::npos)
        << text;
    EXPECT_EQ(file_bytes(c.file), before) << c.file;
    // No write-ahead log file was created beside the store either.
    EXPECT_FALSE(std::filesystem::exists(c.file.string() + "-wal")) << c.file;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tarvelo::itest

namespace tarvelo::itest {
namespace {

// The company a page shows is always one the user may see.
TEST(ShellCompanyChoice, AnotherClientsCompanyShowsTheUsersOwnFirstCompany) {
  // Id 13 is inactive, and the largest 64-bit id is included to test the number parsing at its
  // limit.
  Server server;
  std::string admin = server.login("admin", "quilp905");
  {
    auto db = store::open_db(server.db_path());
    db.exec("INSERT INTO companies (id, name, is_active) VALUES (11, 'Bose Textiles', 1), (12, 'Rao Pharma', 1), "
            "(13, 'Closed Co', 0), (9223372036854775807, 'Widest Id Co', 1)");
  }
  // A client assigned to Bose Textiles and to the inactive Closed Co, signed
  // in through a session row of its own.
  {
    auto db = store::open_db(server.db_path());
    // The user cannot sign in with a password, so it gets a session row of its own instead. Its
    // expiry is set far in the future.
    db.exec("INSERT INTO users (username, password_hash, display_name, role, is_active, created_at) VALUES "
            "('bose', 'no-password', 'Bose', 'client', 1, '2025-01-01T00:00:00')");
    db.exec("INSERT INTO user_companies (user_id, company_id) SELECT id, 11 FROM users WHERE username = 'bose'");
    db.exec("INSERT INTO user_companies (user_id, company_id) SELECT id, 13 FROM users WHERE username = 'bose'");
    db.exec("INSERT INTO user_companies (user_id, company_id) SELECT id, 9223372036854775807 FROM users "
            "WHERE username = 'bose'");
    db.exec("INSERT INTO sessions (token, user_id, created_at, expires_at) SELECT 'bose-session', id, "
            "'2025-01-01T00:00:00', '2100-01-01T00:00:00' FROM users WHERE username = 'bose'");
  }
  struct Case {
    const char* query;
    const char* shown;
  };
  // 12 is not assigned, 13 is assigned but inactive, 999 does not exist, and 0 is no id, so each
  // shows 11, the first company the user may see. The plus sign with leading zeros reads as the
  // largest id. One past the 64-bit maximum, and the huge negative number, fall back to 11.
  const Case cases[] = {{"?company_id=12", "11"}, {"?company_id=13", "11"},
                        {"?company_id=999", "11"}, {"?company_id=0", "11"},
                        {"?company_id=11", "11"}, {"", "11"},
                        // Every id that fits 64 bits is read; a longer number names no company.
                        {"?company_id=9223372036854775807", "9223372036854775807"},
                        {"?company_id=%2B00009223372036854775807", "9223372036854775807"},
                        {"?company_id=9223372036854775808", "11"},
                        {"?company_id=-99999999999999999999999", "11"}};
  for (const Case& c : cases) {
    auto r = server.get(std::string("/dashboard") + c.query, "bose-session");
    ASSERT_TRUE(r) << c.query;
    EXPECT_EQ(r->status, 200) << c.query;
    // The page's own company (the picker lists every visible one).
    EXPECT_NE(r->body.find(std::string("data-company-id=\"") + c.shown + "\""), std::string::npos) << c.query;
    // The unassigned and the inactive companies appear nowhere on the page, not even in the
    // picker.
    EXPECT_EQ(r->body.find("Rao Pharma"), std::string::npos) << c.query;
    EXPECT_EQ(r->body.find("Closed Co"), std::string::npos) << c.query;
  }
  // The administrator sees the company asked for.
  auto mine = server.get("/dashboard?company_id=12", admin);
  EXPECT_EQ(mine->status, 200);
  EXPECT_NE(mine->body.find("Rao Pharma"), std::string::npos);

  // Values that are not whole numbers ("1.5", trailing letters, a lone space) are refused with
  // 422, and the answer names company_id.
  for (const char* bad : {"abc", "1.5", "12abc", "%20"}) {
    auto r = server.get(std::string("/dashboard?company_id=") + bad, "bose-session");
    ASSERT_TRUE(r) << bad;
    EXPECT_EQ(r->status, 422) << bad;
    EXPECT_NE(r->body.find("company_id"), std::string::npos) << bad;
  }
}

}  // namespace
}  // namespace tarvelo::itest
