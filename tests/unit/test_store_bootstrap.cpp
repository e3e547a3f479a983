// The Store's bootstrap: a program started from under a "WindowsApps" folder
// runs from its own copy under LOCALAPPDATA\Programs\Tarvelo. On Linux a small
// script stands in for the program; under Windows (Wine here) the real
// Tarvelo.exe is started from such a folder and must answer from its copy.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/net.hpp"
#include "platform/process.hpp"
#include "updater/updater.hpp"

namespace tarvelo::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads a whole file as bytes. A missing file gives an empty string because the stream simply
// fails.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lays out a fake install: a versioned folder under "Program Files/WindowsApps" holding one
// template, and a LOCALAPPDATA-like folder. Programs/Tarvelo inside that folder is where the copy
// should land.
class StoreBootstrap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and non-ASCII characters. This exercises paths beyond
    // ASCII and keeps concurrent runs apart.
    dir_ = fs::temp_directory_path() /
           platform::path_from_utf8("tarvelo-store-" + std::to_string(platform::current_pid()) + " रमेश");
    // Clears anything left by an earlier run that had the same pid.
    fs::remove_all(dir_);
    store_ = dir_ / "Program Files" / "WindowsApps" / "Tarvelo_1.2.3.0_x64__abc";
    local_ = dir_ / "AppData" / "Local";
    target_ = local_ / "Programs" / "Tarvelo";
    fs::create_directories(store_ / "_internal" / "templates");
    std::ofstream(store_ / "_internal" / "templates" / "page.html") << "<p>page</p>";
    fs::create_directories(local_);
  }
  void TearDown() override {
    // Kills every process whose executable lies under the test folder, meaning the copies the
    // bootstrap started, so that the folder can be removed.
    for (const auto& process : platform::list_processes()) {
      if (!process.exe.empty() && process.exe.find(platform::path_to_utf8(dir_)) == 0) {
        platform::kill_process(process.pid);
        platform::wait_for_exit(process.pid, 5s);
      }
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing in TearDown.
    fs::remove_all(dir_, ec);
  }

  // Polls up to 300 times at 100 ms, about 30 seconds, because the started copy writes its files
  // on its own schedule.
  bool wait_for_file(const fs::path& path) {
    for (int i = 0; i < 300; ++i) {
      if (fs::exists(path)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  fs::path dir_, store_, local_, target_;
};

TEST_F(StoreBootstrap, LeavesAProgramOutsideTheStoreFolderAlone) {
  const fs::path elsewhere = dir_ / "Programs" / "Tarvelo" / platform::kProgramFileName;
  // A program outside any WindowsApps folder gets nullopt, which means no hand-over.
  EXPECT_EQ(bootstrap_from_store(elsewhere, local_), std::nullopt);
  // Without LOCALAPPDATA there is nowhere to copy to: it runs where it is.
  EXPECT_EQ(bootstrap_from_store(store_ / platform::kProgramFileName, fs::path()), std::nullopt);
  // Neither call may have created the target folder.
  EXPECT_FALSE(fs::exists(target_));
}

#ifndef _WIN32
TEST_F(StoreBootstrap, CopiesItselfWholeAndStartsTheCopyInItsFolder) {
  const fs::path program = store_ / platform::kProgramFileName;
  // A shell script stands in for the program. When it runs, it writes its mark to started.txt in
  // its working folder, which shows where the copy was started.
  auto write_program = [&](const std::string& mark) {
    std::ofstream(program) << "#!/bin/sh\necho " << mark << " > started.txt\n";
    fs::permissions(program, fs::perms::owner_all);
  };
  write_program("first");
  // A returned value, here 0, means the bootstrap handed over to the copy.
  ASSERT_EQ(bootstrap_from_store(program, local_), std::optional<int>(0));
  EXPECT_EQ(read_all(target_ / platform::kProgramFileName), read_all(program));
  EXPECT_EQ(read_all(target_ / "_internal" / "templates" / "page.html"), "<p>page</p>");
  ASSERT_TRUE(wait_for_file(target_ / "started.txt"));
  EXPECT_EQ(read_all(target_ / "started.txt"), "first\n");
  // No staging folder with the .partial suffix is left behind after the copy.
  EXPECT_FALSE(fs::exists(fs::path(target_.string() + ".partial")));

  // The same program again: the copy is started as it is, not made again.
  std::ofstream(target_ / "_internal" / "kept.txt") << "kept";
  fs::remove(target_ / "started.txt");
  ASSERT_EQ(bootstrap_from_store(program, local_), std::optional<int>(0));
  EXPECT_TRUE(wait_for_file(target_ / "started.txt"));
  EXPECT_TRUE(fs::exists(target_ / "_internal" / "kept.txt"));

  // A newer program from the Store replaces the whole copy.
  write_program("second");
  ASSERT_EQ(bootstrap_from_store(program, local_), std::optional<int>(0));
  ASSERT_TRUE(wait_for_file(target_ / "started.txt"));
  EXPECT_FALSE(fs::exists(target_ / "_internal" / "kept.txt"));
  // The file can exist before the script has written its line, so the test polls up to about ten
  // seconds for the new mark.
  for (int i = 0; i < 100 && read_all(target_ / "started.txt") != "second\n"; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(read_all(target_ / "started.txt"), "second\n");
  // No ".old" folder is left behind from swapping the copies.
  EXPECT_FALSE(fs::exists(fs::path(target_.string() + ".old")));
}
#else
// Tarvelo.exe itself, started from a WindowsApps folder, ends there and
// answers from its copy under LOCALAPPDATA.
TEST_F(StoreBootstrap, TarveloStartedFromWindowsAppsRunsFromItsCopy) {
  const fs::path build = platform::executable_path().parent_path();
  const fs::path internal = build.parent_path() / "dist" / "_internal";
  ASSERT_TRUE(fs::exists(build / "Tarvelo.exe")) << "Tarvelo.exe is built beside the tests";
  ASSERT_TRUE(fs::is_directory(internal)) << "scripts/build-windows lays out " << platform::path_to_utf8(internal);
  fs::remove_all(store_ / "_internal");
  // Turns the fake Store folder into a real install with the packaged _internal tree and the built
  // executable.
  fs::copy(internal, store_ / "_internal", fs::copy_options::recursive);
  fs::copy_file(build / "Tarvelo.exe", store_ / "Tarvelo.exe");

  int port = 0;
  // Binds loopback port 0 to learn a free port number, then closes the socket so the program can
  // listen there.
  platform::close_socket(platform::listen_loopback(0, port));
  // The previous values are saved so that the end of the test can put them back. The checks in
  // between are EXPECTs, so the restore always runs.
  const std::string saved_local = platform::environment("LOCALAPPDATA");
  const std::string saved_roaming = platform::environment("APPDATA");
  platform::set_environment("LOCALAPPDATA", platform::path_to_utf8(local_));
  platform::set_environment("APPDATA", platform::path_to_utf8(dir_ / "AppData" / "Roaming"));
  // The started program inherits these values: the port to listen on, no browser, and app-data
  // folders inside the test directory.
  platform::set_environment("TARVELO_PORT", std::to_string(port));
  platform::set_environment("TARVELO_NO_BROWSER", "1");
  const int first = platform::start_program(platform::path_to_utf8(store_ / "Tarvelo.exe"), platform::path_to_utf8(store_));
  // Once it has launched its copy, the process started from the Store folder must exit within 60
  // s.
  EXPECT_TRUE(platform::wait_for_exit(first, 60s)) << "the Store's copy did not hand over and end";

  bool answered = false;
  // Up to 900 tries, each a 500 ms connect attempt followed by a 100 ms pause, because the copy
  // may take a while to start serving.
  for (int i = 0; i < 900 && !answered; ++i) {
    answered = platform::can_connect("127.0.0.1", port, 500);
    if (!answered) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(answered) << "no Tarvelo answers on port " << port;
  int from_copy = 0;
  // Matches with fs::equivalent, so a different spelling of the same path still counts as the
  // copy.
  for (const auto& process : platform::list_processes()) {
    if (process.name == "Tarvelo.exe" && !process.exe.empty() &&
        fs::equivalent(platform::path_from_utf8(process.exe), target_ / "Tarvelo.exe")) {
      from_copy = process.pid;
    }
  }
  EXPECT_GT(from_copy, 0) << "no Tarvelo.exe runs from " << platform::path_to_utf8(target_);
  EXPECT_TRUE(fs::exists(target_ / "_internal" / "templates"));
  // Puts the environment back so later tests do not inherit these values.
  for (const char* name : {"TARVELO_PORT", "TARVELO_NO_BROWSER"}) platform::unset_environment(name);
  platform::set_environment("LOCALAPPDATA", saved_local);
  platform::set_environment("APPDATA", saved_roaming);
}
#endif

}  // namespace
}  // namespace tarvelo::updater
