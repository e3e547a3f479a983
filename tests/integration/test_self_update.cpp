// The whole update, for real: an older program installed in a temporary
// folder finds a newer release (built and signed by scripts/build-release
// with the tests' throw-away key) on a cloud-mode server, stages it, and after
// a restart the newer program answers on the same port.
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../unit/zip_fixture.hpp"
#include "harness.hpp"
#include "platform/process.hpp"

namespace tarvelo::itest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls `done` every 100 ms until it holds or `limit` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return done();
}

int run_command(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process listening on `port`, or 0.
int listener_of(int port) {
  for (const auto& socket : platform::listening_sockets()) {
    if (socket.port == port) return socket.pid;
  }
  return 0;
}

class SelfUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = make_temp_dir("tarvelo-self-update");
    // The newer release: this build's own program (1.1.6), signed with the test key.
    std::string build = "TARVELO_BIN=" + std::string(TARVELO_BIN) + " RELEASE_SIGN_BIN=" + RELEASE_SIGN_BIN +
                        " RELEASE_OUT_DIR=" + (work_ / "downloads").string() + " " + TARVELO_SOURCE_DIR +
                        "/scripts/build-release 1.1.6 " + TEST_RELEASE_KEY + " >" + (work_ / "build.txt").string() +
                        " 2>&1";
    ASSERT_EQ(run_command(build), 0) << testing::read_bytes((work_ / "build.txt").string());
    cloud_ = std::make_unique<Server>(std::map<std::string, std::string>{
        {"DISABLE_AUTO_SYNC", "1"}, {"TARVELO_DOWNLOADS_DIR", (work_ / "downloads").string()}});

    // The older program (1.0.0, trusting the test key), installed.
    fs::path old_version = work_ / "install/versions/1.0.0";
    fs::create_directories(old_version / "_internal");
    // A hard link where the folders share a disk (the program is large).
    std::error_code ec;
    fs::create_hard_link(TARVELO_PREVIOUS_BIN, old_version / "tarvelo", ec);
    if (ec) fs::copy_file(TARVELO_PREVIOUS_BIN, old_version / "tarvelo");
    fs::copy(fs::path(TARVELO_SOURCE_DIR) / "templates", old_version / "_internal/templates", fs::copy_options::recursive);
    fs::copy(fs::path(TARVELO_SOURCE_DIR) / "static", old_version / "_internal/static", fs::copy_options::recursive);
    fs::create_directory_symlink("versions/1.0.0", work_ / "install/current");
    port_ = free_port();
  }

  void TearDown() override {
    if (int pid = listener_of(port_); pid > 0 && old_ && pid != old_->pid()) {
      platform::terminate_process(pid);
      if (!platform::wait_for_exit(pid, 5000ms)) platform::kill_process(pid);
    }
    old_.reset();
    cloud_.reset();
    fs::remove_all(work_);
  }

  void start_old(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> env = {
        {"DB_PATH", (work_ / "dashboard.db").string()},
        {"TARVELO_PORT", std::to_string(port_)},
        {"TARVELO_LOG_DIR", work_.string()},
        {"TARVELO_NO_BROWSER", "1"},
        {"TARVELO_TALLY_PORTS", std::to_string(free_port()) + "-" + std::to_string(free_port())},
        {"APPDATA", (work_ / "appdata").string()},
        {"LOCALAPPDATA", (work_ / "local").string()},
        {"TARVELO_ADMIN_PASSWORD", ""},
        {"TARVELO_SERVER_URL", "http://127.0.0.1:" + std::to_string(cloud_->port())},
        {"ASAN_OPTIONS", "detect_leaks=0"}};
    for (auto& [k, v] : extra) env[k] = v;
    old_ = std::make_unique<ChildProcess>(std::vector<std::string>{(work_ / "install/current/tarvelo").string()},
                                          env, (work_ / "old-output.txt").string());
    ASSERT_TRUE(wait_for_port(port_, 30000)) << testing::read_bytes((work_ / "old-output.txt").string());
  }

  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(30);
    return c;
  }

  std::string login() {
    auto r = client().Post("/login", "username=admin&password=quilp905", "application/x-www-form-urlencoded");
    return session_cookie_of(r);
  }

  nlohmann::json get_json(const std::string& path, const std::string& token) {
    auto r = client().Get(path, {{"Cookie", "session_token=" + token}});
    if (!r) return nullptr;
    return nlohmann::json::parse(r->body, nullptr, false);
  }

  std::string updater_log() { return testing::read_bytes((work_ / "appdata/Tarvelo/updater.log").string()); }

  fs::path work_;
  int port_ = 0;
  std::unique_ptr<Server> cloud_;
  std::unique_ptr<ChildProcess> old_;
};

TEST_F(SelfUpdate, OlderInstallationStagesRestartsAndRunsTheNewerRelease) {
  start_old();
  std::string token = login();
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(get_json("/api/version", token)["version"], "1.0.0");
  nlohmann::json status;
  ASSERT_TRUE(wait_until(
      [&] {
        status = get_json("/api/update-status", token);
        return status.is_object() && status.value("pending", false);
      },
      180s))
      << status.dump() << "\n" << updater_log();
  EXPECT_EQ(status, (nlohmann::json{{"pending", true}, {"version", "1.1.6"}, {"msix", false}}));

  auto restart = client().Post("/api/restart", {{"Cookie", "session_token=" + token}}, "", "application/json");
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->status, 200);
  EXPECT_EQ(nlohmann::json::parse(restart->body)["message"], "Restarting now — refresh in 10-15 seconds");
  ASSERT_TRUE(wait_until([&] { return !old_->running(); }, 15s));

  nlohmann::json version;
  ASSERT_TRUE(wait_until(
      [&] {
        version = get_json("/api/version", token);
        return version.is_object() && version.value("version", "") == "1.1.6";
      },
      60s))
      << updater_log();
  auto page = client().Get("/clients", {{"Cookie", "session_token=" + token}});
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Tarvelo 1.1.6"), std::string::npos);
  EXPECT_EQ(fs::read_symlink(work_ / "install/current"), "versions/1.1.6");
  EXPECT_EQ(fs::read_symlink(work_ / "install/previous"), "versions/1.0.0");
  EXPECT_TRUE(fs::exists(work_ / "install/versions/1.1.6/_internal/templates/admin/releases.html"));
  // Files read beside the templates come along: the privacy page opens.
  auto privacy = client().Get("/privacy");
  ASSERT_TRUE(privacy);
  EXPECT_EQ(privacy->status, 200);

  // The script watches the new program for 10 seconds; the new program asks
  // the server again 5 seconds after its start.
  ASSERT_TRUE(wait_until(
      [&] {
        std::string log = updater_log();
        return log.find("Update to v1.1.6 complete") != std::string::npos &&
               log.find("Up to date (v1.1.6)") != std::string::npos;
      },
      60s))
      << updater_log();
  const std::vector<std::string> steps = {"New version available: v1.1.6 (current v1.0.0)", "Download complete: ",
                                          "Extracted update to " + (work_ / "install/_update_staging").string(),
                                          "Update v1.1.6 staged and ready. Restart to apply.",
                                          "Restarting to apply the update", "Update script starting for v1.1.6",
                                          "Process ended", "Moved v1.1.6 in", "Switched current to v1.1.6",
                                          "Started v1.1.6"};
  for (const char* last : {"Update to v1.1.6 complete", "Up to date (v1.1.6)"}) {
    auto lines = steps;
    lines.push_back(last);
    testing::expect_in_order(updater_log(), lines);
  }
  for (const char* gone : {"_update_staging", "_update_pending.txt", "_apply_update.sh", "_update.zip"}) {
    EXPECT_FALSE(fs::exists(work_ / "install" / gone)) << gone;
  }
}

// The swap script stopped after each of its steps, and a new version that
// ends at once: "current" always names a whole version that starts.
TEST_F(SelfUpdate, EveryStepOfTheSwapLeavesAWholeVersionThatStarts) {
  start_old();
  std::string token = login();
  ASSERT_TRUE(wait_until([&] { return get_json("/api/update-status", token).value("pending", false); }, 180s))
      << updater_log();
  old_->kill_now();  // a power cut with the update staged
  ASSERT_EQ(run_command("cp -al " + (work_ / "install").string() + " " + (work_ / "staged").string()), 0);
  const std::string program_env = "DB_PATH=" + (work_ / "dashboard.db").string() +
                                  " TARVELO_PORT=" + std::to_string(port_) + " TARVELO_LOG_DIR=" + work_.string() +
                                  " TARVELO_NO_BROWSER=1 APPDATA=" + (work_ / "appdata").string() +
                                  " ASAN_OPTIONS=detect_leaks=0 TARVELO_SERVER_URL=";

  // Runs the staged script as the restart would, on a fresh copy of the
  // staged installation, with the program it waits for already gone.
  auto run_script = [&](const std::string& extra_env) {
    run_command("rm -rf " + (work_ / "install").string() + " && cp -al " + (work_ / "staged").string() + " " +
                (work_ / "install").string());
    return run_command("cd " + (work_ / "install").string() + " && " + program_env + " " + extra_env +
                       " /bin/sh _apply_update.sh 999999999 >/dev/null 2>&1");
  };
  // Starts whatever "current" names and returns the version it serves.
  auto current_serves = [&]() -> std::string {
    fs::path current = work_ / "install/current";
    if (!fs::exists(current / "tarvelo") || !fs::is_directory(current / "_internal")) return "incomplete";
    ChildProcess program({(current / "tarvelo").string()},
                         {{"DB_PATH", (work_ / "dashboard.db").string()},
                          {"TARVELO_PORT", std::to_string(port_)},
                          {"TARVELO_LOG_DIR", work_.string()},
                          {"TARVELO_NO_BROWSER", "1"},
                          {"APPDATA", (work_ / "appdata").string()},
                          {"TARVELO_SERVER_URL", ""},
                          {"ASAN_OPTIONS", "detect_leaks=0"}},
                         (work_ / "program-output.txt").string());
    if (!wait_for_port(port_, 30000)) return "no answer";
    auto version = get_json("/api/version", token);
    program.stop();
    return version.is_object() ? version.value("version", "") : "no answer";
  };

  struct Case {
    int stop_after;
    const char* serves;
  };
  const Case cases[] = {{1, "1.0.0"}, {2, "1.0.0"}, {3, "1.0.0"}, {4, "1.1.6"}};
  for (const Case& c : cases) {
    EXPECT_EQ(run_script("TARVELO_UPDATE_SCRIPT_STOP_AFTER=" + std::to_string(c.stop_after)), 0) << c.stop_after;
    EXPECT_NE(updater_log().find("Update script stopped after step " + std::to_string(c.stop_after)),
              std::string::npos);
    EXPECT_EQ(current_serves(), c.serves) << "stopped after step " << c.stop_after;
  }

  // A new version that ends at once is rolled back and the old one started.
  testing::write_bytes((work_ / "staged/_update_staging/tarvelo").string() + ".broken", "#!/bin/sh\nexit 3\n");
  fs::remove(work_ / "staged/_update_staging/tarvelo");
  fs::rename(work_ / "staged/_update_staging/tarvelo.broken", work_ / "staged/_update_staging/tarvelo");
  fs::permissions(work_ / "staged/_update_staging/tarvelo", fs::perms::owner_all);
  EXPECT_EQ(run_script(""), 0);
  EXPECT_NE(updater_log().find("v1.1.6 ended at once, rolling back to versions/1.0.0"), std::string::npos)
      << updater_log();
  EXPECT_EQ(fs::read_symlink(work_ / "install/current"), "versions/1.0.0");
  // The restored program is told which version failed, so it does not stage it again.
  EXPECT_EQ(testing::read_bytes((work_ / "install/_update_rolled_back.txt").string()), "1.1.6\n");
  ASSERT_TRUE(wait_for_port(port_, 30000));  // the script started the old version again
  EXPECT_EQ(get_json("/api/version", token).value("version", ""), "1.0.0");
}

// A power cut while the update downloads, and again while it is checked and
// unpacked: "current" still names the old version, which starts, clears the
// half-written files away and stages the update whole.
TEST_F(SelfUpdate, KilledWhileDownloadingOrUnpackingKeepsTheOldVersion) {
  const fs::path install = work_ / "install";
  for (const char* moment : {"Download attempt 1/3", "Download complete"}) {
    fs::remove(work_ / "appdata/Tarvelo/updater.log");
    start_old();
    ASSERT_TRUE(wait_until([&] { return updater_log().find(moment) != std::string::npos; }, 120s)) << updater_log();
    old_->kill_now();
    EXPECT_FALSE(fs::exists(install / "_update_pending.txt")) << moment;
    EXPECT_EQ(fs::read_symlink(install / "current"), "versions/1.0.0") << moment;
    old_->stop();
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(install)) left.push_back(entry.path().filename());
  fs::remove(work_ / "appdata/Tarvelo/updater.log");
  start_old();
  std::string token = login();
  EXPECT_EQ(get_json("/api/version", token)["version"], "1.0.0");
  ASSERT_TRUE(wait_until([&] { return get_json("/api/update-status", token).value("pending", false); }, 180s))
      << updater_log();
  // Whatever the kills left behind was cleared at the start.
  std::string log = updater_log();
  for (const std::string& name : left) {
    if (name == "_update.zip" || name == "_update_staging.partial") {
      EXPECT_NE(log.find("Cleaned up " + (install / name).string()), std::string::npos) << name << "\n" << log;
    }
  }
  EXPECT_TRUE(fs::exists(install / "_update_staging/tarvelo"));
  EXPECT_EQ(fs::read_symlink(install / "current"), "versions/1.0.0");
}

}  // namespace
}  // namespace tarvelo::itest
