#pragma once
// Processes and sockets of this machine.
//
// The Linux implementation reads /proc. Every function tolerates processes
// that vanish while they are read: their entries are simply missing.
#include <chrono>
#include <string>
#include <vector>

namespace tarvelo::platform {

struct ProcessInfo {
  int pid = 0;
  std::string name;                  // executable file name, e.g. "tally.exe"
  std::string exe;                   // full path of the executable, when readable
  std::string cwd;                   // working folder, when readable
  std::vector<std::string> cmdline;  // arguments, the program first
};

struct ListeningSocket {
  int pid = 0;
  int port = 0;
};

// Every process the caller may read.
std::vector<ProcessInfo> list_processes();

// The process with that pid, or one with pid 0 when it does not exist.
ProcessInfo process_info(int pid);

// Every TCP socket in the LISTEN state (IPv4 and IPv6) with its owning process.
// A socket whose owner cannot be read is left out.
std::vector<ListeningSocket> listening_sockets();

// Paths of the files a process holds open (empty when unreadable).
std::vector<std::string> open_files(int pid);

// Sends SIGKILL. False when the process does not exist or may not be killed.
bool kill_process(int pid);

// Waits until the process has ended; false when it still runs after `timeout`.
bool wait_for_exit(int pid, std::chrono::milliseconds timeout);

// Asks the desktop to open `url` in the default browser. False when no browser
// opener is available (no display, no xdg-open).
bool open_browser(const std::string& url);

}  // namespace tarvelo::platform
