/*
 * Clears the ground before the server starts. It frees the listening port from an older copy of
 * this program, kills hidden shadow processes left under SHADOW_BASE_DIR, and opens the browser on
 * a delay. Processes are recognised by their lower-cased executable name and, for shadows, also by
 * their working folder. The current process is always skipped.
 */
#include "app/startup.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace tarvelo {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

void _kill_port(int port) {
  std::set<int> seen;
  for (const auto& socket : platform::listening_sockets()) {
    // A process listening on several sockets for the same port is handled only once, through seen.
    if (socket.port != port || socket.pid == platform::current_pid() || !seen.insert(socket.pid).second) continue;
    platform::ProcessInfo info = platform::process_info(socket.pid);
    // Only an older copy of this program is cleared away; another program
    // holding the port is the user's and stays.
    if (lower(info.name).rfind("tarvelo", 0) != 0) {
      log::linef("[STARTUP] Port {} is held by {} (PID {}), which is not Tarvelo: left running", port,
                 info.name.empty() ? std::string("another program") : info.name, socket.pid);
      continue;
    }
    log::linef("[STARTUP] Killing old process on port {}: PID {} ({})", port, socket.pid, info.name);
    // The wait runs only when the kill call reports success, and allows the old copy up to 5
    // seconds to exit.
    if (platform::kill_process(socket.pid)) platform::wait_for_exit(socket.pid, std::chrono::seconds(5));
  }
}

// Both paths are resolved as far as they exist, then compared component by component. So
// "/base/a/b" is inside "/base/a", but "/base/ab" is not, which a plain string prefix would get
// wrong. Resolution errors are ignored, and an empty base contains nothing.
bool is_inside(const std::string& path, const std::string& folder) {
  std::error_code ec;
  auto base = std::filesystem::weakly_canonical(folder, ec);
  auto target = std::filesystem::weakly_canonical(path, ec);
  auto [end, unused] = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
  return !base.empty() && end == base.end();
}

void kill_leftover_shadows() {
  for (const auto& process : platform::list_processes()) {
    // Only processes of this user whose name contains "tally", in any case, go on to the folder
    // test.
    if (process.pid == platform::current_pid() || !process.same_user) continue;
    if (lower(process.name).find("tally") == std::string::npos) continue;
    // Shadows this program starts run in a folder under SHADOW_BASE_DIR; a
    // Tally anywhere else is someone's own, whatever its command line says.
    if (process.cwd.empty() || !is_inside(process.cwd, config().SHADOW_BASE_DIR)) continue;
    log::linef("[STARTUP] Killing leftover shadow: PID {}", process.pid);
    platform::kill_process(process.pid);
  }
}

void _open_browser(const std::string& url) {
  // The URL is copied into the detached thread, so the caller's string may go away. The caller
  // waits neither for the delay nor for the browser.
  std::thread([url] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!platform::open_browser(url)) {
      log::linef("[STARTUP] No browser available here; open {} yourself", url);
    }
  }).detach();
}

}  // namespace tarvelo
