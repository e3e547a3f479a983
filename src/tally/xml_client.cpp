/*
 * Talks to Tally's XML-over-HTTP interface on loopback. post sends one request through libcurl
 * with a time-out, a size cap and the thread's optional cancel flag, and _post_xml adds status,
 * UTF-8, ENVELOPE and LINEERROR checks on top, counting each thrown failure per thread.
 * build_request turns a CollectionRequest into the envelope that get_company_list and
 * fetch_company_fy send before handing the answer to the xml_scan readers. Discovery first matches
 * tally.exe processes to their listening sockets and reads open company names from data files for
 * processes without a port; only when no port is found does it probe at most 20 ports. CancelScope
 * installs the thread-local flag that post, pause and throw_if_cancelled read, and _month_chunks
 * and _quarter_chunks cut a year's bounds into request-form periods.
 */
#include "tally/xml_client.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <curl/curl.h>

#include "common/local_time.hpp"
#include "common/log.hpp"
#include "common/readable_years.hpp"
#include "config/config.hpp"
#include "platform/net.hpp"
#include "tally/xml_scan.hpp"
#include "web/http.hpp"

namespace tarvelo::tally {
namespace {

namespace fs = std::filesystem;

// The largest answer accepted from Tally. A year of a large company's
// vouchers is far below this; anything beyond is treated as a broken answer
// rather than allowed to exhaust memory.
constexpr size_t kMaxAnswerBytes = size_t{1} << 30;

// The cancel flag of the current thread, set and restored by CancelScope; null means requests of
// this thread cannot be cancelled. Being thread_local, one thread's scope never reaches another
// thread's requests.
thread_local const std::atomic<bool>* t_cancel = nullptr;

// The numeric loopback address for `host`; only local hosts are contacted.
std::string loopback_address(const std::string& host) {
  if (host == "localhost" || host.empty()) return "127.0.0.1";
  unsigned char address[4] = {};
  if (platform::parse_ipv4(host, address) && address[0] == 127) return host;
  throw TallyError("refusing non-local Tally host '" + host + "'");
}

// curl_global_init must run once before easy handles are made; call_once makes exactly one caller
// do it even when several threads post at the same moment.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Collects the answer for on_body; too_large records that the size cap, not the network, stopped
// the transfer, so post can report the right reason.
struct Transfer {
  std::string body;
  bool too_large = false;
};

// libcurl's write callback. Returning fewer bytes than were offered (0 here) makes
// curl_easy_perform abort with a write error, so no more than kMaxAnswerBytes of body is ever
// held.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t bytes = size * count;
  if (transfer->body.size() + bytes > kMaxAnswerBytes) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, bytes);
  return bytes;
}

// libcurl's progress callback, called repeatedly during the transfer; a nonzero return aborts it
// with CURLE_ABORTED_BY_CALLBACK, which post turns into TallyError "cancelled".
int on_progress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancel = static_cast<const std::atomic<bool>*>(flag);
  return cancel != nullptr && cancel->load() ? 1 : 0;
}

// One POST; returns (status, body). Throws TallyError for transport failures.
std::pair<long, std::string> post(int port, const std::string& request, double timeout_seconds,
                                  const std::string& host, const char* content_type) {
  // The host check and the cancel check come before any handle exists, so a refused host or an
  // already-cancelled sync sends nothing.
  const std::string address = loopback_address(host);
  throw_if_cancelled();
  init_curl_once();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw TallyError("cannot create an HTTP handle");
  // The guards free the handle and the header list on every exit, including each throw below.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> guard(curl, curl_easy_cleanup);
  const std::string url = "http://" + address + ":" + std::to_string(port) + "/";
  const std::string header = std::string("Content-Type: ") + content_type;
  // "Expect:" with no value removes the header libcurl would otherwise add to larger POST bodies,
  // so the body goes out at once instead of after a 100-continue wait.
  curl_slist* headers = curl_slist_append(nullptr, header.c_str());
  headers = curl_slist_append(headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, curl_slist_free_all);
  Transfer transfer;
  // libcurl writes its detailed message here on failure; the zero fill lets the code tell whether
  // anything was written.
  char error[CURL_ERROR_SIZE] = {0};
  // One limit serves as both connect and whole-transfer time-out: 30 seconds gives 30000 ms for
  // each, 0.5 gives 500.
  const long timeout_ms = static_cast<long>(timeout_seconds * 1000);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // never through a proxy
  // NOSIGNAL keeps libcurl from using signals for its time-outs, which matters with several
  // posting threads; fresh connect and forbid reuse make each request its own connection.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // POSTFIELDS does not copy the data, so `request` has to stay alive until curl_easy_perform
  // returns, which holds for the whole call; the explicit size lets the body hold any byte.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Progress callbacks are off by default and are turned on only while a CancelScope is active on
  // this thread.
  if (t_cancel != nullptr) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    // libcurl keeps a void pointer, hence the const_cast; on_progress only reads the flag.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(t_cancel));
  }
  CURLcode code = curl_easy_perform(curl);
  // Cancel is checked first so it is reported as such, and the size cap before the generic error
  // because libcurl reports that abort as a plain write error.
  if (code == CURLE_ABORTED_BY_CALLBACK) throw TallyError("cancelled");
  if (transfer.too_large) throw TallyError("answer larger than " + std::to_string(kMaxAnswerBytes) + " bytes");
  if (code != CURLE_OK) {
    std::string reason = error[0] != '\0' ? error : curl_easy_strerror(code);
    throw TallyError(fmt::format("{}:{} {}", address, port, reason));
  }
  // Any status, 4xx and 5xx included, is returned; judging it is left to the caller.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return {status, std::move(transfer.body)};
}

// Index 0 is January; request_date, month_abbreviation and month_number all use this table, so a
// month number must be 1 to 12.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Month abbreviation and year of a request-form date ("1-Apr-2025"). Throws
// std::invalid_argument when the text has no year of 1900 to 2199 there.
std::pair<std::string, int> month_and_year(const std::string& date) {
  // Splits at the first two dashes: "1-Apr-2025" gives month "Apr" and year text "2025". The month
  // text is not checked here; _month_chunks maps unknown ones to defaults.
  size_t first_dash = date.find('-');
  size_t second_dash = first_dash == std::string::npos ? std::string::npos : date.find('-', first_dash + 1);
  if (second_dash == std::string::npos) throw std::invalid_argument("not a Tally date: '" + date + "'");
  std::string month = date.substr(first_dash + 1, second_dash - first_dash - 1);
  std::string year_text = date.substr(second_dash + 1);
  // At most six digits keeps stoi from overflowing; empty or non-digit year text becomes 0, which
  // then fails the range check like any other out-of-range year.
  const bool digits = !year_text.empty() && year_text.size() <= 6 &&
                      year_text.find_first_not_of("0123456789") == std::string::npos;
  const int year = digits ? std::stoi(year_text) : 0;
  if (year < kFirstReadableYear || year > kLastReadableYear) throw std::invalid_argument("not a Tally date: '" + date + "'");
  return {month, year};
}

// Builds request form without a leading zero: (2025, 4, 1) gives "1-Apr-2025".
std::string request_date(int year, int month, int day) {
  return std::to_string(day) + "-" + kMonths[month - 1] + "-" + std::to_string(year);
}

}  // namespace

// --- Envelope -----------------------------------------------------------------

CollectionRequest collection_request(std::string collection, std::string type, std::vector<std::string> methods) {
  CollectionRequest r;
  r.collection = std::move(collection);
  r.type = std::move(type);
  r.methods = std::move(methods);
  return r;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Writes the envelope in a fixed order: header with request kind and collection ID, static
// variables (export format, then company and the date pair when set), then the TDL COLLECTION with
// type, CHILDOF, native methods and FETCH. Type, methods and fetch members go in unescaped, so
// they must hold no "&", "<" or ">".
std::string build_request(const CollectionRequest& r) {
  std::string x;
  x.reserve(512);
  x += "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>";
  x += r.upper_case_header ? "EXPORT" : "Export";
  x += "</TALLYREQUEST><TYPE>";
  x += r.upper_case_header ? "COLLECTION" : "Collection";
  x += "</TYPE><ID>" + xml_escape(r.collection) + "</ID></HEADER>";
  x += "<BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
  if (r.company) x += "<SVCURRENTCOMPANY>" + xml_escape(*r.company) + "</SVCURRENTCOMPANY>";
  // The dates are written only as a pair; a from_date without a to_date, or the reverse, is left
  // out entirely.
  if (r.from_date && r.to_date) {
    x += "<SVFROMDATE TYPE=\"Date\">" + xml_escape(*r.from_date) + "</SVFROMDATE>";
    x += "<SVTODATE TYPE=\"Date\">" + xml_escape(*r.to_date) + "</SVTODATE>";
  }
  x += "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"" + xml_escape(r.collection) + "\"";
  if (r.initialize) x += " ISINITIALIZE=\"Yes\"";
  x += "><TYPE>" + r.type + "</TYPE>";
  if (r.child_of) x += "<CHILDOF>" + xml_escape(*r.child_of) + "</CHILDOF>";
  for (const std::string& method : r.methods) x += "<NATIVEMETHOD>" + method + "</NATIVEMETHOD>";
  if (!r.fetch.empty()) {
    x += "<FETCH>";
    for (size_t i = 0; i < r.fetch.size(); ++i) {
      if (i > 0) x += ",";
      x += r.fetch[i];
    }
    x += "</FETCH>";
  }
  x += "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
  return x;
}

// --- Transport ----------------------------------------------------------------

namespace {
// Thread-local, so syncs running on different threads never see each other's failures in this
// count.
thread_local long t_failed_requests = 0;

// Counts the request as failed when it leaves by an exception.
struct FailureCounter {
  // Records how many exceptions are in flight at construction; a larger count in the destructor
  // means the call is leaving through a new throw, which stays right even when _post_xml runs
  // during another exception's unwinding.
  int uncaught = std::uncaught_exceptions();
  ~FailureCounter() {
    if (std::uncaught_exceptions() > uncaught) ++t_failed_requests;
  }
};
}  // namespace

long failed_tally_requests() { return t_failed_requests; }

std::string _post_xml(int port, const std::string& request, double timeout_seconds, const std::string& host) {
  FailureCounter counter;
  // The answer is judged in order: HTTP status, UTF-8 validity, then the envelope and error-line
  // checks below.
  auto [status, body] = post(port, request, timeout_seconds, host, "text/xml; charset=utf-8");
  if (status >= 400) throw TallyError(fmt::format("HTTP {} from port {}", status, port));
  if (!web::is_valid_utf8(body)) throw TallyError(fmt::format("answer from port {} is not valid UTF-8", port));
  // An answer that is not Tally's, or Tally refusing the request, must not
  // read as "no data": either would replace the stored books by nothing.
  const std::string_view head = std::string_view(body).substr(0, 4096);
  if (head.find("<ENVELOPE") == std::string_view::npos) {
    throw TallyError(fmt::format("answer from port {} has no ENVELOPE", port));
  }
  if (size_t error = head.find("<LINEERROR>"); error != std::string_view::npos) {
    // 11 skips "<LINEERROR>"; the message is the text up to the next "<" within the searched head,
    // entities decoded.
    std::string_view text = head.substr(error + 11);
    throw TallyError("Tally refused the request: " + decode_xml_text(text.substr(0, text.find('<'))));
  }
  return std::move(body);
}

bool _is_tally_port(int port, const std::string& host) {
  try {
    // Calls post directly, so the failure counter is untouched and the HTTP status is not looked
    // at; only a UTF-8 body containing "<ENVELOPE>", bracket right after the name, counts as
    // Tally.
    auto [status, body] =
        post(port, build_request(collection_request("C", "Company", {"Name"})), 3, host, "text/xml");
    return web::is_valid_utf8(body) && body.find("<ENVELOPE>") != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

// Saving the previous flag lets scopes nest: each destructor restores what its constructor
// replaced, so scopes must end on their own thread in reverse order of creation.
CancelScope::CancelScope(const std::atomic<bool>* flag) : previous_(t_cancel) { t_cancel = flag; }
CancelScope::~CancelScope() { t_cancel = previous_; }

bool cancelled() { return t_cancel != nullptr && t_cancel->load(); }

void throw_if_cancelled() {
  if (cancelled()) throw TallyError("cancelled");
}

// Polls every 20 ms rather than sleeping once, so a cancel ends the wait within about 20 ms; it
// returns quietly and the next request or throw_if_cancelled reports the cancel.
void pause(double seconds) {
  if (!config().SYNC_PAUSES) return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (cancelled()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// --- Discovery ----------------------------------------------------------------

std::string _executable_path(const platform::ProcessInfo& process) {
  // Only an argument starting with "/" counts as absolute: cmdline[0] "/opt/t/tally.exe" is used
  // as is, while "tally.exe" falls back to process.exe.
  if (!process.cmdline.empty() && !process.cmdline[0].empty() && process.cmdline[0][0] == '/') {
    return process.cmdline[0];
  }
  return process.exe;
}

std::string _company_name_from_file_head(std::string_view head) {
  // Decode UTF-16LE, dropping code units that do not decode (lone surrogates).
  std::u32string chars;
  // An odd trailing byte is ignored. A high surrogate followed by a low one becomes one code point
  // (D83D DE00 gives U+1F600); an unpaired high surrogate is dropped and the next unit is read on
  // its own.
  const size_t pairs = head.size() / 2;
  for (size_t i = 0; i < pairs; ++i) {
    auto unit = [&](size_t k) {
      return static_cast<uint16_t>(static_cast<unsigned char>(head[2 * k]) |
                                   (static_cast<unsigned char>(head[2 * k + 1]) << 8));
    };
    uint16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < pairs && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        chars.push_back(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
        ++i;
      }
      continue;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) continue;
    chars.push_back(u);
  }
  // The first run of at least five printable ASCII characters.
  std::string run;
  std::string first;
  // The loop runs one past the end so a run reaching the end of the text is still judged; shorter
  // runs are discarded at each non-printable character.
  for (size_t i = 0; i <= chars.size(); ++i) {
    if (i < chars.size() && chars[i] >= 32 && chars[i] <= 126) {
      run.push_back(static_cast<char>(chars[i]));
      continue;
    }
    if (run.size() >= 5) {
      first = run;
      break;
    }
    run.clear();
  }
  // Leading "0"s go first, then leading "p"s: "00pAcme Ltd" gives "Acme Ltd", while "p0Acme" keeps
  // its "0". A run made only of these characters becomes empty.
  size_t start = first.find_first_not_of('0');
  first = start == std::string::npos ? "" : first.substr(start);
  start = first.find_first_not_of('p');
  first = start == std::string::npos ? "" : first.substr(start);
  return std::string(trim(first));
}

std::vector<std::string> _detect_open_companies(const platform::ProcessInfo& process) {
  std::vector<std::string> names;
  const std::string exe = _executable_path(process);
  if (exe.empty()) return names;

  std::string data_folder;
  {
    // The first line whose trimmed form starts with "Data=" names the folder: everything after its
    // first "=", trimmed. A missing or unreadable ini leaves the folder empty and the result
    // empty.
    std::ifstream ini(fs::path(exe).parent_path() / "tally.ini");
    std::string line;
    while (ini && std::getline(ini, line)) {
      std::string_view trimmed = trim(line);
      if (trimmed.rfind("Data=", 0) == 0) {
        std::string_view raw(line);
        data_folder = std::string(trim(raw.substr(raw.find('=') + 1)));
        break;
      }
    }
  }
  std::error_code ec;
  // The error_code form keeps exists from throwing; an unreadable path counts as missing.
  if (data_folder.empty() || !fs::exists(data_folder, ec)) return names;

  // Without the process's open files no company folder can be matched, so nothing is reported.
  const std::vector<std::string> open = platform::open_files(process.pid);
  if (open.empty()) return names;

  // Listing the data folder itself may fail: that reaches the caller.
  for (const fs::directory_entry& entry : fs::directory_iterator(data_folder)) {
    try {
      if (!entry.is_directory()) continue;
      const std::string folder = entry.path().string();
      // A substring test: the folder counts as in use when its path text appears anywhere within
      // one of the open file paths.
      bool in_use = std::any_of(open.begin(), open.end(),
                                [&](const std::string& path) { return path.find(folder) != std::string::npos; });
      if (!in_use) continue;
      std::ifstream file(entry.path() / "Company.1800", std::ios::binary);
      if (!file) continue;
      // Reads up to 2000 bytes and shrinks the buffer to what was read, so a short file yields a
      // short head instead of trailing NULs.
      std::string head(2000, '\0');
      file.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<size_t>(file.gcount()));
      std::string name = _company_name_from_file_head(head);
      if (!name.empty()) names.push_back(name);
    } catch (const std::exception&) {
      // A company folder that cannot be read is skipped.
    }
  }
  return names;
}

Discovery _discover_from_processes(const std::vector<platform::ProcessInfo>& processes,
                                   const std::vector<platform::ListeningSocket>& sockets, int first, int last) {
  Discovery found;
  std::set<int> ports;
  std::vector<const platform::ProcessInfo*> without_http;
  for (const platform::ProcessInfo& process : processes) {
    std::string name = process.name;
    // Names are compared lower-cased, so "Tally.exe" and "TALLY.EXE" both match.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name != "tally.exe") continue;
    std::set<int> own;
    for (const platform::ListeningSocket& socket : sockets) {
      // Only sockets owned by this PID with a port inside [first, last] count; the set drops a
      // port listed more than once.
      if (socket.pid == process.pid && socket.port >= first && socket.port <= last) own.insert(socket.port);
    }
    for (int port : own) {
      ports.insert(port);
      log::linef("[TALLY] Found tally.exe (PID {}) on port {}", process.pid, port);
    }
    // Processes without such a port are examined only after the whole list, for companies open in
    // them.
    if (own.empty()) without_http.push_back(&process);
  }
  for (const platform::ProcessInfo* process : without_http) {
    const std::string exe = _executable_path(*process);
    // The instance label is the folder holding the executable: "/apps/books1/tally.exe" gives
    // "books1".
    const std::string tally_name = exe.empty() ? "unknown" : fs::path(exe).parent_path().filename().string();
    for (const std::string& comp_name : _detect_open_companies(*process)) {
      found.unreachable.push_back(UnreachableCompany{comp_name, process->pid, tally_name, exe.empty() ? "unknown" : exe});
      log::linef(
          "[TALLY] WARNING: '{}' is open in {} (PID {}) but HTTP is not enabled. Open it in the HTTP-enabled Tally "
          "instance to sync.",
          comp_name, tally_name, process->pid);
    }
  }
  // The std::set yields the ports ascending and unique across all processes.
  found.ports.assign(ports.begin(), ports.end());
  return found;
}

Discovery discover_tally_ports(int first, int last, const std::string& host) {
  std::vector<platform::ProcessInfo> processes = platform::list_processes();
  Discovery found;
  // An empty process list goes straight to the port scan.
  if (!processes.empty()) {
    found = _discover_from_processes(processes, platform::listening_sockets(), first, last);
    if (!found.ports.empty()) return found;
  }
  // At most 20 ports are probed: first 9000 and last 9100 give 9000 to 9019. Unreachable companies
  // from the process pass are kept, as the scan appends only to ports.
  const int scan_last = std::min(last, first + 19);
  log::linef("[TALLY] No listening tally.exe found, scanning ports {}-{}...", first, scan_last);
  // A non-local host throws here, before any port is probed, and the throw reaches the caller.
  const std::string address = loopback_address(host);
  for (int port = first; port <= scan_last; ++port) {
    try {
      // A 300 ms connect test passes over closed ports before the slower 3-second probe.
      if (!platform::can_connect(address, port, 300)) continue;
      if (_is_tally_port(port, host)) {
        found.ports.push_back(port);
        log::linef("[TALLY] Found Tally on port {}", port);
      }
    } catch (const std::exception&) {
      // A port that fails is skipped.
    }
  }
  return found;
}

// --- Company list and year ------------------------------------------------------

std::vector<std::string> _parse_company_list(std::string_view answer) {
  std::vector<std::string> names;
  // Names come from the NAME attribute of COMPANY start tags; the final true makes the tag match
  // case-insensitive.
  for_each_object(
      answer, "COMPANY", [&](std::string_view name, std::string_view) { names.push_back(decode_xml_text(name)); },
      true);
  if (!names.empty()) return names;
  // No COMPANY objects: every NAME element, attributes allowed (<NAME TYPE="String">).
  for (std::string_view text : field_values(answer, "NAME")) {
    if (!text.empty()) names.push_back(decode_xml_text(text));
  }
  return names;
}

std::vector<std::string> get_company_list(int port, const std::string& host) {
  CollectionRequest request = collection_request("CL", "Company", {"Name"});
  return _parse_company_list(_post_xml(port, build_request(request), 5, host));
}

std::optional<std::pair<std::string, std::string>> _parse_company_fy(std::string_view answer) {
  auto start = first_date(answer, "STARTINGFROM");
  auto end = first_date(answer, "BOOKSCLOSEDATE");
  // Both dates must be present; one without the other yields nothing rather than half a year.
  if (!start || !end) return std::nullopt;
  // first_date gives only real dates.
  return std::make_pair(Date::parse(*start)->tally(), Date::parse(*end)->tally());
}

std::optional<std::pair<std::string, std::string>> fetch_company_fy(int port, const std::string& company,
                                                                    const std::string& host) {
  try {
    // Scoped to the company through SVCURRENTCOMPANY, with upper-case header and ISINITIALIZE set,
    // and a 5-second limit.
    CollectionRequest request = collection_request("CompanyFY", "Company", {"Name", "StartingFrom", "BooksCloseDate"});
    request.company = company;
    request.upper_case_header = true;
    request.initialize = true;
    auto fy = _parse_company_fy(_post_xml(port, build_request(request), 5, host));
    if (!fy) return std::nullopt;
    log::linef("[TALLY] {}: FY from Tally = {} to {}", company, fy->first, fy->second);
    return fy;
  } catch (const std::exception& e) {
    log::linef("[TALLY] fetch_company_fy failed: {}", e.what());
    return std::nullopt;
  }
}

// --- Dates and chunks -------------------------------------------------------------

const char* month_abbreviation(int month) { return kMonths[month - 1]; }

// Linear search of the twelve entries; matching is exact, so "apr" gives 0.
int month_number(std::string_view abbreviation) {
  for (int m = 1; m <= 12; ++m) {
    if (abbreviation == kMonths[m - 1]) return m;
  }
  return 0;
}

// Walks month by month between the bounds: "1-Apr-2025" to "31-Mar-2026" gives 12 chunks, "Apr
// 2025" (1-Apr-2025 to 30-Apr-2025) through "Mar 2026", each from day 1 to days_in_month of its
// month.
std::vector<Chunk> _month_chunks(const std::string& first, const std::string& last) {
  auto [first_month_text, year] = month_and_year(first);
  auto [last_month_text, last_year] = month_and_year(last);
  int month = month_number(first_month_text);
  if (month == 0) month = 4;
  int last_month = month_number(last_month_text);
  if (last_month == 0) last_month = 3;
  std::vector<Chunk> chunks;
  // The 25-chunk cap also ends the loop when the last bound lies before the first, a month the
  // walk would otherwise never reach.
  while (chunks.size() < 25) {
    const std::string label = std::string(kMonths[month - 1]) + " " + std::to_string(year);
    chunks.push_back(Chunk{request_date(year, month, 1), request_date(year, month, days_in_month(year, month)), label});
    if (year == last_year && month == last_month) break;
    if (++month == 13) {
      month = 1;
      ++year;
    }
  }
  return chunks;
}

// Only the first bound's year is used: "1-Apr-2025" gives Apr-Jun, Jul-Sep and Oct-Dec 2025 and
// Jan-Mar 2026, whatever the last bound says.
std::vector<Chunk> _quarter_chunks(const std::string& first, const std::string&) {
  const int y = month_and_year(first).second;
  const std::string fy = std::to_string(y);
  const std::string next = std::to_string(y + 1);
  return {
      {"1-Apr-" + fy, "30-Jun-" + fy, "Q1 (Apr-Jun " + fy + ")"},
      {"1-Jul-" + fy, "30-Sep-" + fy, "Q2 (Jul-Sep " + fy + ")"},
      {"1-Oct-" + fy, "31-Dec-" + fy, "Q3 (Oct-Dec " + fy + ")"},
      {"1-Jan-" + next, "31-Mar-" + next, "Q4 (Jan-Mar " + next + ")"},
  };
}

}  // namespace tarvelo::tally
