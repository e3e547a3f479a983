// The operating-system layer on a real process and on real files: the
// simulator started from a folder whose name has spaces and non-ASCII
// letters is listed with its working folder and arguments, answers on its
// port, is found as that port's owner, and ends when killed. The same tests
// run on Linux and, cross-built, under Wine.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "platform/files.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

#ifdef _WIN32
constexpr const char* kSimName = "tally-sim.exe";
#else
constexpr const char* kSimName = "tally-sim";
#endif

// A fresh folder under the temporary folder, named with `name` (UTF-8).
fs::path fresh_folder(const std::string& name) {
  fs::path folder = fs::temp_directory_path() /
                    platform::path_from_utf8("tarvelo-platform-" + std::to_string(platform::current_pid()) + "-" + name);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Wine runs the Windows build here; it implements Windows' calls with a few
// known gaps, which the tests that meet one name.
bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

constexpr const char* kWineHasNoSocketOwners =
    "Wine keeps every socket in its server process and reports no owning process for any "
    "(GetExtendedTcpTable gives process id 0): listening_sockets() can name no owner under Wine";

const std::vector<std::string> kFolderNames = {"plain", "with space", "रमेश शर्मा", "Ünïcödé ledger"};

TEST(PlatformFiles, UnicodePathsRoundTripAndHoldTheirFiles) {
  for (const std::string& name : kFolderNames) {
    SCOPED_TRACE(name);
    fs::path folder = fresh_folder(name);
    EXPECT_EQ(platform::path_to_utf8(platform::path_from_utf8(name)), name);
    EXPECT_EQ(platform::path_to_utf8(folder.filename()), "tarvelo-platform-" +
                                                              std::to_string(platform::current_pid()) + "-" + name);

    // A file written through a descriptor, flushed and renamed over an older one.
    fs::path target = folder / platform::path_from_utf8(name + ".txt");
    std::ofstream(target) << "old";
    fs::path temporary = folder / "next.tmp";
    int fd = platform::open_file(temporary, platform::OpenFor::write_truncate);
    ASSERT_GE(fd, 0);
    const std::string text = "नया " + name;
    EXPECT_TRUE(platform::write_all(fd, text.data(), text.size()));
    EXPECT_TRUE(platform::flush_to_disk(fd));
    EXPECT_TRUE(platform::close_file(fd));
    ASSERT_TRUE(platform::rename_replacing(temporary, target));
    EXPECT_EQ(read_all(target), text);
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(platform::sync_folder(folder));

    // A new file never replaces one that exists.
    EXPECT_LT(platform::open_file(target, platform::OpenFor::write_new), 0);

    // The C runtime's fopen reaches the same file by its UTF-8 name.
    std::FILE* file = platform::open_stdio_file(platform::path_to_utf8(target), "rb");
    ASSERT_NE(file, nullptr);
    char first[3] = {};
    EXPECT_EQ(std::fread(first, 1, 3, file), 3u);
    std::fclose(file);
    EXPECT_EQ(std::string(first, 3), text.substr(0, 3));

    EXPECT_TRUE(platform::remove_file(target));
    EXPECT_FALSE(fs::exists(target));
    fs::remove_all(folder);
  }
}

TEST(PlatformFiles, EnvironmentAndTemporaryFiles) {
  platform::set_environment("TARVELO_PLATFORM_TEST", "C:\\Users\\रमेश शर्मा\\AppData");
  EXPECT_EQ(platform::environment("TARVELO_PLATFORM_TEST"), "C:\\Users\\रमेश शर्मा\\AppData");
  platform::unset_environment("TARVELO_PLATFORM_TEST");
  EXPECT_EQ(platform::environment("TARVELO_PLATFORM_TEST"), "");

  std::set<std::string> names;
  for (int i = 0; i < 5; ++i) {
    std::string made = platform::make_private_temp_file("tarvelo-platform-", ".xlsx");
    EXPECT_TRUE(fs::exists(platform::path_from_utf8(made))) << made;
    EXPECT_EQ(made.substr(made.size() - 5), ".xlsx");
    names.insert(made);
  }
  EXPECT_EQ(names.size(), 5u);
  for (const std::string& made : names) platform::remove_file(platform::path_from_utf8(made));

  fs::path exe = platform::executable_path();
  EXPECT_TRUE(fs::is_regular_file(exe)) << platform::path_to_utf8(exe);
}

TEST(PlatformFiles, ParsesNumericAddresses) {
  struct Case {
    std::string text;
    bool v4, v6;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true, false}, {"10.1.2.3", true, false}, {"::1", false, true},
      {"fe80::1", false, true},   {"localhost", false, false}, {"1.2.3", false, false},
      {"", false, false},         {"256.1.1.1", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned char v4[4] = {}, v6[16] = {};
    EXPECT_EQ(platform::parse_ipv4(c.text, v4), c.v4);
    EXPECT_EQ(platform::parse_ipv6(c.text, v6), c.v6);
  }
  unsigned char bytes[4] = {};
  ASSERT_TRUE(platform::parse_ipv4("10.1.2.3", bytes));
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[3], 3);
}

// The simulator, started in a working folder with a difficult name.
class PlatformProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = platform::executable_path().parent_path() / kSimName;
    ASSERT_TRUE(fs::exists(sim_)) << "the simulator is built beside the tests: " << platform::path_to_utf8(sim_);
    folder_ = fresh_folder("Tally Data रमेश");
  }
  void TearDown() override {
    if (pid_ > 0 && platform::is_running(pid_)) {
      platform::kill_process(pid_);
      platform::wait_for_exit(pid_, 10s);
    }
    // Windows lets go of an ended program's working folder a moment later.
    std::error_code ec;
    for (int i = 0; i < 50 && (fs::remove_all(folder_, ec), fs::exists(folder_)); ++i) std::this_thread::sleep_for(100ms);
  }

  // The port the process listens on as the system's socket table gives it,
  // looked up until it appears.
  int wait_for_owned_port(int pid) {
    for (int i = 0; i < 300; ++i) {
      for (const auto& socket : platform::listening_sockets()) {
        if (socket.pid == pid) return socket.port;
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  // The port the simulator says it serves on ("... on 127.0.0.1:PORT"), read
  // from its log until the line appears.
  int wait_for_announced_port() {
    const std::string marker = "127.0.0.1:";
    for (int i = 0; i < 300; ++i) {
      const std::string log = read_all(folder_ / "sim.log");
      const size_t at = log.find(marker);
      if (at != std::string::npos && log.find('\n', at) != std::string::npos) {
        return std::atoi(log.c_str() + at + marker.size());
      }
      std::this_thread::sleep_for(100ms);
    }
    return 0;
  }

  void start_simulator(const std::string& company) {
    pid_ = platform::start_program({platform::path_to_utf8(sim_), "--port", "0", "--company", company},
                                   platform::path_to_utf8(folder_), platform::path_to_utf8(folder_ / "sim.log"));
  }

  fs::path sim_, folder_;
  int pid_ = 0;
};

TEST_F(PlatformProcess, StartedProgramIsListedWithItsFolderAndArgumentsAndKilled) {
  const std::string company = "Sharma & Sons (रमेश)";
  start_simulator(company);
  ASSERT_GT(pid_, 0);
  EXPECT_TRUE(platform::is_running(pid_));

  const int port = wait_for_announced_port();
  ASSERT_GT(port, 0) << "the started simulator wrote no port to its log: " << read_all(folder_ / "sim.log");
  EXPECT_TRUE(platform::can_connect("127.0.0.1", port, 2000));
  httplib::Client client("127.0.0.1", port);
  auto answer = client.Get("/");
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->body.find("TallyPrime Server is Running"), std::string::npos);

  platform::ProcessInfo info = platform::process_info(pid_);
  EXPECT_EQ(info.pid, pid_);
  EXPECT_EQ(info.name, kSimName);
  EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(info.cwd), folder_)) << info.cwd;
  EXPECT_TRUE(fs::equivalent(platform::path_from_utf8(info.exe), sim_)) << info.exe;
  ASSERT_EQ(info.cmdline.size(), 5u);
  EXPECT_EQ(info.cmdline[3], "--company");
  EXPECT_EQ(info.cmdline[4], company);

  bool listed = false;
  for (const auto& process : platform::list_processes()) listed = listed || process.pid == pid_;
  EXPECT_TRUE(listed);

  ASSERT_TRUE(platform::kill_process(pid_));
  EXPECT_TRUE(platform::wait_for_exit(pid_, 10s));
  EXPECT_FALSE(platform::is_running(pid_));
  EXPECT_FALSE(platform::can_connect("127.0.0.1", port, 500));
  EXPECT_EQ(platform::process_info(pid_).pid, 0);
}

// The socket table names the owner of each listening port: this process's
// own listener and the started simulator's; a port nobody owns is absent.
TEST_F(PlatformProcess, ListeningPortsAreFoundWithTheirOwners) {
  const auto owner_of = [](int port) {
    for (const auto& socket : platform::listening_sockets()) {
      if (socket.port == port) return socket.pid;
    }
    return 0;
  };
  int own_port = 0;
  const int listener = platform::listen_loopback(0, own_port);
  ASSERT_GE(listener, 0);
  const int own_owner = owner_of(own_port);
  platform::close_socket(listener);
  if (own_owner == 0 && running_under_wine()) GTEST_SKIP() << kWineHasNoSocketOwners;
  EXPECT_EQ(own_owner, platform::current_pid());

  start_simulator("A & B Traders");
  ASSERT_GT(pid_, 0);
  const int sim_port = wait_for_announced_port();
  ASSERT_GT(sim_port, 0) << read_all(folder_ / "sim.log");
  EXPECT_EQ(wait_for_owned_port(pid_), sim_port);
  EXPECT_EQ(owner_of(sim_port), pid_);
  // Every listener the table gives has an owner the system knows.
  for (const auto& socket : platform::listening_sockets()) EXPECT_GT(socket.pid, 0) << "port " << socket.port;
  // The closed listener's port is no longer listed as ours.
  for (const auto& socket : platform::listening_sockets()) {
    EXPECT_FALSE(socket.port == own_port && socket.pid == platform::current_pid());
  }
}

TEST_F(PlatformProcess, MissingProgramIsRefusedAndUnknownProcessesAreNotRunning) {
  EXPECT_THROW(platform::start_program(platform::path_to_utf8(folder_ / "no-such-program"),
                                       platform::path_to_utf8(folder_)),
               std::runtime_error);
  EXPECT_FALSE(platform::is_running(0));
  EXPECT_FALSE(platform::kill_process(0));
  EXPECT_TRUE(platform::is_running(platform::current_pid()));
}

}  // namespace
}  // namespace tarvelo
