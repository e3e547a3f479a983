/*
 * Finds, downloads, verifies and stages signed releases for a packaged installation, then hands
 * the swap to a generated shell or batch script that runs after the program exits.
 * check_and_update_async starts a background thread that calls run_update_cycle every 30 minutes.
 * In each cycle, check_for_update reads the server's version document and download_update fetches
 * the archive into the staging root. apply_update then checks size, digest, signature and archive
 * contents before stage unpacks it and writes the script and the pending marker.
 * trigger_restart_with_update starts that script with the program's process id and exits; the
 * script waits for the process, switches versions and rolls back a version that ends within 10
 * seconds. Staging and the restart share the _update.lock file in the staging root, and a marker
 * with its script beside it is what marks a staging folder as ready.
 */
#include "updater/updater.hpp"

#include <curl/curl.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/build_settings.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"
#include "releases/archive.hpp"
#include "releases/version.hpp"

namespace tarvelo::updater {
namespace {

using releases::ReleaseFacts;

// Minutes between update cycles, counted from the end of each cycle.
constexpr int kPeriodicCheckMinutes = 30;
constexpr int kDownloadRetries = 3;
// Seconds to wait after a failed download attempt, indexed by the attempt's number minus one.
constexpr int kDownloadBackoffSeconds[] = {5, 15, 30};
// Also the connect timeout of every request, downloads included, through common_options.
constexpr long kVersionCheckTimeoutSeconds = 10;
constexpr long kDownloadReadTimeoutSeconds = 120;
// Receive buffer size asked of curl for downloads.
constexpr long kDownloadChunk = 65536;
constexpr const char* kUserAgent = "Tarvelo-Updater";
// A version document over 1 MiB (1048576 bytes) fails the check, because collect_text refuses the
// bytes that would pass the limit.
constexpr size_t kMaxVersionDocument = 1 << 20;
// When updater.log grows past 262144 bytes, _log rewrites it as its last 131072 bytes before
// appending the next line.
constexpr uintmax_t kLogLimit = 262144;
constexpr size_t kLogKeep = 131072;

// These names are relative to a staging root (install folder or fallback), except kRolledBack,
// which both scripts and rolled_back_version keep in the install folder.
constexpr const char* kArchive = "_update.zip";
constexpr const char* kStaging = "_update_staging";
#ifdef _WIN32
constexpr const char* kScript = "_apply_update.bat";
#else
constexpr const char* kScript = "_apply_update.sh";
#endif
// Holds the staged version's text; with the script beside it, its presence marks a staged update
// as ready to apply.
constexpr const char* kMarker = "_update_pending.txt";
constexpr const char* kLock = "_update.lock";
// The version the apply script last rolled back: not staged again until a
// newer one is served.
constexpr const char* kRolledBack = "_update_rolled_back.txt";

// Serialises _log's trimming and appending of updater.log across threads.
std::mutex g_log_mutex;

// An unset variable reads as empty text.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The waits between download attempts; TARVELO_UPDATE_BACKOFF_SECONDS (a test
// setting) replaces each with that many seconds.
int backoff_seconds(int failed_attempt) {
  std::string text = env("TARVELO_UPDATE_BACKOFF_SECONDS");
  // Accepted only as one to four digits, so stoi cannot overflow; any other value falls back to
  // the table.
  if (!text.empty() && text.size() < 5 && text.find_first_not_of("0123456789") == std::string::npos) {
    return std::stoi(text);
  }
  return kDownloadBackoffSeconds[failed_attempt - 1];
}

// Wraps text in single quotes for sh and writes each embedded quote as '\'' (close, escaped quote,
// reopen), so a'b becomes 'a'\''b'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Reads the whole file as bytes; throws when it cannot be opened.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Blanks are space, tab, CR and LF; all-blank text gives empty text.
std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// Writes `text` to `path` through a temporary file, flushed and renamed in,
// so a reader finds the old file or the whole new one.
void write_file_atomically(const fs::path& path, const std::string& text, unsigned mode) {
  fs::path temporary = path;
  temporary += ".tmp";
  int fd = platform::open_file(temporary, platform::OpenFor::write_truncate, mode);
  if (fd < 0) throw std::runtime_error("cannot write " + temporary.string() + ": " + std::strerror(errno));
  bool ok = platform::write_all(fd, text.data(), text.size());
  int saved = errno;
  ok = ok && platform::set_file_mode(fd, mode) && platform::flush_to_disk(fd);
  if (ok) saved = errno;
  // The descriptor is closed even after a failed step, and a failed close also counts as failure.
  ok = platform::close_file(fd) && ok;
  // On any failure the temporary is removed and the target keeps its earlier content.
  if (!ok || !platform::rename_replacing(temporary, path)) {
    if (ok) saved = errno;
    platform::remove_file(temporary);
    throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(saved));
  }
  releases::sync_path(path.parent_path().string());
}

// Removes a file or a whole tree; every error, a missing path included, is ignored.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// An exclusive lock on "_update.lock" in a staging root, held while alive
// (or, after release_at_exit(), until the process ends).
class StagingLock {
 public:
  // Creates the root if needed; throws when the lock file cannot be opened or locked, closing any
  // descriptor it opened.
  explicit StagingLock(const fs::path& root) {
    fs::create_directories(root);
    fd_ = platform::open_file(root / kLock, platform::OpenFor::lock);
    if (fd_ < 0 || !platform::lock_exclusive(fd_)) {
      if (fd_ >= 0) platform::close_file(fd_);
      throw std::runtime_error("cannot lock " + (root / kLock).string());
    }
  }
  ~StagingLock() {
    if (fd_ >= 0) platform::close_file(fd_);
  }
  StagingLock(const StagingLock&) = delete;
  StagingLock& operator=(const StagingLock&) = delete;
  // Keeps the lock until the process ends.
  void release_at_exit() { fd_ = -1; }

 private:
  // -1 means there is no descriptor for the destructor to close.
  int fd_ = -1;
};

// The places a marker may stand, in the order they are searched.
std::vector<fs::path> marker_places(const Layout& layout) {
  // Install folder first, then the fallback only when it differs, so no folder is searched twice.
  std::vector<fs::path> places{layout.install};
  if (layout.fallback != layout.install) places.push_back(layout.fallback);
  return places;
}

bool writable(const fs::path& folder) {
  // The probe file is named after the process id; true only when the open, the two-byte write and
  // the close all succeed, and the probe is removed either way.
  fs::path probe = folder / (".writetest_" + std::to_string(platform::current_pid()));
  int fd = platform::open_file(probe, platform::OpenFor::write_truncate);
  if (fd < 0) return false;
  bool ok = platform::write_all(fd, "ok", 2);
  ok = platform::close_file(fd) && ok;
  platform::remove_file(probe);
  return ok;
}

// --- HTTP -------------------------------------------------------------------

struct CurlGlobal {
  // Initialises libcurl once per process: CurlHandle holds it as a function-local static created
  // on first use.
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

struct CurlHandle {
  CurlHandle() {
    static CurlGlobal global;
    // Each request gets its own easy handle, which is cleaned up when the CurlHandle goes out of
    // scope.
    handle = curl_easy_init();
    if (handle == nullptr) throw std::runtime_error("cannot start an HTTP request");
  }
  ~CurlHandle() { curl_easy_cleanup(handle); }
  CURL* handle;
};

// Common settings: HTTP(S) only (redirects too), the user agent, status >= 400 fails.
void common_options(CURL* curl, const std::string& url) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Only the connect phase is limited here; http_get_text adds a total timeout, while downloads
  // add a low-speed limit instead.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kVersionCheckTimeoutSeconds);
}

// Prefers curl's detailed error buffer; an empty buffer falls back to the generic text for the
// code.
std::string curl_failure(CURLcode code, const char* detail) {
  return *detail != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

size_t collect_text(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * count;
  // Returning fewer bytes than given makes curl abort the transfer with a write error, so the
  // request fails.
  if (body->size() + bytes > kMaxVersionDocument) return 0;
  body->append(data, bytes);
  return bytes;
}

std::string http_get_text(const std::string& url) {
  CurlHandle curl;
  std::string body;
  char error[CURL_ERROR_SIZE] = "";
  common_options(curl.handle, url);
  // The whole request, redirects included, must finish within 10 seconds.
  curl_easy_setopt(curl.handle, CURLOPT_TIMEOUT, kVersionCheckTimeoutSeconds);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, collect_text);
  curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error);
  CURLcode code = curl_easy_perform(curl.handle);
  if (code != CURLE_OK) throw std::runtime_error(curl_failure(code, error));
  return body;
}

// The download's destination: written as it arrives, refusing bytes past the
// signed size.
struct DownloadSink {
  // fd is the open destination, written counts the bytes accepted so far, and max_size is the
  // signed size. write_download sets error when it refuses bytes, and download_once reports that
  // error ahead of curl's own.
  int fd = -1;
  uint64_t written = 0;
  uint64_t max_size = 0;
  std::string error;
};

size_t write_download(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<DownloadSink*>(user);
  size_t bytes = size * count;
  // Example: with max_size 1000 and 990 already written, a 20-byte chunk is refused whole and the
  // transfer aborts.
  if (sink->written + bytes > sink->max_size) {
    sink->error = "the server sent more than the signed " + std::to_string(sink->max_size) + " bytes";
    return 0;
  }
  if (!platform::write_all(sink->fd, data, bytes)) {
    sink->error = std::string("cannot write the download: ") + std::strerror(errno);
    return 0;
  }
  sink->written += bytes;
  return bytes;
}

void download_once(const std::string& url, const fs::path& dest, uint64_t max_size) {
  DownloadSink sink;
  sink.max_size = max_size;
  // Truncated on each attempt, so a retry never appends to an earlier partial file.
  sink.fd = platform::open_file(dest, platform::OpenFor::write_truncate);
  if (sink.fd < 0) throw std::runtime_error("cannot create " + dest.string() + ": " + std::strerror(errno));
  CURLcode code;
  char error[CURL_ERROR_SIZE] = "";
  {
    // Scoped so the curl handle is released before the file is flushed and closed.
    CurlHandle curl;
    common_options(curl.handle, url);
    curl_easy_setopt(curl.handle, CURLOPT_BUFFERSIZE, kDownloadChunk);
    // A read that brings nothing for 120 seconds ends the attempt.
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl.handle, CURLOPT_LOW_SPEED_TIME, kDownloadReadTimeoutSeconds);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEFUNCTION, write_download);
    curl_easy_setopt(curl.handle, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl.handle, CURLOPT_ERRORBUFFER, error);
    code = curl_easy_perform(curl.handle);
  }
  // Flush and close run even after a failed transfer. Errors are reported in this order: the
  // sink's error, then curl's, then a failed flush or close.
  bool flushed = platform::flush_to_disk(sink.fd);
  flushed = platform::close_file(sink.fd) && flushed;
  if (!sink.error.empty()) throw std::runtime_error(sink.error);
  if (code != CURLE_OK) throw std::runtime_error(curl_failure(code, error));
  if (!flushed) throw std::runtime_error("cannot write the download: " + std::string(std::strerror(errno)));
}

// --- Staging ----------------------------------------------------------------

// Nothing when the archive is the signed release; otherwise why not.
std::optional<std::string> authenticity_problem(const std::string& zip_path, const ReleaseFacts& facts,
                                                const std::string& signature, const std::string& public_key_pem) {
  // Checks run in this order and the first problem found is returned: size, then SHA-256, then the
  // signature, then the archive's own contents.
  ReleaseFacts measured = releases::measure_file(zip_path);
  if (measured.size != facts.size) {
    return "size " + std::to_string(measured.size) + " differs from the signed size " + std::to_string(facts.size);
  }
  if (measured.sha256 != facts.sha256) return "SHA-256 differs from the signed digest";
  // The measured size and digest are paired with the served version text, and the signature is
  // checked over those facts.
  measured.version = facts.version;
  if (auto problem = releases::signature_problem(measured, signature, public_key_pem)) return problem;
  return releases::archive_problem(zip_path);
}

void stage(const Layout& layout, const fs::path& root, const std::string& zip_path, const std::string& version) {
  fs::path staging = root / kStaging;
  fs::path partial = root / (std::string(kStaging) + ".partial");
  // Unpacked beside any earlier staging, which stays whole until this one is.
  remove_quietly(partial);
  releases::extract_archive(zip_path, partial.string());
  // The earlier marker goes first: from here on no restart can find a marker
  // beside a staging folder that is being replaced.
  for (const fs::path& place : marker_places(layout)) fs::remove(place / kMarker);
  remove_quietly(staging);
  // Renamed within the same root, so the finished staging appears under its name in one step.
  fs::rename(partial, staging);
  releases::sync_path(root.string());
  _log("Extracted update to " + staging.string());
#ifdef _WIN32
  // The script is written before the marker, so a marker found after this point has its script
  // beside it.
  write_file_atomically(root / kScript, apply_batch_script(layout, root, version), 0755);
#else
  write_file_atomically(root / kScript, apply_script(layout, root, version), 0755);
#endif
  // The marker comes last and holds the normalised version; get_pending_update_version and
  // trigger_restart_with_update look for it.
  write_file_atomically(root / kMarker, version, 0644);
}

// LOCALAPPDATA, else HOME, else /tmp.
fs::path local_app_data() {
  std::string local = env("LOCALAPPDATA");
  if (local.empty()) local = env("HOME");
  return fs::path(local.empty() ? "/tmp" : local);
}

}  // namespace

void _log(const std::string& message) {
  // Only the file line carries the timestamp; the console line gets the [UPDATER] prefix instead.
  std::string text = "[" + local_iso(std::chrono::floor<std::chrono::seconds>(clock::now())) + "] " + message;
  std::lock_guard lock(g_log_mutex);
  log::line("[UPDATER] " + message);
  try {
    fs::path path = platform::path_from_utf8(config().DATA_DIR) / "updater.log";
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Example: a 300000-byte log exceeds 262144, so its last 131072 bytes, moved forward past any
    // continuation bytes, are rewritten atomically before the append.
    if (fs::exists(path, ec) && fs::file_size(path, ec) > kLogLimit) {
      std::string old = read_text(path);
      // Cut on a character boundary: skip UTF-8 continuation bytes.
      size_t from = old.size() > kLogKeep ? old.size() - kLogKeep : 0;
      while (from < old.size() && (static_cast<unsigned char>(old[from]) & 0xC0) == 0x80) ++from;
      write_file_atomically(path, old.substr(from), 0644);
    }
    // Opened in append mode on each call; the file is not held open between lines.
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text << "\n";
  } catch (...) {
    // A log that cannot be written never stops an update step.
  }
}

namespace {

// True when a folder on the way to `program` is the Store's "WindowsApps".
bool under_store_folder(const fs::path& program) {
  // Each folder name on the path is compared in ASCII lower case, so any casing of WindowsApps
  // matches; the file name itself is not examined.
  for (const fs::path& part : program.parent_path()) {
    std::string name = platform::path_to_utf8(part);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "windowsapps") return true;
  }
  return false;
}

bool same_bytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  // A missing copy or differing sizes count as different bytes.
  if (!fs::exists(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec)) return false;
  std::ifstream left(a, std::ios::binary), right(b, std::ios::binary);
  std::vector<char> x(65536), y(65536);
  // Compares in 64 KiB blocks; a short final read must have the same length on both sides.
  while (left && right) {
    left.read(x.data(), static_cast<std::streamsize>(x.size()));
    right.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (left.gcount() != right.gcount() || !std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
  }
  // True only when both streams ran out together.
  return !left && !right;
}

}  // namespace

// A Store copy runs from the read-only "WindowsApps" folder, which it cannot
// update: it runs from a copy of itself under LOCALAPPDATA instead.
bool is_msix_install() { return under_store_folder(platform::executable_path()); }

// Returns 0 once the copy under <local app data>/Programs/Tarvelo has been started. Returns
// nothing when not under the Store's folder, when no local folder is given, or when copying or
// starting fails.
std::optional<int> bootstrap_from_store(const fs::path& program, const fs::path& local_app_data) {
  if (!under_store_folder(program) || local_app_data.empty()) return std::nullopt;
  const fs::path target = local_app_data / "Programs" / "Tarvelo";
  const fs::path copy = target / program.filename();
  try {
    std::error_code ec;
    // The copy is refreshed when its executable differs byte for byte from the running one, or
    // when its _internal folder is missing.
    if (!same_bytes(program, copy) || !fs::is_directory(target / "_internal", ec)) {
      // Copied whole beside the target first, then put in its place.
      fs::path partial = target;
      partial += ".partial";
      fs::path old = target;
      old += ".old";
      fs::remove_all(partial);
      fs::create_directories(partial);
      fs::copy_file(program, partial / program.filename());
      fs::copy(program.parent_path() / "_internal", partial / "_internal", fs::copy_options::recursive);
      fs::remove_all(old);
      // The existing copy is moved aside as .old before the new one takes the name, and is removed
      // afterwards; that last removal ignores errors.
      if (fs::exists(target)) fs::rename(target, old);
      fs::rename(partial, target);
      fs::remove_all(old, ec);
    }
    // Started with its own folder as the working folder.
    platform::start_program(platform::path_to_utf8(copy), platform::path_to_utf8(target));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[STARTUP] Cannot run from %s (%s): running from the Store's folder, without updates\n",
                 platform::path_to_utf8(target).c_str(), e.what());
    return std::nullopt;
  }
}

// Nothing unless this is a packaged build with a known program folder. Off Windows, the program
// folder must sit in a folder named versions, whose parent becomes the install root holding the
// current and previous links. Both layouts use <local app data>/Tarvelo/updates as the fallback
// staging root.
std::optional<Layout> running_layout() {
  const Config& c = config();
  if (!c.PACKAGED || c.PROGRAM_DIR.empty()) return std::nullopt;
  fs::path program = platform::path_from_utf8(c.PROGRAM_DIR);
#ifdef _WIN32
  // On Windows the program folder itself holds Tarvelo.exe and _internal\,
  // swapped in place by the batch script.
  return Layout{program, local_app_data() / "Tarvelo" / "updates", c.APP_VERSION};
#endif
  if (program.parent_path().filename() != "versions") return std::nullopt;
  return Layout{program.parent_path().parent_path(), local_app_data() / "Tarvelo" / "updates", c.APP_VERSION};
}

fs::path staging_root(const Layout& layout) {
  std::error_code ec;
  // Stages inside the install folder when it exists and a probe file can be written there.
  // Otherwise the fallback is created and used, which makes both scripts copy the staging in
  // rather than move it.
  if (fs::is_directory(layout.install, ec) && writable(layout.install)) return layout.install;
  fs::create_directories(layout.fallback);
  return layout.fallback;
}

// The paths and the version are single-quoted into sh variables at the top. The body after them is
// fixed text that reads only those variables, the PID argument and
// TARVELO_UPDATE_SCRIPT_STOP_AFTER.
std::string apply_script(const Layout& layout, const fs::path& root, const std::string& version) {
  const fs::path log = platform::path_from_utf8(config().DATA_DIR) / "updater.log";
  std::string text = "#!/bin/sh\n"
                     "# Swaps in a staged Tarvelo update. Started by the program at restart with\n"
                     "# its own process id; written by the updater and removed after use.\n"
                     "PID=\"$1\"\n";
  text += "LOG=" + shell_quote(log.string()) + "\n";
  text += "INSTALL=" + shell_quote(layout.install.string()) + "\n";
  text += "STAGING=" + shell_quote((root / kStaging).string()) + "\n";
  text += "MARKER=" + shell_quote((root / kMarker).string()) + "\n";
  text += "SCRIPT=" + shell_quote((root / kScript).string()) + "\n";
  text += "VERSION=" + shell_quote(version) + "\n";
  text += "ROLLED_BACK=" + shell_quote((layout.install / kRolledBack).string()) + "\n";
  // 1 when staging sits in the fallback root; the script then copies the staging in, since it may
  // be on another disk.
  text += std::string("FROM_FALLBACK=") + (root == layout.install ? "0" : "1") + "\n";
  // The script waits up to 10 seconds (100 × 0.1 s) for the program, then kills it. It moves or
  // copies the staging to versions/<version> and requires both the executable and _internal. It
  // repoints previous, then current, then starts the new version. If that version is gone within
  // 10 seconds, the script records it in the rolled-back file and points current back. give_up
  // leaves current unchanged, removes the marker and restarts the old version.
  text += R"SH(STOP_AFTER="${TARVELO_UPDATE_SCRIPT_STOP_AFTER:-0}"
TARGET="$INSTALL/versions/$VERSION"

log() { printf '[%s] %s\n' "$(date '+%Y-%m-%dT%H:%M:%S')" "$1" >> "$LOG" 2>/dev/null; }
# A process that has ended but was not yet reaped (a zombie) counts as ended.
alive() { [ -r "/proc/$1/stat" ] && ! grep -q '^[0-9]* (.*) Z ' "/proc/$1/stat" 2>/dev/null; }
# Tests stop the script after a step to show every step leaves a whole version.
checkpoint() {
  if [ "$STOP_AFTER" = "$1" ]; then log "Update script stopped after step $1"; exit 0; fi
}
# A new link renamed over the old one: the name never goes missing.
relink() { rm -f "$INSTALL/$1.new" && ln -s "$2" "$INSTALL/$1.new" && mv -T -f "$INSTALL/$1.new" "$INSTALL/$1"; }
start_current() { cd "$INSTALL" && "$INSTALL/current/tarvelo" </dev/null >/dev/null 2>&1 & STARTED=$!; }
give_up() {
  log "$1"
  rm -rf "$TARGET.partial"
  rm -f "$MARKER"
  start_current
  log "Restarted $OLD"
  rm -f "$SCRIPT"
  exit 1
}

log "Update script starting for v$VERSION"
case "$PID" in
  ''|*[!0-9]*) log "Update script needs the program's process id"; exit 2 ;;
esac

# 1. Wait for the program to end; kill it (that process only) after 10 seconds.
n=0
while alive "$PID"; do
  if [ "$n" -ge 100 ]; then
    kill -9 "$PID" 2>/dev/null
    log "Process $PID did not end, killed"
    sleep 1
    break
  fi
  n=$((n + 1))
  sleep 0.1
done
log "Process ended"
OLD=$(readlink "$INSTALL/current")
checkpoint 1

# 2. The staged release becomes versions/X.Y.Z (copied in first when staged
#    on another disk).
[ "$OLD" = "versions/$VERSION" ] && give_up "Already on v$VERSION"
[ -d "$STAGING" ] || give_up "Staged update missing at $STAGING"
rm -rf "$TARGET.partial" "$TARGET"
if [ "$FROM_FALLBACK" = 1 ]; then
  cp -R "$STAGING" "$TARGET.partial" && mv -T "$TARGET.partial" "$TARGET" && rm -rf "$STAGING" ||
    give_up "Copying v$VERSION in failed, keeping $OLD"
else
  mv -T "$STAGING" "$TARGET" || give_up "Moving v$VERSION in failed, keeping $OLD"
fi
log "Moved v$VERSION in"
checkpoint 2

# 3. Both parts must be there.
if [ ! -x "$TARGET/tarvelo" ] || [ ! -d "$TARGET/_internal" ]; then
  give_up "v$VERSION is incomplete, keeping $OLD"
fi
checkpoint 3

# 4. "current" names the new version, "previous" the old one.
relink previous "$OLD" && relink current "versions/$VERSION" || give_up "Cannot switch to v$VERSION, keeping $OLD"
rm -f "$MARKER"
log "Switched current to v$VERSION"
checkpoint 4

# 5. Start it; back to the old version if it ends within 10 seconds.
start_current
NEW=$STARTED
log "Started v$VERSION (process $NEW)"
n=0
while [ "$n" -lt 100 ] && alive "$NEW"; do
  n=$((n + 1))
  sleep 0.1
done
if alive "$NEW"; then
  log "Update to v$VERSION complete"
else
  log "v$VERSION ended at once, rolling back to $OLD"
  printf '%s\n' "$VERSION" > "$ROLLED_BACK"
  relink current "$OLD"
  start_current
  log "Rolled back and restarted $OLD"
fi
rm -f "$SCRIPT"
)SH";
  return text;
}

// Only the version and the fallback flag are embedded. The folders come from %~dp0 and from
// TARVELO_UPDATE_INSTALL and TARVELO_UPDATE_LOG, which trigger_restart_with_update sets before
// starting cmd.
std::string apply_batch_script(const Layout& layout, const fs::path& root, const std::string& version) {
  // Only ASCII is written here: cmd reads a batch file in the console's code
  // page. The folders come from where the script lies (%~dp0) and from the
  // environment the program starts it with (wide characters end to end).
  std::string text =
      "@echo off\r\n"
      "rem Swaps in a staged Tarvelo update. Started by the program at restart with\r\n"
      "rem its own process id; written by the updater and removed after use.\r\n"
      "setlocal EnableExtensions DisableDelayedExpansion\r\n"
      "set \"PID=%~1\"\r\n";
  // The version is embedded as apply_update passes it: version_or_zero's normalised text.
  text += "set \"VERSION=" + version + "\"\r\n";
  text += std::string("set \"FROM_FALLBACK=") + (root == layout.install ? "0" : "1") + "\"\r\n";
  // Waiting and watching are done by Tarvelo.exe itself through run_swap_helper. The staged copy
  // waits for the old process (errorlevel 1 after 10 seconds leads to taskkill). The swapped-in
  // copy starts and watches the new program, where errorlevel 1 means it ended within 10 seconds.
  // Old and new parts stay as .old and .new until the start succeeds, so any failed rename can put
  // the old parts back.
  text += R"BAT(set "STAGING=%~dp0_update_staging"
set "MARKER=%~dp0_update_pending.txt"
set "INSTALL=%TARVELO_UPDATE_INSTALL%"
set "LOG=%TARVELO_UPDATE_LOG%"
set "STOP_AFTER=%TARVELO_UPDATE_SCRIPT_STOP_AFTER%"
if not defined LOG set "LOG=nul"
if not defined INSTALL (
  >>"%LOG%" echo Update script needs TARVELO_UPDATE_INSTALL
  exit /b 2
)
if not defined PID (
  >>"%LOG%" echo Update script needs the program's process id
  exit /b 2
)
set "EXE=%INSTALL%\Tarvelo.exe"
set "INTERNAL=%INSTALL%\_internal"
set "ROLLED_BACK=%INSTALL%\_update_rolled_back.txt"
call :log "Update script starting for v%VERSION%"

rem 1. Wait for the program (that process only) to end; end it after 10 seconds.
"%STAGING%\Tarvelo.exe" --wait-for-exit %PID% 10
if errorlevel 1 (
  taskkill /F /PID %PID% >nul 2>nul
  call :log "Process %PID% did not end, killed"
  "%STAGING%\Tarvelo.exe" --wait-for-exit %PID% 5
)
call :log "Process ended"
if "%STOP_AFTER%"=="1" goto stopped

rem 2. The staged version is put beside the old one as Tarvelo.exe.new and
rem    _internal.new (copied when staged on another disk); the old one stays whole.
if not exist "%STAGING%\Tarvelo.exe" (
  call :log "Staged update missing at %STAGING%"
  goto give_up
)
if not exist "%STAGING%\_internal\" (
  call :log "v%VERSION% is incomplete, keeping the old version"
  goto give_up
)
if exist "%EXE%.new" del /f /q "%EXE%.new"
if exist "%INTERNAL%.new\" rmdir /s /q "%INTERNAL%.new"
if exist "%EXE%.old" del /f /q "%EXE%.old"
if exist "%INTERNAL%.old\" rmdir /s /q "%INTERNAL%.old"
if "%FROM_FALLBACK%"=="1" (
  copy /b /y "%STAGING%\Tarvelo.exe" "%EXE%.new" >nul
  xcopy "%STAGING%\_internal" "%INTERNAL%.new\" /e /i /q /y >nul
) else (
  move /y "%STAGING%\Tarvelo.exe" "%EXE%.new" >nul
  move /y "%STAGING%\_internal" "%INTERNAL%.new" >nul
)
if not exist "%EXE%.new" goto copy_failed
if not exist "%INTERNAL%.new\" goto copy_failed
call :log "Moved v%VERSION% in beside the old version"
if "%STOP_AFTER%"=="2" goto stopped

rem 3. The old Tarvelo.exe and _internal are renamed aside, the new ones take
rem    their names; any rename that fails puts the old ones back.
move /y "%EXE%" "%EXE%.old" >nul
if not exist "%EXE%.old" goto restore
move /y "%INTERNAL%" "%INTERNAL%.old" >nul
if not exist "%INTERNAL%.old\" goto restore
move /y "%EXE%.new" "%EXE%" >nul
if not exist "%EXE%" goto restore
move /y "%INTERNAL%.new" "%INTERNAL%" >nul
if not exist "%INTERNAL%\" goto restore
if exist "%MARKER%" del /f /q "%MARKER%"
call :log "Switched to v%VERSION%"
if "%STOP_AFTER%"=="3" goto stopped

rem 4. Start it; back to the old version if it ends within 10 seconds.
"%EXE%" --start-and-watch 10
if errorlevel 1 goto roll_back
call :log "Update to v%VERSION% complete"
if exist "%EXE%.old" del /f /q "%EXE%.old"
if exist "%INTERNAL%.old\" rmdir /s /q "%INTERNAL%.old"
if exist "%STAGING%\" rmdir /s /q "%STAGING%"
goto done

:roll_back
call :log "v%VERSION% ended at once, rolling back"
>"%ROLLED_BACK%" echo %VERSION%
call :put_back_old
"%EXE%" --start-and-watch 0
call :log "Rolled back and restarted the old version"
goto done

:copy_failed
call :log "Copying v%VERSION% in failed, keeping the old version"
if exist "%EXE%.new" del /f /q "%EXE%.new"
if exist "%INTERNAL%.new\" rmdir /s /q "%INTERNAL%.new"
goto give_up

:restore
call :log "A rename failed, restoring the old version"
call :put_back_old
goto give_up

:give_up
if exist "%MARKER%" del /f /q "%MARKER%"
"%EXE%" --start-and-watch 0
call :log "Restarted the old version"
del /f /q "%~f0" >nul 2>nul & exit /b 1

:stopped
call :log "Update script stopped after step %STOP_AFTER%"
exit /b 0

:done
del /f /q "%~f0" >nul 2>nul & exit /b 0

rem Whatever of the new version took the old one's names goes; the old one's
rem parts come back under their names.
:put_back_old
if exist "%EXE%.old" (
  if exist "%EXE%" del /f /q "%EXE%"
  move /y "%EXE%.old" "%EXE%" >nul
)
if exist "%INTERNAL%.old\" (
  if exist "%INTERNAL%\" rmdir /s /q "%INTERNAL%"
  move /y "%INTERNAL%.old" "%INTERNAL%" >nul
)
exit /b 0

:log
>>"%LOG%" echo [%DATE% %TIME%] %~1
exit /b 0
)BAT";
  // cmd wants CRLF line ends.
  std::string out;
  out.reserve(text.size() + 256);
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is added only before a newline that does not already follow one, so existing CRLF pairs
    // are not doubled.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Returns the current version with needs_update false when nothing newer is offered. Any failure
// is logged and gives failed true with the other fields reset: a failed request, a non-object
// document, a non-text field, or wrongly typed signing fields.
UpdateCheck check_for_update(const std::string& server_url, const std::string& current_version) {
  UpdateCheck result;
  result.version = current_version;
  try {
    nlohmann::json document = nlohmann::json::parse(http_get_text(server_url + "/api/version"));
    if (!document.is_object()) throw std::runtime_error("the version document is not a JSON object");
    // Missing or null keys read as empty text; any other non-string value throws and fails the
    // whole check.
    auto text_field = [&](const char* key) -> std::string {
      if (!document.contains(key) || document[key].is_null()) return "";
      if (!document[key].is_string()) throw std::runtime_error(std::string("'") + key + "' is not text");
      return document[key].get<std::string>();
    };
    std::string version = text_field("version");
    std::string download_url = text_field("download_url");
    std::string changelog = text_field("changelog");
    // Only a well-formed version counts; anything else is 0.0.0 and never
    // reaches a file name or the script.
    if (!releases::is_newer(version, current_version)) return result;
    // The returned version is normalised through version_or_zero, while facts keep the raw text
    // the signature covers.
    result.version = releases::version_text(releases::version_or_zero(version));
    result.download_url = download_url;
    result.changelog = changelog;
    result.needs_update = true;
    // The offer counts as signed only when sha256, size and signature are all present, and size
    // must be an unsigned JSON integer. An unsigned offer still sets needs_update, but
    // run_update_cycle ignores it.
    if (document.contains("sha256") && document.contains("size") && document.contains("signature")) {
      if (!document["sha256"].is_string() || !document["signature"].is_string() ||
          !document["size"].is_number_unsigned()) {
        throw std::runtime_error("'sha256', 'size' or 'signature' has the wrong type");
      }
      result.is_signed = true;
      // The signature covers the version exactly as the document gives it.
      result.facts = ReleaseFacts{version, document["sha256"].get<std::string>(), document["size"].get<uint64_t>()};
      result.signature = document["signature"].get<std::string>();
    }
  } catch (const std::exception& e) {
    _log(std::string("Version check failed: ") + e.what());
    // Reset so that a partly filled result, with needs_update already set, is never returned from
    // a failure.
    result = UpdateCheck{};
    result.version = current_version;
    result.failed = true;
  }
  return result;
}

// Makes three attempts, each truncating the destination. A failed attempt deletes the partial file
// and waits 5, then 15 seconds before the next one. max_size is the signed size, which
// write_download enforces.
bool download_update(const std::string& url, const std::string& dest_path, uint64_t max_size) {
  for (int attempt = 1; attempt <= kDownloadRetries; ++attempt) {
    _log(fmt::format("Download attempt {}/{}: {}", attempt, kDownloadRetries, url));
    try {
      download_once(url, dest_path, max_size);
      // 1048576 bytes per MB, so a 52428800-byte archive is logged as 50.0 MB.
      double megabytes = static_cast<double>(fs::file_size(dest_path)) / 1048576.0;
      _log(fmt::format("Download complete: {} ({:.1f} MB)", dest_path, megabytes));
      return true;
    } catch (const std::exception& e) {
      _log(fmt::format("Download attempt {} failed: {}", attempt, e.what()));
      std::error_code ec;
      fs::remove(dest_path, ec);
    }
    if (attempt < kDownloadRetries) {
      int wait = backoff_seconds(attempt);
      _log(fmt::format("Backing off {}s before retry", wait));
      std::this_thread::sleep_for(std::chrono::seconds(wait));
    }
  }
  _log(fmt::format("Giving up on download after {} attempts", kDownloadRetries));
  return false;
}

bool apply_update(const Layout& layout, const std::string& zip_path, const ReleaseFacts& facts,
                  const std::string& signature, const std::string& public_key_pem) {
  // The archive's folder is the staging root. The lock is held across verification and staging,
  // and the archive is removed on every return, staged or refused.
  const fs::path root = fs::path(zip_path).parent_path();
  std::error_code ec;
  try {
    // Failing to create the root or take the lock lands in the outer catch and returns false.
    StagingLock lock(root);
    std::optional<std::string> problem;
    try {
      problem = authenticity_problem(zip_path, facts, signature, public_key_pem);
    } catch (const std::exception& e) {
      // An exception while measuring or checking counts as a problem, so nothing is staged after
      // one.
      problem = e.what();
    }
    if (problem) {
      _log("Authenticity check failed: " + *problem);
      _log("Refusing to stage an update that failed integrity check");
      fs::remove(zip_path, ec);
      return false;
    }
    // This normalised text is what stage writes to the marker and into the script.
    const std::string version = releases::version_text(releases::version_or_zero(facts.version));
    try {
      stage(layout, root, zip_path, version);
    } catch (const std::exception& e) {
      _log(std::string("Apply failed: ") + e.what());
      remove_quietly(root / (std::string(kStaging) + ".partial"));
      // stage removes the marker before touching the earlier staging. A surviving marker therefore
      // means the earlier staging is still whole and ready, and it is kept; only the new partial
      // folder is cleared.
      if (!fs::exists(root / kMarker, ec)) {
        remove_quietly(root / kStaging);
        fs::remove(root / kScript, ec);
      }
      fs::remove(zip_path, ec);
      return false;
    }
    fs::remove(zip_path, ec);
    _log("Update v" + version + " staged and ready. Restart to apply.");
    return true;
  } catch (const std::exception& e) {
    _log(std::string("Apply failed: ") + e.what());
    fs::remove(zip_path, ec);
    return false;
  }
}

// Nothing when the file is missing, unreadable or blank; otherwise its trimmed text.
std::optional<std::string> rolled_back_version(const Layout& layout) {
  std::error_code ec;
  const fs::path path = layout.install / kRolledBack;
  if (!fs::exists(path, ec)) return std::nullopt;
  try {
    std::string version = trim(read_text(path));
    if (!version.empty()) return version;
  } catch (const std::exception&) {
    // Unreadable: as if no version had failed.
  }
  return std::nullopt;
}

void run_update_cycle(const Layout& layout, const std::string& server_url, const std::string& public_key_pem) {
  // Gates in order: nothing newer (logged as up to date only when the check succeeded), a version
  // already staged, a version no newer than the last rolled-back one, and an unsigned offer. Only
  // an offer past all four is downloaded and applied.
  UpdateCheck check = check_for_update(server_url, layout.current_version);
  if (!check.needs_update) {
    if (!check.failed) _log("Up to date (v" + layout.current_version + ")");
    return;
  }
  // Example: with 1.4.0 staged, an offer of 1.4.0 is skipped, while 1.5.0 is downloaded and staged
  // over it.
  if (auto pending = get_pending_update_version(layout); pending && !releases::is_newer(check.version, *pending)) {
    return;  // already staged: nothing is downloaded twice
  }
  // Example: after 2.0.0 was rolled back, 2.0.0 is never staged again, but 2.0.1 is.
  if (auto failed = rolled_back_version(layout); failed && !releases::is_newer(check.version, *failed)) {
    _log("Update v" + check.version + " was rolled back before; waiting for a newer version");
    return;
  }
  if (!check.is_signed) {
    _log("Update v" + check.version + " is not signed — ignored");
    return;
  }
  _log("New version available: v" + check.version + " (current v" + layout.current_version +
       "). Changelog: " + check.changelog);
  // staging_root decides here whether the archive, and so the staging, lands in the install folder
  // or the fallback.
  fs::path zip = staging_root(layout) / kArchive;
  if (!download_update(check.download_url, zip.string(), check.facts.size)) return;
  apply_update(layout, zip.string(), check.facts, check.signature, public_key_pem);
}

// Markers are searched in marker_places order and the first valid one wins. A marker without its
// script, or naming a version not newer than the running one, is deleted (with its script) and the
// search goes on. An unreadable or blank marker is skipped and left in place.
std::optional<std::string> get_pending_update_version(const Layout& layout) {
  std::error_code ec;
  for (const fs::path& place : marker_places(layout)) {
    fs::path marker = place / kMarker;
    if (!fs::exists(marker, ec)) continue;
    if (!fs::exists(place / kScript, ec)) {
      _log("Stale marker at " + marker.string() + " (script missing) — removing");
      fs::remove(marker, ec);
      continue;
    }
    std::string version;
    try {
      version = trim(read_text(marker));
    } catch (const std::exception&) {
      continue;
    }
    if (version.empty()) continue;
    if (!releases::is_newer(version, layout.current_version)) {
      _log("Marker points to " + version + " but we're already on " + layout.current_version + " — clearing");
      fs::remove(marker, ec);
      fs::remove(place / kScript, ec);
      continue;
    }
    return version;
  }
  return std::nullopt;
}

// Nothing when the running program has no update layout, as in an unpackaged run.
std::optional<std::string> get_pending_update_version() {
  auto layout = running_layout();
  if (!layout) return std::nullopt;
  return get_pending_update_version(*layout);
}

// Rechecks for a pending update, then starts the script of the first folder holding a marker,
// passing this process's id, and ends the process half a second later. Returns false on a Store
// install, without a layout or valid marker, or when that folder's script is missing.
bool trigger_restart_with_update() {
  if (is_msix_install()) {
    _log("trigger_restart_with_update blocked: MSIX install, use Microsoft Store");
    return false;
  }
  auto layout = running_layout();
  if (!layout || !get_pending_update_version(*layout)) {
    _log("trigger_restart_with_update: no marker found");
    return false;
  }
  std::error_code ec;
  for (const fs::path& place : marker_places(*layout)) {
    if (!fs::exists(place / kMarker, ec)) continue;
    fs::path script = place / kScript;
    if (!fs::exists(script, ec)) {
      _log("trigger_restart_with_update: script missing at " + script.string());
      return false;
    }
    // Held until the process ends: no staging starts beside the swap.
    auto lock = std::make_unique<StagingLock>(place);
#ifdef _WIN32
    // cmd runs the script from its own folder by its plain name; the folders
    // it needs reach it through the environment, in wide characters.
    platform::set_environment("TARVELO_UPDATE_INSTALL", platform::path_to_utf8(layout->install));
    platform::set_environment("TARVELO_UPDATE_LOG",
                              platform::path_to_utf8(platform::path_from_utf8(config().DATA_DIR) / "updater.log"));
    std::string shell = platform::environment("ComSpec");
    if (shell.empty()) shell = "cmd.exe";
    // cmd runs with /d, which skips AutoRun commands, in the script's folder, where %~dp0 resolves
    // to the staging root.
    platform::start_program(std::vector<std::string>{shell, "/d", "/c", kScript, std::to_string(platform::current_pid())},
                            platform::path_to_utf8(place));
#else
    // sh gets the script's full path and the process id as $1, with the staging root as working
    // folder.
    platform::start_program(std::vector<std::string>{"/bin/sh", script.string(), std::to_string(platform::current_pid())},
                            place.string());
#endif
    // The descriptor is given up rather than closed, so the lock lasts until this process exits,
    // which is the exit the script waits for.
    lock->release_at_exit();
    _log("Restarting to apply the update");
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      std::_Exit(0);  // without the stop hook, so the reply still reaches the browser
    }).detach();
    return true;
  }
  _log("trigger_restart_with_update: no marker found");
  return false;
}

// Handles the two helper modes the batch script calls; returns nothing for any other arguments.
// Malformed numbers give 2. --wait-for-exit gives 0 when the process ended in time, else 1.
// --start-and-watch gives 1 when starting fails or the new process ends in time, else 0, and with
// 0 seconds it starts without watching.
std::optional<int> run_swap_helper(const std::vector<std::string>& args) {
  auto number = [](const std::string& text) -> std::optional<int> {
    // At most nine digits, so stoi cannot overflow an int.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(text);
  };
  if (args.size() == 4 && args[1] == "--wait-for-exit") {
    auto pid = number(args[2]);
    auto seconds = number(args[3]);
    if (!pid || !seconds || *pid <= 0) return 2;
    return platform::wait_for_exit(*pid, std::chrono::seconds(*seconds)) ? 0 : 1;
  }
  if (args.size() == 3 && args[1] == "--start-and-watch") {
    auto seconds = number(args[2]);
    if (!seconds) return 2;
    const fs::path program = platform::executable_path();
    int pid = 0;
    try {
      // Starts this same executable from its own folder; in the batch script that is the
      // swapped-in or restored Tarvelo.exe.
      pid = platform::start_program(platform::path_to_utf8(program), platform::path_to_utf8(program.parent_path()));
    } catch (const std::exception&) {
      return 1;
    }
    if (*seconds == 0) return 0;
    return platform::wait_for_exit(pid, std::chrono::seconds(*seconds)) ? 1 : 0;
  }
  return std::nullopt;
}

// Keeps the versions that current and previous point to and removes every other entry under
// versions; without a readable current link, no version is removed. In each marker place it then
// clears leftovers of interrupted steps, and any staging folder or script whose marker is gone.
void cleanup_installation(const Layout& layout) {
  std::error_code ec;
  auto target_of = [&](const char* link) {
    fs::path target = fs::read_symlink(layout.install / link, ec);
    // A missing or unreadable link reads as empty text and so protects no version.
    return ec ? std::string() : target.filename().string();
  };
  const std::string current = target_of("current");
  const std::string previous = target_of("previous");
  auto remove_logged = [](const fs::path& path) {
    std::error_code remove_ec;
    fs::remove_all(path, remove_ec);
    if (remove_ec) {
      _log("Cleanup of " + path.string() + " failed (non-fatal): " + remove_ec.message());
    } else {
      _log("Cleaned up " + path.string());
    }
  };
  if (!current.empty()) {
    std::vector<fs::path> unused;
    for (const auto& entry : fs::directory_iterator(layout.install / "versions", ec)) {
      std::string name = entry.path().filename().string();
      if (name != current && name != previous) unused.push_back(entry.path());
    }
    for (const fs::path& path : unused) remove_logged(path);
  }
  for (const fs::path& place : marker_places(layout)) {
    for (const char* leftover : {"_update_staging.partial", "_update.zip", "current.new", "previous.new",
                                 "_update_pending.txt.tmp", "_apply_update.sh.tmp", "_apply_update.bat.tmp"}) {
      // symlink_status is used so that a dangling current.new or previous.new link is still found
      // and removed.
      if (fs::exists(fs::symlink_status(place / leftover, ec))) remove_logged(place / leftover);
    }
    // A staging folder without its marker will never be applied.
    if (!fs::exists(place / kMarker, ec)) {
      if (fs::exists(place / kStaging, ec)) remove_logged(place / kStaging);
      if (fs::exists(place / kScript, ec)) remove_logged(place / kScript);
    }
  }
}

// Holds the staging root's lock for the whole of cleanup_installation, so the cleanup does not run
// alongside a staging in progress.
void apply_pending_update() {
  auto layout = running_layout();
  if (!layout) return;
  StagingLock lock(staging_root(*layout));
  cleanup_installation(*layout);
}

// Starts the background thread only for a copy that is not from the Store or the cloud and has a
// server URL and an update layout. The thread waits 5 seconds, then runs a cycle every 30 minutes
// for the life of the process. An exception escaping a cycle is logged and the loop goes on.
void check_and_update_async() {
  if (is_msix_install()) {
    _log("MSIX/Store install detected — OTA updates disabled. Updates come via Microsoft Store.");
    return;
  }
  const Config& c = config();
  auto layout = running_layout();
  if (c.IS_CLOUD || c.SERVER_URL.empty() || !layout) return;
  // Layout and URL are captured by value, so the detached thread keeps its own copies after this
  // call returns.
  std::thread([layout = *layout, server_url = c.SERVER_URL] {
    platform::name_this_thread("tarvelo-updater");
    std::this_thread::sleep_for(std::chrono::seconds(5));
    while (true) {
      try {
        run_update_cycle(layout, server_url, build::release_public_key_pem());
      } catch (const std::exception& e) {
        _log(std::string("Updater loop error: ") + e.what());
      }
      std::this_thread::sleep_for(std::chrono::minutes(kPeriodicCheckMinutes));
    }
  }).detach();
}

}  // namespace tarvelo::updater
