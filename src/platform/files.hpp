#pragma once
// Files, folders and the running program, as the operating system gives them.
//
// Descriptors are the C runtime's small integers on both platforms. Paths are
// UTF-8 inside the program; the Windows implementation converts them to wide
// characters for every system call, so a folder such as
// "C:\Users\रमेश शर्मा\AppData\Roaming" works. Functions that fail leave the
// reason in errno (std::strerror(errno) gives the text).
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvelo::platform {

// Who may read the files this program writes: the store (with its WAL and
// SHM files, which hold live session tokens), the logs, the installation id
// and temporary files are the owner's alone. On Linux every file the process
// creates is 0600 and every folder 0700; on Windows the per-user folders the
// program writes into (APPDATA, LOCALAPPDATA, the temporary folder) already
// carry an access list that admits only their user, the system and
// administrators, and new files inherit it.

// From now on, files and folders this process creates are its user's alone.
// Call first thing at start, before any thread runs.
void keep_new_files_private();

// Takes read and write access away from everyone but the owner of an
// existing file or folder (left by an older version); nothing when `path`
// does not exist. False when it exists and cannot be changed.
bool make_private(const std::string& path);

enum class OpenFor {
  read,            // an existing file, read only
  write_truncate,  // created or emptied
  write_new,       // created; fails when it exists
  lock,            // read and write, created when missing (for lock files)
};

// A descriptor, or -1. The descriptor is never inherited by started programs.
int open_file(const std::filesystem::path& path, OpenFor how, unsigned mode = 0644);

// Writes all of `size` bytes (retrying short writes); false on an error.
bool write_all(int fd, const void* data, std::size_t size);

// Flushes the file's data to the disk.
bool flush_to_disk(int fd);

bool close_file(int fd);

// Permission bits of an open file / a path (owner, group, others). Windows
// keeps no such bits: there both succeed without change.
bool set_file_mode(int fd, unsigned mode);
bool set_path_mode(const std::filesystem::path& path, unsigned mode);

// Blocks until this process holds the exclusive lock of the open file.
bool lock_exclusive(int fd);

// Renames `from` onto `to`, replacing `to` when it exists, in one step.
bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

bool remove_file(const std::filesystem::path& path);

// Flushes a folder's entries (a rename into it) to the disk; true where the
// system has no such operation.
bool sync_folder(const std::filesystem::path& folder);

// A new, empty file in the temporary folder, named `prefix` + unique part +
// `suffix`, only the owner may read it. Throws std::runtime_error.
std::string make_private_temp_file(const std::string& prefix, const std::string& suffix);

// True when the file exists and may be executed.
bool is_executable(const std::filesystem::path& path);

// This process's id.
int current_pid();

// Names the calling thread for debuggers and process listings.
void name_this_thread(const char* name);

// The full path of the running executable (links resolved), or empty.
std::filesystem::path executable_path();

// A path as the program keeps it (UTF-8), and back; on Linux both are the
// bytes as they are.
std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(const std::string& text);

// An environment variable as UTF-8; empty when unset.
std::string environment(const char* name);

// Sets / removes an environment variable of this process (UTF-8 value).
void set_environment(const char* name, const std::string& value);
void unset_environment(const char* name);

// The program's arguments, the program first, as UTF-8 (on Windows read
// from the wide-character command line, not the ANSI `argv`).
std::vector<std::string> program_arguments(int argc, char** argv);

// fopen() of a UTF-8 path.
std::FILE* open_stdio_file(const std::string& path, const char* mode);

// A packaged program on Windows has no console (it is a GUI program): its
// standard output and error belong in the log file. On Linux they stay where
// the caller put them.
#ifdef _WIN32
constexpr bool kStandardOutputToLogWhenPackaged = true;
#else
constexpr bool kStandardOutputToLogWhenPackaged = false;
#endif

// Appends standard output and error to the file at `path` from now on.
bool send_standard_output_to(const std::string& path);

// Prepares the process for serving: writes to a closed connection fail
// instead of ending the process, and a stop request (SIGINT/SIGTERM on Linux,
// Ctrl+C, closing the console or logging off on Windows) is held for
// wait_for_stop_request(). Call before starting any thread.
void prepare_for_serving();

// Blocks until a stop request arrives (after prepare_for_serving()).
void wait_for_stop_request();

}  // namespace tarvelo::platform
