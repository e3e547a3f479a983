// Processes, sockets and the desktop on Windows: Toolhelp snapshots, the
// process parameters read from the process's own memory, the IP Helper's TCP
// table with owners, CreateProcessW and ShellExecuteW. Every path and argument
// is UTF-8 here and UTF-16 in the system calls.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/windows_text.hpp"

namespace tarvelo::platform {
namespace {

namespace fs = std::filesystem;
using windows::narrow;
using windows::widen;

// Owns one handle and closes it when it leaves scope; INVALID_HANDLE_VALUE is stored as null, so
// both failure values of the API test false. It cannot be copied, so each handle is closed once.
struct Handle {
  HANDLE h = nullptr;
  explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (h != nullptr) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  explicit operator bool() const { return h != nullptr; }
};

// A UNICODE_STRING of another process, copied out of its memory.
std::wstring read_remote_string(HANDLE process, const UNICODE_STRING& text) {
  // Length counts bytes, not characters: 20 bytes give a string of 10 characters.
  if (text.Length == 0 || text.Buffer == nullptr) return std::wstring();
  std::wstring out(text.Length / sizeof(wchar_t), L'\0');
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, text.Buffer, out.data(), text.Length, &got)) return std::wstring();
  // A partial read shrinks the string to what arrived.
  out.resize(got / sizeof(wchar_t));
  return out;
}

// The fields of RTL_USER_PROCESS_PARAMETERS this code reads (64-bit layout).
struct ProcessParameters {
  // Skips the fields before the current folder; these offsets hold only for the 64-bit layout.
  BYTE reserved[0x38];
  UNICODE_STRING current_directory;  // CURDIR.DosPath
  HANDLE current_directory_handle;
  UNICODE_STRING dll_path;
  UNICODE_STRING image_path;
  UNICODE_STRING command_line;
};

using QueryInformationProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// Looked up by name in ntdll once and kept in a function-local static; null when the export is
// missing, which read_parameters takes as nothing to read.
QueryInformationProcess query_information_process() {
  static auto function = reinterpret_cast<QueryInformationProcess>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  return function;
}

// Command line and working folder from the process's parameters block.
void read_parameters(HANDLE process, std::wstring& command_line, std::wstring& cwd) {
  auto query = query_information_process();
  if (query == nullptr) return;
  PROCESS_BASIC_INFORMATION basic{};
  ULONG size = 0;
  // A nonzero NTSTATUS or a missing PEB address leaves both outputs unchanged.
  if (query(process, ProcessBasicInformation, &basic, sizeof basic, &size) != 0 || basic.PebBaseAddress == nullptr) {
    return;
  }
  PEB peb{};
  SIZE_T got = 0;
  // The PEB holds a pointer into the other process, so the parameters block needs a second read,
  // and each string a read of its own.
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got)) return;
  ProcessParameters parameters{};
  if (!ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got)) return;
  command_line = read_remote_string(process, parameters.command_line);
  cwd = read_remote_string(process, parameters.current_directory);
  // The working folder is kept with a trailing separator unless it is a drive root.
  if (cwd.size() > 3 && (cwd.back() == L'\\' || cwd.back() == L'/')) cwd.pop_back();
}

std::vector<std::string> split_command_line(const std::wstring& command_line) {
  std::vector<std::string> out;
  if (command_line.empty()) return out;
  int count = 0;
  // The array is one block freed with LocalFree after each argument is copied out as UTF-8.
  LPWSTR* args = CommandLineToArgvW(command_line.c_str(), &count);
  if (args == nullptr) return out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(args[i], wcslen(args[i])));
  LocalFree(args);
  return out;
}

// Quotes one argument the way CommandLineToArgvW and the C runtime read it back.
std::wstring quote_argument(const std::wstring& arg) {
  // An argument with no blank, tab, newline, vertical tab or quote passes unchanged; an empty one
  // is quoted as "" so it is not lost.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    // Backslashes matter only before a quote, so a run of them is counted first.
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Before a literal quote, the backslashes are doubled and one more escapes the quote: a\"b
      // becomes "a\\\"b".
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  out.push_back(L'"');
  return out;
}

std::vector<std::pair<int, std::wstring>> snapshot_processes() {
  std::vector<std::pair<int, std::wstring>> out;
  Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry)) {
    // Pid 0 is skipped; the name kept is the snapshot's executable file name.
    if (entry.th32ProcessID != 0) out.emplace_back(static_cast<int>(entry.th32ProcessID), entry.szExeFile);
  }
  return out;
}

// The user a process runs as (its token's SID, as bytes); empty when unreadable.
std::vector<unsigned char> process_user(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  Handle owned(token);
  DWORD size = 0;
  // The first call only learns the size the second call needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  auto* bytes = static_cast<unsigned char*>(sid);
  // The SID is returned as bytes, so two users compare with ==.
  return std::vector<unsigned char>(bytes, bytes + GetLengthSid(sid));
}

ProcessInfo describe(int pid, const std::wstring& snapshot_name) {
  ProcessInfo info;
  // Full rights are asked for first to read the other process's memory; the limited right still
  // allows the image path query.
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, static_cast<DWORD>(pid)));
  // Assigned directly because OpenProcess reports failure as null, not INVALID_HANDLE_VALUE.
  if (!process) process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  info.pid = pid;
  info.name = narrow(snapshot_name);
  // Without any handle, info keeps the pid and the snapshot name, so a listed process never comes
  // back with pid 0.
  if (!process) return info;
  // Room for 32768 characters; on success size holds the characters written, and the path is cut
  // to it.
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (QueryFullProcessImageNameW(process.h, 0, path.data(), &size)) {
    path.resize(size);
    info.exe = narrow(path);
  }
  std::wstring command_line, cwd;
  read_parameters(process.h, command_line, cwd);
  info.cmdline = split_command_line(command_line);
  info.cwd = narrow(cwd);
  // Our own SID is read once, on the first call.
  static const std::vector<unsigned char> own_user = process_user(GetCurrentProcess());
  std::vector<unsigned char> user = process_user(process.h);
  // An owner that cannot be read counts as another user.
  info.same_user = !user.empty() && user == own_user;
  if (info.name.empty() && !info.exe.empty()) info.name = narrow(fs::path(widen(info.exe)).filename().wstring());
  return info;
}

void add_listeners(ULONG family, std::vector<ListeningSocket>& out) {
  DWORD size = 0;
  std::vector<unsigned char> buffer;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // Each attempt makes the buffer 4096 bytes larger than the size the system last asked for, up to
  // five attempts, since the table may grow between calls.
  for (int attempt = 0; attempt < 5 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size + 4096);
    size = static_cast<DWORD>(buffer.size());
    result = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR) return;
  // Process id 0 is the idle process, which listens on nothing: a row naming
  // it has no owner the system could tell (Wine keeps every socket in its
  // server process and reports 0 for all of them), and is left out.
  auto add = [&out](DWORD pid, DWORD port) {
    // The port sits in network byte order in the low 16 bits: 8080 is stored as 0x901F, and ntohs
    // gives 0x1F90.
    if (pid != 0) out.push_back({static_cast<int>(pid), ntohs(static_cast<u_short>(port))});
  };
  if (family == AF_INET) {
    auto* table = reinterpret_cast<MIB_TCPTABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) add(table->table[i].dwOwningPid, table->table[i].dwLocalPort);
  } else {
    auto* table = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) add(table->table[i].dwOwningPid, table->table[i].dwLocalPort);
  }
}

// An inheritable handle for a child's standard input/output.
HANDLE open_inheritable(const std::wstring& path, bool append) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // A log is opened for appending and created when missing; NUL is opened, only when it exists,
  // for reading and writing.
  return CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : (GENERIC_READ | GENERIC_WRITE),
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     append ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProcessInfo process_info(int pid) {
  // Takes a whole snapshot even for one pid; a pid not in it gives the default info with pid 0.
  for (const auto& [id, name] : snapshot_processes()) {
    if (id == pid) return describe(pid, name);
  }
  return ProcessInfo{};
}

std::vector<ProcessInfo> list_processes() {
  std::vector<ProcessInfo> out;
  for (const auto& [pid, name] : snapshot_processes()) out.push_back(describe(pid, name));
  return out;
}

std::vector<ListeningSocket> listening_sockets() {
  std::vector<ListeningSocket> out;
  add_listeners(AF_INET, out);
  add_listeners(AF_INET6, out);
  return out;
}

// Windows gives no public list of another process's open files; callers fall
// back to what the command line and working folder tell.
std::vector<std::string> open_files(int) { return {}; }

bool kill_process(int pid) {
  if (pid <= 0) return false;
  Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  return process && TerminateProcess(process.h, 1);
}

bool wait_for_exit(int pid, std::chrono::milliseconds timeout) {
  Handle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // A process that cannot be opened for waiting counts as ended.
  if (!process) return true;  // gone already
  return WaitForSingleObject(process.h, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

// Windows has no polite signal for a program without a console: its windows
// are asked to close, and a program without windows is ended.
bool terminate_process(int pid) {
  // Posting WM_CLOSE does not wait for the window to close or the process to end.
  if (pid <= 0 || !is_running(pid)) return false;
  struct Search {
    DWORD pid;
    bool asked = false;
  } search{static_cast<DWORD>(pid)};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == s->pid && PostMessageW(window, WM_CLOSE, 0, 0)) s->asked = true;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  // True when any window of the process was asked to close; otherwise kill_process ends it.
  return search.asked || kill_process(pid);
}

bool is_running(int pid) {
  if (pid <= 0) return false;
  Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  // A zero wait gives WAIT_TIMEOUT only while the process has not ended; a process that cannot be
  // opened counts as not running.
  return process && WaitForSingleObject(process.h, 0) == WAIT_TIMEOUT;
}

int start_program(const std::string& program, const std::string& working_dir, const std::string& log_path) {
  return start_program(std::vector<std::string>{program}, working_dir, log_path);
}

int start_program(const std::vector<std::string>& argv, const std::string& working_dir, const std::string& log_path) {
  if (argv.empty()) throw std::runtime_error("no program to start");
  const std::string& program = argv.front();
  std::wstring wide_program = widen(program);
  DWORD attributes = GetFileAttributesW(wide_program.c_str());
  // A missing path or a folder throws before any handle is opened.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    throw std::runtime_error("cannot run " + program);
  }
  std::wstring command_line;
  // Arguments are joined by single spaces, each quoted by quote_argument; the program itself comes
  // first.
  for (const std::string& arg : argv) command_line += (command_line.empty() ? L"" : L" ") + quote_argument(widen(arg));

  Handle null_in(open_inheritable(L"NUL", false));
  Handle output(log_path.empty() ? open_inheritable(L"NUL", false) : open_inheritable(widen(log_path), true));
  // A log that cannot be opened falls back to NUL, as on Linux.
  if (!output) output.h = open_inheritable(L"NUL", false);

  // Only these handles pass to the child: no listening socket or store file of ours.
  HANDLE inherited[2] = {null_in.h, output.h};
  SIZE_T list_size = 0;
  // The first call only reports the size of a list with one attribute; list_buffer holds the list.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_buffer(list_size);
  auto* attributes_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_buffer.data());
  bool have_list = InitializeProcThreadAttributeList(attributes_list, 1, 0, &list_size) &&
                   UpdateProcThreadAttribute(attributes_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                             null_in.h == output.h ? sizeof(HANDLE) : 2 * sizeof(HANDLE), nullptr,
                                             nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.StartupInfo.hStdInput = null_in.h;
  startup.StartupInfo.hStdOutput = output.h;
  startup.StartupInfo.hStdError = output.h;
  // Without the handle list, the child is created without it and inherits every inheritable handle
  // of ours.
  if (have_list) startup.lpAttributeList = attributes_list;

  PROCESS_INFORMATION started{};
  std::wstring wide_dir = widen(working_dir);
  // CREATE_NO_WINDOW and SW_HIDE keep the child's console and window hidden.
  DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL ok = CreateProcessW(wide_program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                           wide_dir.empty() ? nullptr : wide_dir.c_str(), &startup.StartupInfo, &started);
  if (have_list) DeleteProcThreadAttributeList(attributes_list);
  if (!ok) throw std::runtime_error("cannot start " + program + " (Windows error " + std::to_string(GetLastError()) + ")");
  CloseHandle(started.hThread);
  // Only the pid is returned; the Handle wrappers close our copies of the standard handles on
  // return.
  CloseHandle(started.hProcess);
  return static_cast<int>(started.dwProcessId);
}

bool has_window_facilities() { return true; }

bool open_browser(const std::string& url) {
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", widen(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success and an error code at or below 32.
  return result > 32;
}

}  // namespace tarvelo::platform
