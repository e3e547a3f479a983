/*
 * Answers questions about processes and sockets by reading /proc, and starts or signals programs
 * with POSIX calls. all_pids lists the numeric /proc entries. process_info and list_processes read
 * each pid's cmdline, exe, cwd and owner. listening_sockets joins the socket inodes of
 * /proc/net/tcp and tcp6 with the "socket:[inode]" links under each pid's fd folder. Entries that
 * cannot be read, or that vanish while read, give empty strings or are skipped rather than errors.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/process.hpp"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the link cannot be read, such as another user's process or one that
// has ended; callers treat empty as unknown.
std::string read_link(const std::string& path) {
  std::error_code ec;
  auto target = fs::read_symlink(path, ec);
  return ec ? std::string() : target.string();
}

// Only names that parse wholly as a positive decimal number count, so "self", "net" or "1a" are
// skipped; an unreadable /proc gives an empty list.
std::vector<int> all_pids() {
  std::vector<int> pids;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return pids;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end == '\0' && pid > 0) pids.push_back(static_cast<int>(pid));
  }
  closedir(dir);
  return pids;
}

// Socket inode -> port for every listening TCP socket of one /proc/net table.
void read_listening(const std::string& table, std::map<unsigned long, int>& out) {
  // A missing table, such as tcp6 without IPv6, leaves the stream failed, so nothing is read and
  // `out` is unchanged.
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    // The tenth field is the socket inode, the key that links a row to a process's fd link
    // "socket:[inode]".
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (state != "0A") continue;  // TCP_LISTEN
    // The local address ends in ":PORT" in hex, e.g. "0100007F:1F90" gives port 0x1F90 = 8080;
    // rfind also copes with IPv6 addresses.
    size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    int port = static_cast<int>(std::strtol(local.c_str() + colon + 1, nullptr, 16));
    // An inode present in both tables keeps the port of the later one read.
    out[inode] = port;
  }
}

}  // namespace

ProcessInfo process_info(int pid) {
  ProcessInfo info;
  const std::string base = "/proc/" + std::to_string(pid);
  // A pid without a readable cmdline file keeps pid 0, which list_processes uses to drop it.
  std::ifstream cmdline(base + "/cmdline", std::ios::binary);
  if (!cmdline) return info;
  std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::string arg;
  // cmdline holds NUL-terminated arguments, e.g. "a\0-b\0" becomes {"a", "-b"}; kernel threads
  // have an empty file and so no arguments.
  for (char c : raw) {
    if (c == '\0') {
      info.cmdline.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(c);
    }
  }
  // Keeps a last argument that has no terminating NUL.
  if (!arg.empty()) info.cmdline.push_back(arg);
  info.pid = pid;
  info.exe = read_link(base + "/exe");
  info.cwd = read_link(base + "/cwd");
  struct stat owner{};
  // Ownership is judged by the uid of the /proc/<pid> folder against our effective uid.
  info.same_user = ::stat(base.c_str(), &owner) == 0 && owner.st_uid == ::geteuid();
  // The name a process was started under: the program argument's file name
  // (a link named tally.exe keeps that name), else the comm field.
  if (!info.cmdline.empty()) info.name = fs::path(info.cmdline[0]).filename().string();
  // Processes without arguments, such as kernel threads, take their name from comm.
  if (info.name.empty()) {
    std::ifstream comm(base + "/comm");
    std::getline(comm, info.name);
  }
  return info;
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  for (int pid : all_pids()) {
    ProcessInfo info = process_info(pid);
    if (info.pid != 0) out.push_back(std::move(info));
  }
  return out;
}

std::vector<ListeningSocket> listening_sockets() {
  std::map<unsigned long, int> port_of_inode;
  read_listening("/proc/net/tcp", port_of_inode);
  read_listening("/proc/net/tcp6", port_of_inode);
  std::vector<ListeningSocket> out;
  // With no listening socket at all, walking every process's descriptors is skipped.
  if (port_of_inode.empty()) return out;
  for (int pid : all_pids()) {
    std::error_code ec;
    // The fd folder of a process we may not read fails to open and that process is skipped, which
    // is how sockets with unreadable owners are left out.
    fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
    if (ec) continue;
    for (const auto& fd : fds) {
      std::string target = read_link(fd.path().string());
      if (target.rfind("socket:[", 0) != 0) continue;
      // Skips the 8 characters of "socket:["; strtoul stops at the closing bracket.
      unsigned long inode = std::strtoul(target.c_str() + 8, nullptr, 10);
      auto it = port_of_inode.find(inode);
      // A socket held by several processes, or by several descriptors, gives one entry for each.
      if (it != port_of_inode.end()) out.push_back({pid, it->second});
    }
  }
  return out;
}

std::vector<std::string> open_files(int pid) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", ec);
  if (ec) return out;
  for (const auto& fd : fds) {
    std::string target = read_link(fd.path().string());
    // Only absolute targets count, which leaves out sockets, pipes and anon_inode entries.
    if (!target.empty() && target[0] == '/') out.push_back(target);
  }
  return out;
}

// The pid > 0 test keeps 0 and negative values, which kill() reads as process groups, from being
// signalled.
bool kill_process(int pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

bool wait_for_exit(int pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reap our own children so they do not linger as zombies.
    ::waitpid(pid, nullptr, WNOHANG);
    // Signal 0 only tests for existence; failure means the pid is gone or may not be signalled.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content;
    std::getline(stat, content);
    // The state is the field after the last ")", so a name containing ")" does not mislead it: in
    // "42 (a) b) Z ...", close falls on "b)" and content[close + 2] is 'Z'.
    size_t close = content.rfind(')');
    if (close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z') return true;
    // Polls every 20 ms until the deadline; a timeout of zero or less returns false without a
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool terminate_process(int pid) { return pid > 0 && ::kill(pid, SIGTERM) == 0; }

bool is_running(int pid) {
  if (pid <= 0) return false;
  // waitpid returns the pid only for an ended child of ours, which this reaps.
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content;
  std::getline(stat, content);
  size_t close = content.rfind(')');
  // A zombie whose parent is another process also counts as ended.
  return !(close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z');
}

int start_program(const std::string& program, const std::string& working_dir, const std::string& log_path) {
  return start_program(std::vector<std::string>{program}, working_dir, log_path);
}

int start_program(const std::vector<std::string>& argv, const std::string& working_dir, const std::string& log_path) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  const std::string& program = argv.front();
  // Checked before forking, so a missing or non-executable program throws here instead of showing
  // only as exit code 127.
  if (::access(program.c_str(), X_OK) != 0) throw std::runtime_error("cannot run " + program);
  // Built before the fork: the child may only make async-signal-safe calls.
  std::vector<char*> args;
  // execv takes non-const pointers but does not change the strings; `argv` outlives the fork, so
  // the pointers stay valid in the child.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot start " + program);
  if (child == 0) {
    // Only async-signal-safe calls from here on. Signals the server blocks or
    // ignores (it takes SIGTERM on a thread of its own) would stay so across
    // exec: the program gets the defaults back.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    setsid();
    // Exit code 126 marks a working folder that cannot be entered, apart from 127 for a failed
    // exec.
    if (chdir(working_dir.c_str()) != 0) _exit(126);
    int null_fd = open("/dev/null", O_RDWR);
    // The log is appended to and created readable and writable by the owner only; when it cannot
    // be opened, output goes to /dev/null.
    int out_fd = log_path.empty() ? null_fd : open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out_fd < 0) out_fd = null_fd;
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    // No listening socket or store handle of ours may live on in the child.
    long max_fd = sysconf(_SC_OPEN_MAX);
    // Closes every descriptor above 2, among them the originals of null_fd and out_fd, already
    // copied to 0–2; 1024 is the bound when the limit is unknown.
    for (long fd = 3; fd < (max_fd > 0 ? max_fd : 1024); ++fd) close(static_cast<int>(fd));
    execv(program.c_str(), args.data());
    _exit(127);
  }
  return child;
}

bool has_window_facilities() { return false; }

bool open_browser(const std::string& url) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) return false;
  if (access("/usr/bin/xdg-open", X_OK) != 0) return false;
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // True only means xdg-open was started; whether a browser opened is not checked.
    execl("/usr/bin/xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return true;
}

}  // namespace tarvelo::platform
