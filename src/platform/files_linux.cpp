/*
 * Wraps POSIX calls for the file, process, environment, socket-signal and stop-signal helpers on
 * Linux; most return a bool and leave the cause in errno. Files are plain descriptors from
 * open_file that fit the usual durable-replace sequence: write_all, flush_to_disk, close_file,
 * rename_replacing, then sync_folder on the containing folder. prepare_for_serving must run on the
 * main thread before other threads start, so they inherit the blocked stop signals that
 * wait_for_stop_request then collects synchronously.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace tarvelo::platform {

// A mask of 077 clears the group and other bits from every later create, so mode 0666 becomes 0600
// and 0777 becomes 0700; it applies to the whole process.
void keep_new_files_private() { ::umask(077); }

bool make_private(const std::string& path) {
  struct stat info{};
  // A path that does not exist counts as success because there is nothing to expose; any other
  // stat failure returns false with errno set.
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT;
  // Keeps only the owner's bits of the current mode, so 0755 becomes 0700 and 0644 becomes 0600.
  return ::chmod(path.c_str(), info.st_mode & 0700) == 0;
}

namespace fs = std::filesystem;

int open_file(const fs::path& path, OpenFor how, unsigned mode) {
  int flags = O_CLOEXEC;
  switch (how) {
    case OpenFor::read: flags |= O_RDONLY; break;
    case OpenFor::write_truncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    // O_EXCL makes the open fail with EEXIST when the name is taken, which lets a caller claim a
    // new name atomically.
    case OpenFor::write_new: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
    // Read-write and create without truncate, so a lock file is made on first use and its content
    // survives later opens.
    case OpenFor::lock: flags |= O_RDWR | O_CREAT; break;
  }
  return ::open(path.c_str(), flags, static_cast<mode_t>(mode));
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = ::write(fd, next, size);
    // A call interrupted by a signal is retried; any other error, or a write of zero bytes, ends
    // with false.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    // Short writes resume where they stopped: with size 10 and 4 written, the next call starts at
    // byte 4 with 6 left.
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool flush_to_disk(int fd) { return ::fsync(fd) == 0; }

bool close_file(int fd) { return ::close(fd) == 0; }

bool set_file_mode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0; }

bool set_path_mode(const fs::path& path, unsigned mode) { return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0; }

// Blocks until no other open file holds the lock; closing the descriptor releases it.
bool lock_exclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }

// rename replaces an existing target atomically within one filesystem.
bool rename_replacing(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool remove_file(const fs::path& path) { return ::unlink(path.c_str()) == 0; }

bool sync_folder(const fs::path& folder) {
  // Opening the folder itself and fsyncing it makes its entries, such as a name just renamed into
  // it, reach the disk.
  int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int result = ::fsync(fd);
  // close may overwrite errno, so the fsync error is saved and restored for the caller.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return result == 0;
}

std::string make_private_temp_file(const std::string& prefix, const std::string& suffix) {
  // mkstemps needs exactly six X characters before a suffix of the given length, so "log" and
  // ".txt" give a name ending in logXXXXXX.txt whose Xs are replaced in place.
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX" + suffix)).string();
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) throw std::runtime_error("cannot create a temporary file in " + fs::temp_directory_path().string());
  ::close(fd);
  return pattern;
}

bool is_executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

int current_pid() { return static_cast<int>(::getpid()); }

void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

fs::path executable_path() {
  std::error_code ec;
  // /proc/self/exe links to the running program's file; any error yields an empty path instead of
  // an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

std::string path_to_utf8(const fs::path& path) { return path.string(); }

fs::path path_from_utf8(const std::string& text) { return fs::path(text); }

std::string program_folders() { return "/opt"; }

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void set_environment(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

void unset_environment(const char* name) { ::unsetenv(name); }

std::vector<std::string> program_arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::FILE* open_stdio_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool send_standard_output_to(const std::string& path) {
  // Both streams append to the same file, and each freopen runs even if the other fails; the
  // result is true only when both succeed.
  bool out = std::freopen(path.c_str(), "a", stdout) != nullptr;
  bool err = std::freopen(path.c_str(), "a", stderr) != nullptr;
  return out && err;
}

namespace {
sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}
}  // namespace

void prepare_for_serving() {
  // Stop signals are taken by one thread so the server stops outside a signal
  // handler: every thread started after this one keeps them blocked.
  sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Ignoring SIGPIPE turns a write to a closed socket or pipe into an EPIPE error instead of
  // ending the process.
  signal(SIGPIPE, SIG_IGN);
}

void wait_for_stop_request() {
  sigset_t signals = stop_signals();
  int received = 0;
  // sigwait takes the blocked SIGINT or SIGTERM synchronously and returns; which one arrived is
  // not used.
  sigwait(&signals, &received);
}

}  // namespace tarvelo::platform
