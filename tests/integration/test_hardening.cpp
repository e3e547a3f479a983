// The server as an attacker on this machine or the office network meets it,
// over real HTTP: bodies bounded however framed, slow clients, foreign Host
// names, the built-in password from afar, the demo's limits, private files,
// sign-in throttling, sessions, password hashes and the smaller refusals.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "harness.hpp"
#include "platform/process.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::itest {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const char* const kAdminPassword = "quilp905";

std::string header(const httplib::Result& r, const std::string& name) {
  return r ? r->get_header_value(name.c_str()) : "";
}

// A TCP connection to `target`:port from the local address `source`; the
// socket, or -1 when it cannot connect. Reads time out after `timeout_ms`.
int connect_from(int port, const std::string& source, const std::string& target = "127.0.0.1",
                 int timeout_ms = 10000) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  ::inet_pton(AF_INET, target.c_str(), &to.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The process listening on `port`, or 0.
int listener_of(int port) {
  for (const auto& socket : platform::listening_sockets()) {
    if (socket.port == port) return socket.pid;
  }
  return 0;
}

bool send_all(int fd, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the head of an answer is in, the peer closes or `timeout` passes.
std::string read_head(int fd, std::chrono::milliseconds timeout) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + timeout;
  char buffer[4096];
  while (got.find("\r\n\r\n") == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

std::string hex_size(size_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", n);
  return text;
}

// Resident memory of a process in kB (0 when unknown).
long resident_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

struct ChunkedOutcome {
  int status = 0;
  size_t sent = 0;  // body bytes out before the answer came
};

// Posts a chunked body of up to `total` bytes (64 KiB a chunk) while
// listening for the answer; stops sending once it comes.
ChunkedOutcome post_chunked(int port, const std::string& path, const std::string& token, size_t total) {
  int fd = connect_from(port, "127.0.0.1", "127.0.0.1", 60000);
  if (fd < 0) return {};
  std::string head = "POST " + path +
                     " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n" +
                     (token.empty() ? "" : "Cookie: session_token=" + token + "\r\n") + "\r\n";
  std::atomic<bool> answered{false};
  std::atomic<size_t> sent{0};
  send_all(fd, head);
  std::thread sender([&] {
    const std::string chunk = "10000\r\n" + std::string(65536, 'a') + "\r\n";
    while (!answered && sent < total) {
      if (!send_all(fd, chunk)) return;
      sent += 65536;
    }
    send_all(fd, "0\r\n\r\n");
  });
  std::string response = read_head(fd, 60s);
  answered = true;
  ::shutdown(fd, SHUT_RDWR);
  sender.join();
  ::close(fd);
  return {raw_status(response), sent.load()};
}

std::string form_request(const std::string& path, const std::string& body, const std::string& host = "localhost",
                         const std::string& extra = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: " + host +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

std::string set_cookie_of(const std::string& raw) {
  size_t at = raw.find("Set-Cookie: session_token=");
  if (at == std::string::npos) return "";
  size_t start = at + 26;
  return raw.substr(start, raw.find_first_of(";\r", start) - start);
}

// The first IPv4 address of this machine that is not loopback, or empty.
std::string office_address() {
  ifaddrs* list = nullptr;
  std::string found;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    auto* v4 = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(list);
  return found;
}

int64_t user_id(const Server& server, const std::string& name) {
  auto db = store::open_db(server.db_path());
  return store::query_one(db, "SELECT id FROM users WHERE username = ?", name)["id"].get<int64_t>();
}

// ---------------------------------------------------------------------------

TEST(Hardening, BodiesAreBoundedHoweverFramedAndNothingIsReadBeforeTheSignInCheck) {
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  ASSERT_FALSE(admin.empty());
  // Warm up: the first query and page allocate what every later one reuses.
  server.get("/dashboard", admin);
  const long idle = resident_kb(listener_of(server.port()));
  ASSERT_GT(idle, 0);

  // Four 100 MB chunked bodies at once, nobody signed in: answered 401 at
  // once, the bodies never read.
  constexpr size_t k100MB = 100u * 1024 * 1024;
  std::vector<std::thread> senders;
  std::vector<ChunkedOutcome> outcomes(4);
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&, i] { outcomes[i] = post_chunked(server.port(), "/api/query", "", k100MB); });
  }
  for (auto& t : senders) t.join();
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 401);
    EXPECT_LT(outcome.sent, k100MB / 4) << "the answer came only after most of the body";
  }

  // Signed in, past the route's own limit: 413 without taking the rest.
  struct Case {
    const char* path;
    int status;
  } cases[] = {{"/api/query", 413}, {"/api/feedback", 413}, {"/admin/users/create", 413}};
  for (const Case& c : cases) {
    ChunkedOutcome outcome = post_chunked(server.port(), c.path, admin, k100MB);
    EXPECT_EQ(outcome.status, c.status) << c.path;
    EXPECT_LT(outcome.sent, k100MB / 4) << c.path;
  }
  // A declared length past the limit is refused before any of it is sent.
  std::string declared = raw_request(server.port(), "POST /api/query HTTP/1.1\r\nHost: localhost\r\nCookie: session_token=" +
                                                        admin + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                                        std::to_string(k100MB) + "\r\n\r\n");
  EXPECT_EQ(raw_status(declared), 413);
  // A path no route serves, and a method none takes, never read a body either.
  EXPECT_EQ(post_chunked(server.port(), "/no-such-route", admin, k100MB).status, 404);
  EXPECT_EQ(raw_status(raw_request(server.port(), "PUT /api/query HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                                      std::to_string(k100MB) + "\r\n\r\n")),
            405);

  // Memory stays within a few MB of idle.
  EXPECT_LT(resident_kb(listener_of(server.port())) - idle, 24 * 1024) << "idle " << idle << " kB";

  // A body within the limit, chunked, still reaches the route, which reads
  // the question (and finds no company to ask about).
  std::string question = R"({"q": "cash kitna"})";
  std::string chunked = raw_request(server.port(),
                                    "POST /api/query HTTP/1.1\r\nHost: localhost\r\nCookie: session_token=" + admin +
                                        "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                                        "Connection: close\r\n\r\n" +
                                        hex_size(question.size()) + "\r\n" + question + "\r\n0\r\n\r\n");
  EXPECT_EQ(raw_status(chunked), 400) << chunked.substr(0, 300);
  EXPECT_NE(chunked.find("no_company"), std::string::npos) << chunked.substr(0, 300);
}

TEST(Hardening, SlowClientsCannotStarveTheServer) {
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  ASSERT_FALSE(admin.empty());

  // 200 connections from one address, each trickling its request head.
  std::vector<int> slow;
  for (int i = 0; i < 200; ++i) {
    int fd = connect_from(server.port(), "127.0.0.2");
    ASSERT_GE(fd, 0) << i;
    send_all(fd, "GET /login HTTP/1.1\r\n");
    slow.push_back(fd);
  }
  std::atomic<bool> trickling{true};
  std::thread trickle([&] {
    while (trickling) {
      for (int fd : slow) send_all(fd, "X-Slow: 1\r\n");
      std::this_thread::sleep_for(1s);
    }
  });
  std::this_thread::sleep_for(500ms);

  // A signed-in page still answers promptly (the bound is generous: the point
  // is an answer instead of a time-out).
  auto client = server.client();
  client->set_read_timeout(10, 0);
  httplib::Headers cookie{{"Cookie", "session_token=" + admin}};
  auto started = std::chrono::steady_clock::now();
  auto page = client->Get("/api/companies-count", cookie);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_LT(took, 3s);

  // One address holds at most a third of the workers: the rest were turned
  // away at once (a 503, or closed), while those held still wait for their head.
  int turned_away = 0;
  int answered_503 = 0;
  for (int fd : slow) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) continue;
    ++turned_away;
    if (raw_status(read_head(fd, 100ms)) == 503) ++answered_503;
  }
  EXPECT_EQ(turned_away, 200 - 64);
  EXPECT_GT(answered_503, 0);

  // The head deadline ends the others: within a few seconds every slow
  // connection is closed although it keeps sending.
  std::this_thread::sleep_for(7s);
  int still_open = 0;
  for (int fd : slow) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 0) == 0) ++still_open;
  }
  trickling = false;
  trickle.join();
  for (int fd : slow) ::close(fd);
  EXPECT_EQ(still_open, 0);
}

TEST(Hardening, OnlyTheHostNamesOfThisServerAreServed) {
  Server server;
  const std::string port = std::to_string(server.port());
  const std::string office = office_address();
  struct Case {
    std::string host;
    int status;
  };
  std::vector<Case> cases = {
      {"localhost:" + port, 200}, {"127.0.0.1:" + port, 200}, {"[::1]:" + port, 200}, {"LOCALHOST", 200},
      {"attacker.example", 421},  {"attacker.example:" + port, 421}, {"localhost.attacker.example", 421},
      {"127.0.0.1.nip.io:" + port, 421}, {"local host", 421},
  };
  if (!office.empty()) cases.push_back({office + ":" + port, 200});
  for (const Case& c : cases) {
    std::string raw = raw_request(server.port(), "GET /login HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(raw_status(raw), c.status) << c.host;
  }
  // DNS rebinding: a page of another site posting the sign-in form to this
  // server, its Origin matching its own Host, gets no session.
  std::string rebinding = raw_request(
      server.port(), form_request("/login", "username=admin&password=quilp905", "attacker.example:" + port,
                                  "Origin: http://attacker.example:" + port + "\r\n"));
  EXPECT_EQ(raw_status(rebinding), 421);
  EXPECT_EQ(set_cookie_of(rebinding), "");
}

TEST(Hardening, TheBuiltInPasswordWorksOnThisComputerOnly) {
  const std::string office = office_address();
  if (office.empty()) GTEST_SKIP() << "this machine has no network address besides loopback";
  // A desktop installation listens on loopback only until told otherwise.
  {
    Server loopback_only;
    EXPECT_LT(connect_from(loopback_only.port(), office, office), 0);
  }
  Server server(std::map<std::string, std::string>{{"TARVELO_LISTEN", "0.0.0.0"}});
  auto from_office = [&](const std::string& request) {
    int fd = connect_from(server.port(), office, office);
    EXPECT_GE(fd, 0);
    send_all(fd, request);
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return got;
  };
  std::string refused = from_office(form_request("/login", "username=admin&password=quilp905", office));
  EXPECT_EQ(raw_status(refused), 403);
  EXPECT_EQ(set_cookie_of(refused), "");
  EXPECT_NE(refused.find("only works on the computer running Tarvelo"), std::string::npos);

  // On this computer it signs in, and every page asks for a change.
  std::string admin = server.login("admin", kAdminPassword);
  ASSERT_FALSE(admin.empty());
  EXPECT_NE(server.get("/onboarding", admin)->body.find("default-password-banner"), std::string::npos);

  auto changed = server.post_form("/admin/users/" + std::to_string(user_id(server, "admin")) + "/change-password",
                                  "new_password=Ledger-Office-77&confirm_password=Ledger-Office-77", admin);
  EXPECT_EQ(location_text(changed), "/admin/users?message=Password changed successfully");
  EXPECT_EQ(server.get("/onboarding", admin)->body.find("default-password-banner"), std::string::npos);
  std::string signed_in = from_office(form_request("/login", "username=admin&password=Ledger-Office-77", office));
  EXPECT_EQ(raw_status(signed_in), 303);
  EXPECT_NE(set_cookie_of(signed_in), "");
}

TEST(Hardening, TheOfficeNetworkIsChosenInTheSettings) {
  const std::string office = office_address();
  if (office.empty()) GTEST_SKIP() << "this machine has no network address besides loopback";
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  auto settings = server.get("/admin/firm-settings", admin);
  EXPECT_NE(settings->body.find("action=\"/admin/network-settings\""), std::string::npos);
  auto chosen = server.post_form("/admin/network-settings", "office_network=1", admin);
  EXPECT_EQ(location_text(chosen), "/admin/firm-settings?message=Tarvelo will serve the office network from its next start");
  EXPECT_LT(connect_from(server.port(), office, office), 0);  // not before the next start
  server.start();
  int fd = connect_from(server.port(), office, office);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
}

TEST(Hardening, TheDemoStaysADemo) {
  Server server;
  auto visit = server.get("/demo");
  std::string demo = session_cookie_of(visit);
  ASSERT_EQ(demo.rfind("demo-", 0), 0u);
  // Another company the demo must not see, even when it asks for it by id.
  int64_t private_id;
  {
    auto db = store::open_db(server.db_path());
    db.exec("INSERT INTO companies (name, is_active) VALUES ('Private Client Pvt Ltd', 1)");
    private_id = db.getLastInsertRowid();
  }
  EXPECT_EQ(server.get("/api/companies-count", demo)->body, R"({"count":1})");
  auto asked_for_other = server.get("/dashboard?company_id=" + std::to_string(private_id), demo);
  ASSERT_TRUE(asked_for_other);
  EXPECT_NE(asked_for_other->body.find("Zarada Zirirov Co."), std::string::npos);
  EXPECT_EQ(asked_for_other->body.find("Private Client Pvt Ltd"), std::string::npos);

  // Nothing but its own session changes.
  struct Case {
    const char* path;
    const char* body;
    int status;
  } writes[] = {
      // The sync routes answer a demo session as they always have (back to the
      // dashboard; "not triggered") and never sync for it.
      {"/sync", "", 303},
      {"/api/sync/trigger", "", 200},
      {"/sync-inventory", "", 403},
      {"/api/restart", "", 403},
      {"/reports/gst-health/gstin", "gstin=27AAPFU0939F1ZV", 403},
      {"/api/feedback", "", 403},
      {"/admin/users/create", "username=x&password=Ledger-Office-77", 403},
  };
  for (const Case& c : writes) {
    auto r = server.post_form(c.path, c.body, demo);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
  }
  // Reading questions still work, and signing out.
  auto client = server.client();
  auto asked = client->Post("/api/query", {{"Cookie", "session_token=" + demo}}, R"({"q": "cash kitna"})",
                            "application/json");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->status, 200) << asked->body;
  EXPECT_EQ(server.post_form("/logout", "", demo)->status, 303);
  EXPECT_EQ(server.get("/api/companies-count", demo)->status, 401);

  // The demo account never signs in through the form.
  EXPECT_EQ(server.login("demo", "kwat804"), "");
}

TEST(Hardening, RestartNeedsTheInstallationsUserOrACloudAdministrator) {
  Server desktop;
  std::string admin = desktop.login("admin", kAdminPassword);
  desktop.post_form("/admin/users/create", "username=meera&password=Ledger-Office-77&role=client", admin);
  std::string meera = desktop.login("meera", "Ledger-Office-77");
  ASSERT_FALSE(meera.empty());
  EXPECT_EQ(desktop.post_form("/api/restart", "")->status, 401);
  // Signed in on a desktop installation: the restart is refused only because
  // no update waits.
  EXPECT_EQ(desktop.post_form("/api/restart", "", meera)->status, 400);

  Server cloud(std::map<std::string, std::string>{{"DISABLE_AUTO_SYNC", "1"}});
  std::string cloud_admin = cloud.login("admin", kAdminPassword);
  cloud.post_form("/admin/users/create", "username=meera&password=Ledger-Office-77&role=client", cloud_admin);
  std::string cloud_client = cloud.login("meera", "Ledger-Office-77");
  ASSERT_FALSE(cloud_client.empty());
  EXPECT_EQ(cloud.post_form("/api/restart", "", cloud_client)->status, 403);
  EXPECT_EQ(cloud.post_form("/api/restart", "", cloud_admin)->status, 400);
}

TEST(Hardening, FilesAreTheOwnersAlone) {
  Server server;
  ASSERT_FALSE(server.login("admin", kAdminPassword).empty());
  const fs::path data = server.dir() / "Tarvelo";
  struct Case {
    fs::path path;
    bool folder;
  } cases[] = {
      {server.db_path(), false},         {server.db_path() + "-wal", false}, {server.db_path() + "-shm", false},
      {server.dir() / "tarvelo.log", false}, {data, true},
  };
  for (const Case& c : cases) {
    struct stat info{};
    ASSERT_EQ(::stat(c.path.c_str(), &info), 0) << c.path;
    EXPECT_EQ(info.st_mode & 0777, c.folder ? 0700u : 0600u) << c.path;
  }
  // Whatever else the installation wrote in its data folder.
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    struct stat info{};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << entry.path();
  }
}

TEST(Hardening, ThrottleCountsTheNameFromEachAddressApart) {
  Server server;
  auto sign_in = [&](const std::string& password, const std::string& from) {
    return raw_request(server.port(), form_request("/login", "username=admin&password=" + password), from);
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(raw_status(sign_in("wrong-" + std::to_string(i), "127.0.0.2")), 200);
  // The guesser's address is held off, the right password included ...
  EXPECT_EQ(raw_status(sign_in(kAdminPassword, "127.0.0.2")), 429);
  // ... while the owner, from an address without failures, signs in.
  std::string owner = sign_in(kAdminPassword, "127.0.0.1");
  EXPECT_EQ(raw_status(owner), 303);
  EXPECT_NE(set_cookie_of(owner), "");
}

TEST(Hardening, SessionsEndWithThePasswordAndTheAccount) {
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  std::string admin_elsewhere = server.login("admin", kAdminPassword);
  server.post_form("/admin/users/create", "username=meera&password=Ledger-Office-77&role=client", admin);
  std::string meera_desk = server.login("meera", "Ledger-Office-77");
  std::string meera_phone = server.login("meera", "Ledger-Office-77");
  ASSERT_FALSE(meera_desk.empty());
  auto live = [&](const std::string& token) { return server.get("/api/companies-count", token)->status == 200; };
  const std::string meera_id = std::to_string(user_id(server, "meera"));

  // The administrator changes Meera's password: both her sessions end.
  server.post_form("/admin/users/" + meera_id + "/change-password",
                   "new_password=Ledger-Office-88&confirm_password=Ledger-Office-88", admin);
  EXPECT_FALSE(live(meera_desk));
  EXPECT_FALSE(live(meera_phone));
  // The administrator changes their own: the session making the change stays.
  server.post_form("/admin/users/" + std::to_string(user_id(server, "admin")) + "/change-password",
                   "new_password=Ledger-Office-99&confirm_password=Ledger-Office-99", admin);
  EXPECT_TRUE(live(admin));
  EXPECT_FALSE(live(admin_elsewhere));
  // Deactivating ends every session, and they stay ended.
  std::string meera = server.login("meera", "Ledger-Office-88");
  ASSERT_TRUE(live(meera));
  server.post_form("/admin/users/" + meera_id + "/delete", "", admin);
  EXPECT_FALSE(live(meera));
  auto db = store::open_db(server.db_path());
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM sessions WHERE user_id = ?", static_cast<int64_t>(std::stoll(meera_id)))["n"], 0);

  // Signing out takes a POST; a GET only offers the button.
  auto offered = server.get("/logout", admin);
  EXPECT_EQ(offered->status, 200);
  EXPECT_NE(offered->body.find("method=\"post\" action=\"/logout\""), std::string::npos);
  EXPECT_TRUE(live(admin));
  auto out = server.post_form("/logout", "", admin);
  EXPECT_EQ(header(out, "Location"), "/login");
  EXPECT_FALSE(live(admin));
}

TEST(Hardening, SignedInAnswersAreNotCachedAndCookiesAreSecureOverTls) {
  Server server;
  auto demo = session_cookie_of(server.get("/demo"));
  struct Case {
    const char* path;
  } cases[] = {{"/dashboard"}, {"/api/companies-count"}, {"/api/export/pl?format=csv"}, {"/api/sync/status"}};
  for (const Case& c : cases) {
    auto r = server.get(c.path, demo);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_EQ(header(r, "Cache-Control"), "no-store") << c.path;
  }
  // The desktop over plain HTTP: no Secure flag (the browser would drop the cookie) ...
  std::string plain = raw_request(server.port(), form_request("/login", "username=admin&password=quilp905"));
  EXPECT_EQ(plain.find("; Secure"), std::string::npos);
  // ... unless a proxy on this computer says the request came over TLS.
  std::string tls = raw_request(server.port(), form_request("/login", "username=admin&password=quilp905", "localhost",
                                                            "X-Forwarded-Proto: https\r\n"));
  EXPECT_NE(tls.find("; Secure"), std::string::npos);
  Server cloud(std::map<std::string, std::string>{{"DISABLE_AUTO_SYNC", "1"}});
  std::string on_cloud = raw_request(cloud.port(), form_request("/login", "username=admin&password=quilp905"));
  EXPECT_EQ(raw_status(on_cloud), 303);
  EXPECT_NE(on_cloud.find("; Secure"), std::string::npos);
}

// The older stored form: hex salt, "$", hex SHA-256 of salt and password.
std::string salted_sha256(const std::string& salt, const std::string& password) {
  std::string text = salt + password;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  std::string hex;
  for (unsigned char b : digest) {
    static const char* digits = "0123456789abcdef";
    hex.push_back(digits[b >> 4]);
    hex.push_back(digits[b & 15]);
  }
  return salt + "$" + hex;
}

TEST(Hardening, AnOldPasswordHashIsUpgradedAtSignIn) {
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  server.post_form("/admin/users/create", "username=ravi&password=Ledger-Office-77&role=client", admin);
  const std::string old_form = salted_sha256("00112233445566778899aabbccddeeff", "Ravi-Old-Pass-1");
  {
    auto db = store::open_db(server.db_path());
    store::execute(db, "UPDATE users SET password_hash = ? WHERE username = 'ravi'", old_form);
  }
  auto stored = [&] {
    auto db = store::open_db(server.db_path());
    return store::query_one(db, "SELECT password_hash FROM users WHERE username = 'ravi'")["password_hash"]
        .get<std::string>();
  };
  EXPECT_EQ(server.login("ravi", "Ravi-Old-Pass-2"), "");
  EXPECT_EQ(stored(), old_form);  // a wrong password changes nothing
  EXPECT_NE(server.login("ravi", "Ravi-Old-Pass-1"), "");
  const std::string upgraded = stored();
  EXPECT_EQ(upgraded.rfind("pbkdf2_sha256$200000$", 0), 0u) << upgraded;
  EXPECT_EQ(upgraded.find("Ravi"), std::string::npos);
  EXPECT_NE(server.login("ravi", "Ravi-Old-Pass-1"), "");
  EXPECT_EQ(server.login("ravi", "Ravi-Old-Pass-2"), "");
  EXPECT_EQ(stored(), upgraded);
}

TEST(Hardening, NewPasswordsAndNamesAreChecked) {
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"username=asha&password=Short-7", "Password must be at least 8 characters"},
      {"username=asha.rao&password=ASHA.RAO", "Password must not be the user name"},
      {"username=asha&password=Password123", "Password is one of the most common ones; choose another"},
      {"username=asha%0D%0AX-Injected:%201&password=Ledger-Office-77", "Username must not contain control characters"},
      {"username=asha%00&password=Ledger-Office-77", "Username must not contain control characters"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location_text(server.post_form("/admin/users/create", c.body, admin)), "/admin/users?error=" + c.error)
        << c.body;
  }
  // A password in the address is never taken (it would reach logs and history).
  auto in_url = server.client()->Post("/admin/users/create?username=asha&password=Ledger-Office-77",
                                      {{"Cookie", "session_token=" + admin}}, "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(in_url);
  EXPECT_EQ(in_url->status, 422);
  auto db = store::open_db(server.db_path());
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM users")["n"], 1);
}

TEST(Hardening, SmallerRefusals) {
  Server server;
  std::string admin = server.login("admin", kAdminPassword);
  // A control byte in a static path.
  for (const char* path : {"/static/css/app.css%00.html", "/static/css/%0Aapp.css", "/login%00"}) {
    EXPECT_EQ(raw_status(raw_request(server.port(), std::string("GET ") + path +
                                                        " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")),
              400)
        << path;
  }
  // The logo travels as Base64 text in a URL-encoded form, up to the logo limit ...
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(700 * 1024, '\x01');
  std::string body = "firm_name=Rao+%26+Co&logo_base64=" + web::url_encode(base64_encode(png));
  ASSERT_GT(body.size(), 900u * 1024);
  auto saved = server.post_form("/admin/firm-settings", body, admin);
  EXPECT_EQ(location_text(saved), "/admin/firm-settings?message=Firm branding saved — will appear on all printed pages");
  auto logo = server.get("/firm-logo", admin);
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->body, png);
  // ... while every other form keeps to 8 KiB.
  auto long_form = server.post_form("/admin/users/create", "username=x&display_name=" + std::string(9000, 'a'), admin);
  EXPECT_EQ(long_form->status, 413);
}

TEST(Hardening, AnotherProgramsDatabaseIsRefusedAtStart) {
  Server server({}, false);
  {
    auto db = store::open_db(server.db_path());
    db.exec("CREATE TABLE invoices (id INTEGER PRIMARY KEY, amount REAL); INSERT INTO invoices VALUES (1, 99.5)");
  }
  EXPECT_THROW(server.start(), std::runtime_error);
  std::ifstream log(server.dir() / "tarvelo.log");
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("holds another program's tables"), std::string::npos) << text.str();
  auto db = store::open_db(server.db_path());
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'table'")["n"], 1);
}

}  // namespace
}  // namespace tarvelo::itest
