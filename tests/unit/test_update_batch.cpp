// The batch script that swaps a staged update in on Windows: its text (checked
// on every system), and under Windows (Wine's cmd here) a real swap of a
// program folder, completed, and rolled back when the new version ends at once.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "updater/updater.hpp"

namespace tarvelo::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(UpdateBatchScript, IsPlainAsciiWithCrlfAndEveryJumpLands) {
  const Layout layout{platform::path_from_utf8("C:\\Users\\रमेश शर्मा\\AppData\\Local\\Programs\\Tarvelo"),
                      platform::path_from_utf8("C:\\Users\\रमेश शर्मा\\AppData\\Local\\Tarvelo\\updates"), "1.0.0"};
  struct Case {
    fs::path root;
    const char* from_fallback;
  };
  for (const Case& c : {Case{layout.install, "0"}, Case{layout.fallback, "1"}}) {
    const std::string text = apply_batch_script(layout, c.root, "1.2.3");
    SCOPED_TRACE(c.from_fallback);
    // cmd reads the file in the console's code page: no folder is written in.
    for (char ch : text) ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "non-ASCII byte in the script";
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "a line ends without CR at " << i;
      }
    }
    EXPECT_NE(text.find("set \"VERSION=1.2.3\"\r\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("set \"FROM_FALLBACK=") + c.from_fallback + "\"\r\n"), std::string::npos);
    // The one process is ended by its id, never a program by its name.
    EXPECT_EQ(text.find("/IM"), std::string::npos);
    EXPECT_NE(text.find("taskkill /F /PID %PID%"), std::string::npos);
    // Every goto and call names a label the script has.
    std::set<std::string> labels;
    const std::regex label(R"((^|\n):([A-Za-z_]+)\r)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), label); it != std::sregex_iterator(); ++it) {
      labels.insert((*it)[2]);
    }
    const std::regex jump(R"((goto|call) :?([A-Za-z_]+))");
    int jumps = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), jump); it != std::sregex_iterator(); ++it) {
      ++jumps;
      EXPECT_TRUE(labels.count((*it)[2])) << "no label :" << (*it)[2];
    }
    EXPECT_GT(jumps, 10);
    // Blocks open and close in pairs, outside quoted text.
    int depth = 0;
    bool quoted = false;
    for (char ch : text) {
      if (ch == '"') quoted = !quoted;
      if (ch == '\n') quoted = false;
      if (quoted) continue;
      if (ch == '(') ++depth;
      if (ch == ')') {
        ASSERT_GT(depth--, 0);
      }
    }
    EXPECT_EQ(depth, 0);
  }
}

#ifdef _WIN32

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder with an old version (Tarvelo.exe, _internal\version.txt
// "old") and a staged new one, both the Tarvelo.exe built beside the tests.
class UpdateBatchSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / platform::path_from_utf8("tarvelo-swap-" +
                                                                 std::to_string(platform::current_pid()) + " रमेश");
    fs::remove_all(dir_);
    install_ = dir_ / "Programs" / "Tarvelo";
    const fs::path built = platform::executable_path().parent_path() / "Tarvelo.exe";
    ASSERT_TRUE(fs::exists(built)) << "Tarvelo.exe is built beside the tests";
    fs::create_directories(install_ / "_internal");
    fs::copy_file(built, install_ / "Tarvelo.exe");
    std::ofstream(install_ / "_internal" / "version.txt") << "old";
    fs::create_directories(install_ / "_update_staging" / "_internal");
    fs::copy_file(built, install_ / "_update_staging" / "Tarvelo.exe");
    std::ofstream(install_ / "_update_staging" / "_internal" / "version.txt") << "new";
    std::ofstream(install_ / "_update_pending.txt") << "1.2.3";
    layout_ = Layout{install_, dir_ / "fallback", "1.0.0"};
    std::ofstream(install_ / "_apply_update.bat", std::ios::binary) << apply_batch_script(layout_, install_, "1.2.3");
    platform::set_environment("TARVELO_UPDATE_INSTALL", platform::path_to_utf8(install_));
    platform::set_environment("TARVELO_UPDATE_LOG", platform::path_to_utf8(dir_ / "updater.log"));
    saved_appdata_ = platform::environment("APPDATA");
    platform::set_environment("APPDATA", platform::path_to_utf8(dir_ / "appdata"));
    platform::set_environment("TARVELO_NO_BROWSER", "1");
  }
  void TearDown() override {
    // Any Tarvelo.exe the swap started from the folder ends here, by its id.
    for (const auto& process : platform::list_processes()) {
      if (!process.exe.empty() && process.exe.find(platform::path_to_utf8(install_)) == 0) {
        platform::kill_process(process.pid);
        platform::wait_for_exit(process.pid, 5s);
      }
    }
    for (const char* name : {"TARVELO_UPDATE_INSTALL", "TARVELO_UPDATE_LOG", "TARVELO_NO_BROWSER", "TARVELO_PORT",
                             "TARVELO_CLOCK_START", "TARVELO_UPDATE_SCRIPT_STOP_AFTER"}) {
      platform::unset_environment(name);
    }
    platform::set_environment("APPDATA", saved_appdata_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Runs the script as the program does, for a process that ends at once.
  void run_script() {
    const int old = platform::start_program(std::vector<std::string>{platform::environment("ComSpec"), "/d", "/c",
                                                                      "exit 0"},
                                            platform::path_to_utf8(dir_));
    ASSERT_TRUE(platform::wait_for_exit(old, 30s));
    const int script = platform::start_program(
        std::vector<std::string>{platform::environment("ComSpec"), "/d", "/c", "_apply_update.bat", std::to_string(old)},
        platform::path_to_utf8(install_));
    ASSERT_TRUE(platform::wait_for_exit(script, 120s)) << read_all(dir_ / "updater.log");
  }

  std::string version_in_place() { return read_all(install_ / "_internal" / "version.txt"); }

  fs::path dir_, install_;
  Layout layout_;
  std::string saved_appdata_;
};

TEST_F(UpdateBatchSwap, SwapsTheNewVersionInAndStartsIt) {
  int port = 0;
  const int probe = platform::listen_loopback(0, port);
  platform::close_socket(probe);
  platform::set_environment("TARVELO_PORT", std::to_string(port));
  run_script();
  const std::string log = read_all(dir_ / "updater.log");
  EXPECT_EQ(version_in_place(), "new") << log;
  EXPECT_TRUE(fs::exists(install_ / "Tarvelo.exe"));
  EXPECT_NE(log.find("Update to v1.2.3 complete"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(install_ / "_update_pending.txt"));
  EXPECT_FALSE(fs::exists(install_ / "_apply_update.bat"));
  EXPECT_FALSE(fs::exists(install_ / "_internal.old"));
  EXPECT_FALSE(fs::exists(install_ / "_update_rolled_back.txt"));
  // The new version runs from the program folder and answers.
  bool answered = false;
  for (int i = 0; i < 600 && !answered; ++i) {
    answered = platform::can_connect("127.0.0.1", port, 500);
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answered) << "the started version does not answer on port " << port;
}

TEST_F(UpdateBatchSwap, PutsTheOldVersionBackWhenTheNewOneEndsAtOnce) {
  // A setting the program refuses ends every start at once.
  platform::set_environment("TARVELO_CLOCK_START", "not a time");
  run_script();
  const std::string log = read_all(dir_ / "updater.log");
  EXPECT_EQ(version_in_place(), "old") << log;
  EXPECT_TRUE(fs::exists(install_ / "Tarvelo.exe"));
  EXPECT_NE(log.find("v1.2.3 ended at once, rolling back"), std::string::npos) << log;
  EXPECT_EQ(read_all(install_ / "_update_rolled_back.txt").substr(0, 5), "1.2.3");
  EXPECT_FALSE(fs::exists(install_ / "_internal.old"));
  EXPECT_FALSE(fs::exists(install_ / "Tarvelo.exe.old"));
}

TEST_F(UpdateBatchSwap, EachStopLeavesAWholeProgram) {
  for (const char* step : {"1", "2", "3"}) {
    SCOPED_TRACE(step);
    TearDown();
    SetUp();
    platform::set_environment("TARVELO_UPDATE_SCRIPT_STOP_AFTER", step);
    run_script();
    const std::string log = read_all(dir_ / "updater.log");
    EXPECT_NE(log.find(std::string("stopped after step ") + step), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(install_ / "Tarvelo.exe"));
    EXPECT_EQ(version_in_place(), std::string(step) == "3" ? "new" : "old") << log;
  }
}

#endif  // _WIN32

}  // namespace
}  // namespace tarvelo::updater
