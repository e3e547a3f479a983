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
  bool same_user = false;            // runs as the user this process runs as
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

// Sends SIGTERM (a polite request to end). False when the process does not
// exist or may not be signalled.
bool terminate_process(int pid);

// True while the process exists and has not ended. A process that has ended
// but not been waited for (a zombie) counts as ended, and when it is our own
// child it is reaped here.
bool is_running(int pid);

// Starts `program` without arguments in `working_dir`, in a session of its
// own, with no descriptor of ours but standard input, output and error, which
// go to /dev/null (output to `log_path` when given). Returns its pid; throws
// std::runtime_error when the program cannot be started.
int start_program(const std::string& program, const std::string& working_dir, const std::string& log_path = "");

// As start_program, with arguments: `argv` holds the program first.
int start_program(const std::vector<std::string>& argv, const std::string& working_dir,
                  const std::string& log_path = "");

// Window and keyboard facilities (hiding a program's windows, typing into
// it) exist only on Windows; on this platform they are absent.
bool has_window_facilities();
constexpr const char* kNoWindowFacilities = "not supported on this platform";

// Opens a company in the Tally serving `port`, signing in with `user` and
// `password` when both are given. On Windows this types into its window; here
// the stand-in Tally takes a load request on its port. Throws
// std::runtime_error with the reason when the request is refused.
void open_company_in_tally(int port, const std::string& company, const std::string& user,
                           const std::string& password);

// Asks the desktop to open `url` in the default browser. False when no browser
// opener is available (no display, no xdg-open).
bool open_browser(const std::string& url);

}  // namespace tarvelo::platform
