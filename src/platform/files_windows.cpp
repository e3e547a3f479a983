/*
 * Provides the same file, process, environment and stop-signal helpers on Windows, converting
 * UTF-8 text to wide strings at each Windows call so non-ASCII paths and variables work. File
 * helpers use the C runtime's integer descriptors and reach the underlying handle only for
 * locking. The lock and rename helpers translate Windows error codes into errno, so callers can
 * test the same values as on Linux. The permission-bit helpers do nothing, and make_private sets
 * an access list instead. prepare_for_serving creates the stop event that the console handler
 * signals and wait_for_stop_request waits on.
 */
#include <windows.h>
#include <shellapi.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <stdexcept>
#include <vector>

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/windows_text.hpp"

namespace tarvelo::platform {

namespace fs = std::filesystem;

namespace windows {

// Uses two passes: the first call, given no buffer, returns the number of wide characters needed,
// and the second fills a string of exactly that size. An empty input returns early because a zero
// length makes the conversion call fail.
std::wstring widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Same two-pass sizing as widen in the other direction; the explicit length means no terminator is
// needed or counted.
std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr, nullptr);
  return out;
}

std::string narrow(const std::wstring& text) { return narrow(text.data(), text.size()); }

}  // namespace windows

namespace {

// errno for the last failed Windows call.
void set_errno_from_last_error() {
  // Only the listed codes map to specific values and everything else becomes EIO, so callers can
  // tell missing, denied, existing and full apart.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    default: errno = EIO; break;
  }
}

// The manual-reset event shared by prepare_for_serving, the console handler and
// wait_for_stop_request; it stays null until prepare_for_serving runs.
HANDLE g_stop_event = nullptr;

// Runs on a thread the system creates for Ctrl+C, Ctrl+Break, close and similar console events;
// returning TRUE marks the event handled, so the default handler is not called for it.
BOOL WINAPI on_console_event(DWORD) {
  if (g_stop_event != nullptr) SetEvent(g_stop_event);
  return TRUE;
}

}  // namespace

int open_file(const fs::path& path, OpenFor how, unsigned) {
  // _O_BINARY stops the runtime from translating line endings, and _O_NOINHERIT plays the role of
  // O_CLOEXEC.
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (how) {
    case OpenFor::read: flags |= _O_RDONLY; break;
    case OpenFor::write_truncate: flags |= _O_WRONLY | _O_CREAT | _O_TRUNC; break;
    case OpenFor::write_new: flags |= _O_WRONLY | _O_CREAT | _O_EXCL; break;
    case OpenFor::lock: flags |= _O_RDWR | _O_CREAT; break;
  }
  // The mode argument is ignored; _S_IREAD | _S_IWRITE only keeps a created file from being
  // read-only.
  return _wopen(path.wstring().c_str(), flags, _S_IREAD | _S_IWRITE);
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // _write takes an unsigned count, so each call moves at most 1 << 30 bytes (1 GiB), and 3 GiB
    // takes at least three calls.
    unsigned piece = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    int written = _write(fd, next, piece);
    if (written <= 0) return false;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool flush_to_disk(int fd) { return _commit(fd) == 0; }

bool close_file(int fd) { return _close(fd) == 0; }

// Windows keeps access lists, not permission bits; new files get the folder's.
bool set_file_mode(int, unsigned) { return true; }
bool set_path_mode(const fs::path&, unsigned) { return true; }

// New files inherit the access list of the per-user folder they are made in,
// which admits only that user, the system and administrators.
void keep_new_files_private() {}

bool make_private(const std::string& path) {
  std::wstring wide = windows::widen(path);
  // A missing file or folder counts as success, as on Linux; other attribute failures return
  // false.
  if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // The first call only reports how large the TOKEN_USER data is; if even that fails, size stays
  // 0.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  // size > 0 keeps the second call from running when the sizing call failed.
  bool ok = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) return false;
  // user points into buffer, so buffer must outlive every use of the SID below.
  PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  // One entry, full control for this user, inherited by what the folder
  // holds; the parent's entries are no longer inherited.
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = static_cast<LPWSTR>(user);
  PACL acl = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS) return false;
  // PROTECTED_DACL_SECURITY_INFORMATION stops inheritance from the parent, so afterwards only the
  // single entry built above grants access.
  DWORD result = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, acl, nullptr);
  // SetEntriesInAclW allocates the list with LocalAlloc, so it is freed here whether or not
  // applying it worked.
  LocalFree(acl);
  return result == ERROR_SUCCESS;
}

bool lock_exclusive(int fd) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED whole{};
  // MAXDWORD for both the low and high length words, from offset 0 in the zeroed OVERLAPPED,
  // covers every byte a file can have; without LOCKFILE_FAIL_IMMEDIATELY the call waits until the
  // lock is free.
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return true;
  set_errno_from_last_error();
  return false;
}

bool rename_replacing(const fs::path& from, const fs::path& to) {
  // MOVEFILE_WRITE_THROUGH returns only after the move is on disk, which is why sync_folder below
  // has nothing to flush.
  if (MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  set_errno_from_last_error();
  return false;
}

bool remove_file(const fs::path& path) { return _wunlink(path.wstring().c_str()) == 0; }

// A folder's entries reach the disk with the files renamed into it.
bool sync_folder(const fs::path& folder) {
  std::error_code ec;
  // Success only confirms that the folder exists; a missing folder reports ENOENT, as a failed
  // open would on Linux.
  if (fs::exists(folder, ec)) return true;
  errno = ENOENT;
  return false;
}

std::string make_private_temp_file(const std::string& prefix, const std::string& suffix) {
  // Shared by all calls in the process, so two names made in the same millisecond still differ.
  static std::atomic<unsigned> counter{0};
  fs::path folder = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Mixes the process id, a millisecond tick and the counter shifted into higher bits, so names
    // from other processes and repeated calls seldom collide.
    unsigned long long unique = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                GetTickCount64() ^ (static_cast<unsigned long long>(counter++) << 20);
    fs::path candidate = folder / path_from_utf8(prefix + std::to_string(unique) + suffix);
    int fd = open_file(candidate, OpenFor::write_new);
    if (fd >= 0) {
      _close(fd);
      return path_to_utf8(candidate);
    }
    // Only a name collision (EEXIST from write_new) is retried, up to 100 times; any other error
    // stops at once.
    if (errno != EEXIST) break;
  }
  throw std::runtime_error("cannot create a temporary file in " + path_to_utf8(folder));
}

bool is_executable(const fs::path& path) {
  std::error_code ec;
  // Windows has no execute bit, so any regular file counts as executable and an error counts as
  // not.
  return fs::is_regular_file(path, ec);
}

int current_pid() { return static_cast<int>(GetCurrentProcessId()); }

void name_this_thread(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Present from Windows 10 1607; older systems simply keep unnamed threads.
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set != nullptr) set(GetCurrentThread(), windows::widen(name).c_str());
}

fs::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    // The function returns the buffer size when the path was cut short, so the buffer doubles and
    // the call repeats: 260 characters, then 520, and so on.
    DWORD got = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (got == 0) return fs::path();
    if (got < buffer.size()) {
      buffer.resize(got);
      return fs::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string path_to_utf8(const fs::path& path) { return windows::narrow(path.wstring()); }

fs::path path_from_utf8(const std::string& text) { return fs::path(windows::widen(text)); }

std::string environment(const char* name) {
  std::wstring wide_name = windows::widen(name);
  // Without a buffer the call returns the size including the terminating null; 0 means unset or
  // empty, both giving an empty string.
  DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::string();
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // The second call returns the length without the terminator, which trims the trailing null.
  value.resize(got);
  return windows::narrow(value);
}

std::string program_folders() {
  std::string out;
  for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
    std::string folder = environment(name);
    // Skips unset variables and a folder already contained in the list; on a 64-bit system this
    // gives "C:\Program Files;C:\Program Files (x86)".
    if (folder.empty() || out.find(folder) != std::string::npos) continue;
    if (!out.empty()) out += kFolderListSeparator;
    out += folder;
  }
  return out.empty() ? "C:\\Program Files" : out;
}

void set_environment(const char* name, const std::string& value) {
  _wputenv_s(windows::widen(name).c_str(), windows::widen(value).c_str());
}

// An empty value removes the variable.
void unset_environment(const char* name) { _wputenv_s(windows::widen(name).c_str(), L""); }

// argc and argv are ignored because they come in the narrow code page; the wide command line is
// split again and each argument converted to UTF-8.
std::vector<std::string> program_arguments(int, char**) {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(windows::narrow(args[i], wcslen(args[i])));
  // CommandLineToArgvW returns one LocalAlloc block holding the array and its strings, freed after
  // copying.
  LocalFree(args);
  return out;
}

std::FILE* open_stdio_file(const std::string& path, const char* mode) {
  return _wfopen(path_from_utf8(path).wstring().c_str(), windows::widen(mode).c_str());
}

bool send_standard_output_to(const std::string& path) {
  std::wstring wide = path_from_utf8(path).wstring();
  bool out = _wfreopen(wide.c_str(), L"a", stdout) != nullptr;
  bool err = _wfreopen(wide.c_str(), L"a", stderr) != nullptr;
  // Unbuffered, so lines from the two streams reach the shared file in the order they were
  // written.
  if (out) setvbuf(stdout, nullptr, _IONBF, 0);
  if (err) setvbuf(stderr, nullptr, _IONBF, 0);
  return out && err;
}

void prepare_for_serving() {
  // Manual reset keeps the event signaled, so a wait that starts after the console event still
  // returns.
  g_stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_stop_request() {
  // Without prepare_for_serving the event is null and this returns at once.
  if (g_stop_event != nullptr) WaitForSingleObject(g_stop_event, INFINITE);
}

}  // namespace tarvelo::platform
