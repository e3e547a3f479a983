// Shadow Tally instances over real HTTP, with the Tally simulator standing in
// for an installation's tally.exe: launch, load with a stored sign-in, sync,
// stop; refusals; a shadow killed from outside; nothing outlives the server;
// the start-up kills leftovers in the shadow folders only.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "harness.hpp"
#include "platform/process.hpp"
#include "web/http.hpp"
#include "store/db.hpp"

namespace tarvelo::itest {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The shadow's port in every test. The refusal case below shows launches are allowed on 9100 to
// 9110 only, so this is the lowest allowed port. It also names the shadow's folder in
// shadow_dir().
constexpr int kPort = 9100;

// A Tally installation whose own HTTP server is off, with one company that
// needs a sign-in, under roots/TallyPrime.
// (No "shadow" in any of its paths: the start-up also kills Tally processes
// whose command line mentions it.)
struct Installation {
  // Members are initialised in declaration order, so `dir` must stay above `exe`, whose path is
  // built from it.
  fs::path dir = make_temp_dir("tarvelo-connector-it");
  // `roots` is what env() passes as TARVELO_TALLY_ROOTS, so the server finds this executable under
  // roots/TallyPrime.
  fs::path exe = dir / "roots" / "TallyPrime" / "tally.exe";
  // Builds the folder tree, links the simulator in as tally.exe, writes the configuration and
  // sign-in, then runs the simulator once to write the company's books before any server starts.
  Installation() {
    fs::create_directories(exe.parent_path());
    // The server sees an executable named tally.exe that is really the simulator. The target is
    // made absolute because a relative symlink target would be resolved from the link's own
    // folder.
    fs::create_symlink(fs::absolute(TALLY_SIM_BIN), exe);
    // The ini's Data= line points at this Data folder, which the connector status later reports as
    // the installation's data_path.
    fs::path company = dir / "Data" / "10001";
    fs::create_directories(company);
    // Client Server=None, ServerPort=9000 and User TDL=Yes are the values the launch test later
    // finds rewritten to Both, 9100 and No in the shadow's own copy.
    std::ofstream(exe.parent_path() / "tally.ini")
        << "[Tally]\nClient Server=None\nServerPort=9000\nUser TDL=Yes\nData=" << (dir / "Data").string() << "\n";
    // User name on the first line, password on the second. The credential form below posts the
    // same pair, and a different password typed into the load form is refused.
    std::ofstream(company / "signin") << "ramesh\nsecret\n";
    // The length argument is needed: built from a plain char pointer, the string would stop at the
    // first zero byte and the file would be empty.
    std::ofstream(company / "Company.1800") << std::string("\0\0", 2);
    // A one-off simulator run that writes books.json into the company folder: 49 ledgers, 60
    // vouchers a year and no stock items. Its output goes to writer.log for diagnosis.
    ChildProcess writer({TALLY_SIM_BIN, "--company", "Shadow Co", "--ledgers", "49", "--vouchers-per-year", "60",
                         "--stock-items", "0", "--write-books", (company / "books.json").string()},
                        {}, (dir / "writer.log").string());
    // Waits at most 1200 × 50 ms = 60 s for the writer to finish on its own, then requires a zero
    // result from stop().
    for (int i = 0; i < 1200 && writer.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(writer.stop(), 0);
  }
  // APPDATA keeps the server's Tarvelo folder, and with it every shadow folder, inside the
  // temporary directory. The roots variable points the installation scan at this tree.
  std::map<std::string, std::string> env() const {
    return {{"APPDATA", (dir / "appdata").string()}, {"TARVELO_TALLY_ROOTS", (dir / "roots").string()},
            {"TARVELO_SYNC_PAUSES", "0"}};
  }
  // For kPort 9100 this is appdata/Tarvelo/Shadows/shadow_9100. The launch test reads the shadow's
  // rewritten tally.ini here, and the start-up test plants a leftover process in it.
  fs::path shadow_dir() const { return dir / "appdata" / "Tarvelo" / "Shadows" / ("shadow_" + std::to_string(kPort)); }
};

// On no answer the failure is recorded and a null json is returned, so the caller's checks fail
// instead of the parse running on a missing body.
json connector_status(const Server& server, const std::string& token) {
  auto r = server.get("/api/connector/status", token);
  EXPECT_TRUE(r);
  return r ? json::parse(r->body) : json();
}

// One shadow's whole life: the installation is found, a sign-in is stored encrypted, the shadow is
// launched and reused, a company is loaded, a sync is run, and the shadow is stopped.
TEST(Shadows, LaunchLoadSyncAndStop) {
  Installation installation;
  Server server(installation.env());
  std::string admin = server.login("admin", "quilp905");
  ASSERT_FALSE(admin.empty());

  // The exe path on the page shows the scan of TARVELO_TALLY_ROOTS found the installation.
  auto page = server.get("/admin/tally-settings", admin);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find(installation.exe.string()), std::string::npos);
  EXPECT_EQ(connector_status(server, admin)["installations"][0]["data_path"], (installation.dir / "Data").string());

  auto saved = server.post_form("/admin/tally-settings/credentials",
                                "company_name=Shadow+Co&tally_username=ramesh&tally_password=secret", admin);
  // Outcomes of the settings forms come back as redirects whose Location carries a message or
  // error text.
  EXPECT_EQ(location_text(saved), "/admin/tally-settings?message=Tally sign-in saved for Shadow Co");
  {
    // The block closes this database handle at its end, before the next requests to the server.
    auto db = store::open_db(server.db_path());
    json row = store::query_one(db, "SELECT * FROM tally_credentials");
    EXPECT_EQ(row["tally_username"], "ramesh");
    // The stored password must differ from the typed one; the user name is kept as typed.
    EXPECT_NE(row["encrypted_password"], "secret");
  }
  page = server.get("/admin/tally-settings", admin);
  EXPECT_EQ(page->body.find("secret"), std::string::npos);

  // The path is URL-encoded because it is sent inside a form body.
  std::string launch_form = "exe_path=" + web::url_encode(installation.exe.string()) + "&port=9100";
  auto launched = server.post_form("/admin/tally-settings/launch-shadow", launch_form, admin);
  ASSERT_TRUE(launched);
  // On a mismatch the redirect text and the server's output are printed to show why the launch
  // failed.
  EXPECT_NE(location_text(launched).find("message=Shadow Tally running on port 9100"), std::string::npos)
      << location_text(launched) << server.output();
  json shadows = connector_status(server, admin)["shadows"];
  ASSERT_EQ(shadows.size(), 1u);
  EXPECT_EQ(shadows[0]["status"], "running");
  // Kept for the log-line check here, the same-pid check after the second launch and the
  // is_running check after the stop.
  int pid = shadows[0]["pid"].get<int>();
  EXPECT_NE(server.output().find("[CONNECTOR] Shadow launched: PID=" + std::to_string(pid) + ", port=9100"),
            std::string::npos);
  // The shadow runs with the rewritten configuration and no "shadow" in its command line.
  std::ifstream ini(installation.shadow_dir() / "tally.ini");
  std::string ini_text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini_text.find("Client Server=Both"), std::string::npos);
  EXPECT_NE(ini_text.find("ServerPort=9100"), std::string::npos);
  EXPECT_NE(ini_text.find("User TDL=No"), std::string::npos);

  // A second launch on the port returns the running shadow.
  server.post_form("/admin/tally-settings/launch-shadow", launch_form, admin);
  // Still one entry with the same pid: the second launch started no new process.
  shadows = connector_status(server, admin)["shadows"];
  ASSERT_EQ(shadows.size(), 1u);
  EXPECT_EQ(shadows[0]["pid"], pid);

  // A wrong sign-in typed in the form is refused; none typed uses the stored one.
  auto refused = server.post_form("/admin/tally-settings/load-company",
                                  "port=9100&company_name=Shadow+Co&tally_username=ramesh&tally_password=wrong", admin);
  EXPECT_EQ(location_text(refused),
            "/admin/tally-settings?error=Company 'Shadow Co' did not open in the shadow on port 9100");
  // No user name or password in the form, so the stored pair is used and the company opens.
  auto loaded = server.post_form("/admin/tally-settings/load-company", "port=9100&company_name=Shadow+Co", admin);
  EXPECT_EQ(location_text(loaded), "/admin/tally-settings?message=Company 'Shadow Co' is open in the shadow on port 9100");
  EXPECT_EQ(connector_status(server, admin)["shadows"][0]["companies"], json::array({"Shadow Co"}));

  // The sync reads the shadow's port although it lies outside the scanned range.
  auto sync = server.post_form("/sync", "", admin);
  ASSERT_TRUE(sync);
  {
    auto db = store::open_db(server.db_path());
    // A null result means no row was found, so it is checked before tally_port is read.
    json company = store::query_one(db, "SELECT id, tally_port FROM companies WHERE name = 'Shadow Co'");
    ASSERT_FALSE(company.is_null()) << server.output();
    EXPECT_EQ(company["tally_port"], kPort);
  }

  auto stopped = server.post_form("/admin/tally-settings/kill-shadow", "port=9100", admin);
  EXPECT_EQ(location_text(stopped), "/admin/tally-settings?message=Shadow on port 9100 stopped");
  // The stop really ended the process, not just the list entry.
  EXPECT_FALSE(platform::is_running(pid));
  EXPECT_TRUE(connector_status(server, admin)["shadows"].empty());
  EXPECT_NE(server.output().find("[CONNECTOR] Shadow on port 9100 killed"), std::string::npos);
  // Stopping it again, or a port that never had one, says nothing was running.
  for (const char* port : {"9100", "9105"}) {
    // After the stop, 9100 gives the same error as 9105, which never had a shadow.
    auto again = server.post_form("/admin/tally-settings/kill-shadow", std::string("port=") + port, admin);
    EXPECT_EQ(location_text(again), std::string("/admin/tally-settings?error=No shadow is running on port ") + port);
  }
}

// Refused launches and forms, a shadow killed from outside the server, and the clean-up of every
// shadow when the server stops.
TEST(Shadows, RefusalsDeadShadowsAndServerStop) {
  Installation installation;
  Server server(installation.env());
  std::string admin = server.login("admin", "quilp905");
  std::string exe = web::url_encode(installation.exe.string());
  // A port one past the upper bound of 9110, an executable that is not a found installation, and
  // no exe_path at all. Each must give the error redirect and a "Launch failed" line carrying the
  // same text.
  struct Case {
    std::string form, error;
  } cases[] = {
      {"exe_path=" + exe + "&port=9111", "Port must be from 9100 to 9110"},
      {"exe_path=%2Fbin%2Fsh&port=9100", "Not a Tally installation found on this machine"},
      {"port=9100", "Not a Tally installation found on this machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    auto r = server.post_form("/admin/tally-settings/launch-shadow", c.form, admin);
    EXPECT_EQ(location_text(r), "/admin/tally-settings?error=" + c.error);
    EXPECT_NE(server.output().find("[CONNECTOR] Launch failed: " + c.error), std::string::npos);
  }
  // A non-numeric port is rejected with 422 before any launch. The folder check after it covers
  // every refusal so far: none of them created the shadow folder.
  auto not_number = server.post_form("/admin/tally-settings/launch-shadow", "exe_path=" + exe + "&port=abc", admin);
  ASSERT_TRUE(not_number);
  EXPECT_EQ(not_number->status, 422);
  EXPECT_FALSE(fs::exists(installation.shadow_dir()));
  // The password is left out, so the credential form is refused without storing anything.
  auto no_password = server.post_form("/admin/tally-settings/credentials", "company_name=X&tally_username=u", admin);
  EXPECT_EQ(location_text(no_password), "/admin/tally-settings?error=Company name and password are required");
  auto anonymous = server.get("/api/connector/status");
  ASSERT_TRUE(anonymous);
  // The status endpoint needs a session.
  EXPECT_EQ(anonymous->status, 401);

  // Killed from outside: the page reports it dead; a new launch replaces it.
  server.post_form("/admin/tally-settings/launch-shadow", "exe_path=" + exe + "&port=9100", admin);
  json shadows = connector_status(server, admin)["shadows"];
  ASSERT_EQ(shadows.size(), 1u) << server.output();
  int first_pid = shadows[0]["pid"].get<int>();
  ::kill(first_pid, SIGKILL);
  platform::wait_for_exit(first_pid, std::chrono::seconds(5));
  // The dead shadow stays listed, with status "dead", until a new launch replaces it.
  EXPECT_EQ(connector_status(server, admin)["shadows"][0]["status"], "dead");
  server.post_form("/admin/tally-settings/launch-shadow", "exe_path=" + exe + "&port=9100", admin);
  shadows = connector_status(server, admin)["shadows"];
  ASSERT_EQ(shadows.size(), 1u);
  EXPECT_EQ(shadows[0]["status"], "running");
  int second_pid = shadows[0]["pid"].get<int>();
  // The replacement is a new process, not the dead entry revived.
  EXPECT_NE(second_pid, first_pid);

  // No shadow outlives the server.
  server.stop();
  // Stopping the server must also end the shadow it started, within 5 s.
  EXPECT_TRUE(platform::wait_for_exit(second_pid, std::chrono::seconds(5)));
  EXPECT_NE(server.output().find("[CONNECTOR] All shadows cleaned up"), std::string::npos);
}

// Three simulator processes are already running as tally.exe when the server starts. Only the one
// whose working folder is the shadow folder may be killed.
TEST(Shadows, StartUpKillsLeftoversInTheShadowFoldersOnly) {
  Installation installation;
  fs::path leftover = installation.shadow_dir();
  fs::path elsewhere = installation.dir / "users-own-tally";
  // Each folder gets a configuration with the HTTP server off, like a stopped shadow's.
  for (const fs::path& dir : {leftover, elsewhere}) {
    fs::create_directories(dir);
    std::ofstream(dir / "tally.ini") << "Client Server=None\n";
  }
  // The shell changes into `dir` and then execs the executable. Because exec replaces the shell,
  // ChildProcess's pid becomes the tally.exe process itself, running in that folder.
  auto start_in = [&](const fs::path& dir) {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "cd '" + dir.string() + "' && exec '" + installation.exe.string() + "'"},
        std::map<std::string, std::string>{}, (installation.dir / "tally.log").string());
  };
  // A Tally of the user's own whose command line mentions "shadow".
  fs::path named_shadow = installation.dir / "shadow-copy" / "tally.exe";
  fs::create_directories(named_shadow.parent_path());
  fs::create_symlink(fs::absolute(TALLY_SIM_BIN), named_shadow);
  fs::path elsewhere_too = installation.dir / "users-other-tally";
  fs::create_directories(elsewhere_too);
  std::ofstream(elsewhere_too / "tally.ini") << "Client Server=None\n";
  auto left = start_in(leftover);
  auto own = start_in(elsewhere);
  auto mentions_shadow = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/bin/sh", "-c", "cd '" + elsewhere_too.string() + "' && exec '" + named_shadow.string() + "'"},
      std::map<std::string, std::string>{}, (installation.dir / "tally.log").string());
  // All run as "tally.exe" before the server starts.
  auto named = [](int pid) { return platform::process_info(pid).name == "tally.exe"; };
  // Waits at most 100 × 50 ms = 5 s for all three to have exec'd. There is no assertion here; the
  // checks below fail if one never did.
  for (int i = 0; i < 100 && !(named(left->pid()) && named(own->pid()) && named(mentions_shadow->pid())); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // at(0) throws on an empty command line rather than reading past it.
  ASSERT_NE(platform::process_info(mentions_shadow->pid()).cmdline.at(0).find("shadow"), std::string::npos);
  // Constructing the server runs its start-up, which is where the leftover kill happens.
  Server server(installation.env());
  EXPECT_NE(server.output().find("[STARTUP] Killing leftover shadow: PID " + std::to_string(left->pid())),
            std::string::npos)
      << server.output();
  // The kill may land after the log line, so this waits up to a further 5 s before checking.
  for (int i = 0; i < 100 && left->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(left->running());
  EXPECT_TRUE(own->running());
  EXPECT_TRUE(mentions_shadow->running());
}

}  // namespace
}  // namespace tarvelo::itest
