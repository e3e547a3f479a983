/*
 * Finds Tally installations, gives each shadow a rewritten copy of its installation's tally.ini,
 * starts and tracks shadow processes, and scrambles stored passwords with a key derived from the
 * machine. launch_shadow checks the port range and that the executable belongs to a detected
 * installation, then reserves the port in starting_ under mutex_. With the lock released, it
 * writes the config, starts the program, waits for a tally.exe working in the shadow folder, and
 * waits for that process to listen on the port; only then does it record the shadow in registry_.
 * Every other manager method reads or changes registry_ under the same mutex, copying what it
 * needs before any slow process work.
 */
#include "tally/shadows.hpp"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/base64.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "store/db.hpp"
#include "tally/xml_client.hpp"

namespace tarvelo::tally {
namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
  // Bytes go through unsigned char so std::tolower never receives a negative value for a non-ASCII
  // byte.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  // Empty or all-blank text gives ""; otherwise the span from the first to the last non-blank
  // byte, so " a b\r" gives "a b".
  size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// Drops every byte that is not part of a well-formed UTF-8 sequence.
std::string drop_undecodable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
    // 11110xxx gives 4. A stray continuation byte (10xxxxxx), or a byte from 0xF8 up, gives 0, so
    // it fails and is dropped alone.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence that runs past the end of the text fails, and so does one whose following bytes
    // are not all of the form 10xxxxxx.
    bool ok = length > 0 && i + length <= text.size();
    for (size_t k = 1; ok && k < length; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (ok && length > 1) {
      // No overlong forms or surrogates: the same test a strict decoder applies.
      uint32_t cp = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      // kMin is indexed by length. For example, C0 80 decodes to 0, which is below kMin[2] = 0x80,
      // so both bytes are dropped.
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    }
    if (ok) {
      out.append(text, i, length);
      i += length;
    } else {
      // On failure only the lead byte is skipped, and the next byte is tried as a new start: in E2
      // 41 at the end of the text, E2 is dropped and 41 is kept.
      ++i;
    }
  }
  return out;
}

std::string read_file(const fs::path& path) {
  // Binary mode passes line endings and every byte through unchanged; a file that cannot be opened
  // throws.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "Name = value" matched whole, in any case, blanks allowed around "=".
bool is_key_line(const std::string& line, const std::string& key, bool blanks_before_equals = true) {
  // The key goes into the regex unescaped, so it must hold no metacharacters; every call here
  // passes only letters and spaces. With blanks_before_equals false, "TDL=x" matches but "TDL = x"
  // does not.
  std::string pattern = "^\\s*" + key + (blanks_before_equals ? "\\s*=" : "=") + ".*$";
  return std::regex_match(line, std::regex(pattern, std::regex::icase));
}

// A setting read where it is used: the environment variable, else its default.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string both give the fallback.
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

std::string machine_key_text() {
  std::ifstream in("/etc/machine-id");
  std::string id;
  // Only the first line is used, after trimming; a missing file or a blank first line switches the
  // key to the fallback setting.
  if (in && std::getline(in, id)) id = trim(id);
  return id.empty() ? setting("TARVELO_SHADOW_FALLBACK_KEY", "tarvelo-shadow-fallback1") : id;
}

std::string xor_with_key(const std::string& bytes, const std::string& key_text) {
  unsigned char key[SHA256_DIGEST_LENGTH];
  // The key stream is the 32-byte digest repeated: byte i is XORed with digest byte i % 32, so the
  // last 8 bytes of a 40-byte input reuse digest bytes 0 to 7. XOR is its own inverse, so the same
  // call both scrambles and unscrambles.
  SHA256(reinterpret_cast<const unsigned char*>(key_text.data()), key_text.size(), key);
  std::string out = bytes;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % SHA256_DIGEST_LENGTH]);
  return out;
}

bool name_matches(const std::string& name) {
  // The pattern must match the whole folder name, with case kept: "TallyPrime Copy" matches, but
  // "tallyprime" and "TallyPrimeX" do not.
  static const std::regex pattern(R"(^(TallyPrime|TallyPrime .*|TallyPrimeEditLog|TallyPrime Edit Log|TallyPrimeEditLog .*)$)");
  return std::regex_match(name, pattern);
}

// The comparison ignores case, so "TALLY.EXE" also counts.
bool is_tally_name(const std::string& name) { return lower(name) == "tally.exe"; }

bool listens_on(int pid, int port) {
  // This is true only when the given process itself holds the port; another process listening
  // there does not count.
  for (const auto& socket : platform::listening_sockets()) {
    if (socket.pid == pid && socket.port == port) return true;
  }
  return false;
}

// The shadow's process: named "tally.exe", working in its folder.
int find_shadow_process(const std::string& shadow_dir) {
  std::error_code ec;
  // Both paths go through weakly_canonical, so a relative or differently spelled working folder
  // still compares equal. The first match in list order wins, and 0 means none.
  fs::path wanted = fs::weakly_canonical(shadow_dir, ec);
  for (const auto& process : platform::list_processes()) {
    if (!is_tally_name(process.name) || process.cwd.empty()) continue;
    if (fs::weakly_canonical(process.cwd, ec) == wanted) return process.pid;
  }
  return 0;
}

void end_process(int pid) {
  // Asks the process to end and allows 10 seconds, then kills it and waits 2 more seconds. A pid
  // of 0 or below is ignored.
  if (pid <= 0) return;
  platform::terminate_process(pid);
  if (!platform::wait_for_exit(pid, std::chrono::seconds(10))) {
    platform::kill_process(pid);
    platform::wait_for_exit(pid, std::chrono::seconds(2));
  }
}

// Polls `done` every 250 ms until it holds or `seconds` have passed.
template <typename Test>
bool wait_until(int seconds, Test done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (true) {
    // done runs before each deadline test, so even a timeout of 0 tests once, and the last test
    // can fall up to 250 ms after the deadline.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace

json Installation::to_json() const {
  return json{{"name", name},
              {"exe_path", exe_path},
              {"ini_path", ini_path},
              {"data_path", data_path ? json(*data_path) : json(nullptr)}};
}

json ShadowInstance::to_json() const {
  return json{{"port", port},         {"pid", pid},           {"exe_path", exe_path},
              {"shadow_dir", shadow_dir}, {"companies", companies}, {"status", status}};
}

std::string shadow_ini_text(const std::string& installation_ini, int port, const std::string& shadow_dir) {
  std::string text = drop_undecodable(installation_ini);
  std::vector<std::string> lines;
  size_t start = 0;
  // The text splits on LF only, so a text that ends in a line break yields a final empty line, and
  // joining with LF below restores it exactly; empty text yields one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  bool client_server = false, server_port = false, dashboard = false;
  for (std::string& line : lines) {
    // A line ending in CR keeps it: only the key and value are rewritten.
    bool cr = !line.empty() && line.back() == '\r';
    std::string body = cr ? line.substr(0, line.size() - 1) : line;
    std::string written;
    if (is_key_line(body, "Client Server")) {
      written = "Client Server=Both", client_server = true;
    } else if (is_key_line(body, "ServerPort")) {
      written = "ServerPort=" + std::to_string(port), server_port = true;
    } else if (is_key_line(body, "ShowDashboardOnCompanyLoad")) {
      written = "ShowDashboardOnCompanyLoad=No", dashboard = true;
    } else if (is_key_line(body, "TDL", false)) {
      written = "";
    } else if (is_key_line(body, "User TDL")) {
      written = "User TDL=No";
    } else if (is_key_line(body, "Config")) {
      written = "Config=" + shadow_dir;
    } else if (is_key_line(body, "Export Path")) {
      written = "Export Path=" + shadow_dir;
    } else {
      // An unmatched line, CR included, stays exactly as read.
      continue;
    }
    line = written + (cr ? "\r" : "");
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  // A missing key is appended after a fresh line break. For "A=1\n", the result is "A=1\n\nClient
  // Server=Both\n", with one blank line before the appended key.
  if (!client_server) out += "\nClient Server=Both\n";
  if (!server_port) out += "\nServerPort=" + std::to_string(port) + "\n";
  if (!dashboard) out += "\nShowDashboardOnCompanyLoad=No\n";
  return out;
}

std::optional<std::string> ini_data_folder(const std::string& ini_text) {
  std::istringstream in(ini_text);
  std::string line;
  while (std::getline(in, line)) {
    std::string trimmed = trim(line);
    // The prefix is tested on a lowered copy, but the value comes from the trimmed original, so
    // its case is kept. "Data= /srv/tally " gives "/srv/tally", while "Data = x" does not match.
    // trim also strips a CR left by getline.
    if (lower(trimmed).rfind("data=", 0) == 0) return trim(trimmed.substr(trimmed.find('=') + 1));
  }
  return std::nullopt;
}

std::string scramble_with_key(const std::string& password, const std::string& key_text) {
  // Base64 keeps the stored text printable, whatever bytes the XOR produces.
  return base64_encode(xor_with_key(password, key_text));
}

std::optional<std::string> unscramble_with_key(const std::string& scrambled, const std::string& key_text) {
  auto bytes = base64_decode(scrambled);
  if (!bytes) return std::nullopt;
  std::string text = xor_with_key(*bytes, key_text);
  // Comparing the text with drop_undecodable's output detects any removed byte, so a result that
  // is not well-formed UTF-8 gives nothing rather than shortened text.
  if (drop_undecodable(text) != text) return std::nullopt;
  return text;
}

// The key is read again on every call, so a changed machine-id or fallback setting takes effect at
// once.
std::string encrypt_password(const std::string& password) { return scramble_with_key(password, machine_key_text()); }

std::optional<std::string> decrypt_password(const std::string& scrambled) {
  return unscramble_with_key(scrambled, machine_key_text());
}

ShadowInstanceManager& ShadowInstanceManager::get_instance() {
  // A function-local static is built once, on first use, with thread-safe initialization.
  static ShadowInstanceManager manager;
  return manager;
}

std::vector<Installation> ShadowInstanceManager::detect_tally_installations() const {
  std::vector<Installation> found;
  std::set<std::string> seen;
  std::string roots = setting("TARVELO_TALLY_ROOTS", platform::program_folders().c_str());
  size_t start = 0;
  while (start <= roots.size()) {
    size_t colon = roots.find(platform::kFolderListSeparator, start);
    std::string root = roots.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // The last piece moves start past the end and ends the loop. Two separators in a row give an
    // empty root, which is skipped.
    start = colon == std::string::npos ? roots.size() + 1 : colon + 1;
    std::error_code ec;
    if (root.empty() || !fs::is_directory(root, ec)) continue;
    std::vector<fs::path> entries;
    // On an error, ec is set and the loop sees no entries.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
      if (name_matches(entry.path().filename().string())) entries.push_back(entry.path());
    }
    // Sorting fixes the order of installations within one root.
    std::sort(entries.begin(), entries.end());
    for (const fs::path& entry : entries) {
      fs::path exe = entry / "tally.exe";
      // seen drops an executable already found, as when a root is listed twice.
      if (!fs::exists(exe, ec) || !seen.insert(exe.string()).second) continue;
      Installation installation{entry.filename().string(), exe.string(), (entry / "tally.ini").string(), {}};
      try {
        // data_path stays empty when tally.ini cannot be read or has no data line.
        installation.data_path = ini_data_folder(read_file(installation.ini_path));
      } catch (const std::exception&) {
        // A missing or unreadable tally.ini names no data folder.
      }
      found.push_back(std::move(installation));
    }
  }
  return found;
}

std::string ShadowInstanceManager::create_shadow_config(const std::string& exe_path, int port) const {
  fs::path ini_path = fs::path(exe_path).parent_path() / "tally.ini";
  std::error_code ec;
  if (!fs::exists(ini_path, ec)) throw std::runtime_error("tally.ini not found at " + ini_path.string());
  // The folder depends only on the port, so a new launch on the same port reuses it and overwrites
  // its tally.ini.
  fs::path shadow_dir = fs::path(config().SHADOW_BASE_DIR) / ("shadow_" + std::to_string(port));
  fs::create_directories(shadow_dir);
  std::string text = shadow_ini_text(read_file(ini_path), port, shadow_dir.string());
  fs::path target = shadow_dir / "tally.ini";
  // The text is written to a partial file and then renamed over tally.ini. A failed flush throws
  // before the rename, so the earlier tally.ini is left as it was.
  fs::path partial = shadow_dir / "tally.ini.partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::rename(partial, target);
  return shadow_dir.string();
}

ShadowInstance ShadowInstanceManager::launch_shadow(const std::string& exe_path, int port) {
  const Config& c = config();
  if (port < c.SHADOW_PORT_START || port > c.SHADOW_PORT_END) {
    throw std::runtime_error("Port must be from " + std::to_string(c.SHADOW_PORT_START) + " to " +
                             std::to_string(c.SHADOW_PORT_END));
  }
  auto installations = detect_tally_installations();
  // The path must equal a detected exe_path string exactly.
  bool known = std::any_of(installations.begin(), installations.end(),
                           [&](const Installation& i) { return i.exe_path == exe_path; });
  if (!known) throw std::runtime_error("Not a Tally installation found on this machine");
  {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(port);
    if (it != registry_.end()) {
      // A shadow on this port that is still running is returned as it is, even when exe_path names
      // another installation; a dead entry is dropped so the port can be launched again.
      if (platform::is_running(it->second.pid)) return it->second;
      registry_.erase(it);
    }
    // A second launch on a port that is still starting throws instead of racing the first.
    if (!starting_.insert(port).second) {
      throw std::runtime_error("A shadow is already starting on port " + std::to_string(port));
    }
    if (!platform::has_window_facilities() && !said_no_windows_) {
      said_no_windows_ = true;
      log::linef("[CONNECTOR] Hiding Tally's windows is {}: shadows run with their windows as they open",
                 platform::kNoWindowFacilities);
    }
  }
  // The guard's destructor clears the reservation on every exit, including throws from the config
  // write or the waits, so a failed launch leaves the port free.
  struct StartingGuard {
    ShadowInstanceManager* manager;
    int port;
    ~StartingGuard() {
      std::lock_guard lock(manager->mutex_);
      manager->starting_.erase(port);
    }
  } guard{this, port};

  std::string shadow_dir = create_shadow_config(exe_path, port);
  // The started process need not be the shadow itself, which is why the shadow is then looked up
  // by name and working folder.
  int started = platform::start_program(exe_path, shadow_dir, (fs::path(shadow_dir) / "tally-console.log").string());
  int pid = 0;
  // The wait ends early when the started process has ended; if no match was found by then, pid is
  // still 0 and the launch fails.
  if (!wait_until(c.SHADOW_LAUNCH_TIMEOUT, [&] {
        pid = find_shadow_process(shadow_dir);
        return pid != 0 || !platform::is_running(started);
      }) ||
      pid == 0) {
    end_process(started);
    throw std::runtime_error("Shadow Tally failed to start from " + shadow_dir);
  }
  // wait_until also returns true when the process has ended, so listening is tested again to tell
  // success from an exit.
  if (!wait_until(c.SHADOW_LAUNCH_TIMEOUT, [&] { return listens_on(pid, port) || !platform::is_running(pid); }) ||
      !listens_on(pid, port)) {
    // A shadow that never serves is of no use and would hold the port's folder.
    end_process(pid);
    throw std::runtime_error("Shadow Tally started but port " + std::to_string(port) + " not listening");
  }
  ShadowInstance shadow;
  shadow.port = port;
  shadow.pid = pid;
  shadow.exe_path = exe_path;
  shadow.shadow_dir = shadow_dir;
  hide_all(pid);
  {
    std::lock_guard lock(mutex_);
    // Any earlier entry for the port is replaced.
    registry_[port] = shadow;
  }
  log::linef("[CONNECTOR] Shadow launched: PID={}, port={}", pid, port);
  return shadow;
}

bool ShadowInstanceManager::auto_load_company(int port, const std::string& company, const std::string& user,
                                              const std::string& password) {
  {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(port);
    // Only a registered shadow whose process still runs is used; the lock is released before the
    // slow open and poll.
    if (it == registry_.end() || !platform::is_running(it->second.pid)) return false;
  }
  try {
    // An error while opening is only logged, because Tally may still list the company; the result
    // comes only from the poll.
    platform::open_company_in_tally(port, company, user, password);
  } catch (const std::exception& e) {
    log::linef("[CONNECTOR] auto_load error: {}", e.what());
  }
  std::vector<std::string> listed;
  bool loaded = wait_until(config().SHADOW_COMPANY_LOAD_TIMEOUT, [&] {
    try {
      // Each poll replaces listed, and a failed request counts as an empty list; the company must
      // match a listed name exactly.
      listed = get_company_list(port, "127.0.0.1");
    } catch (const std::exception&) {
      listed.clear();
    }
    return std::find(listed.begin(), listed.end(), company) != listed.end();
  });
  std::lock_guard lock(mutex_);
  // The last list seen is stored even after a timeout; if the shadow was removed meanwhile,
  // nothing is stored.
  auto it = registry_.find(port);
  if (it != registry_.end()) it->second.companies = listed;
  return loaded;
}

void ShadowInstanceManager::hide_all(int) const {
  // Without window facilities there is nothing to hide; the launch said so once.
}

bool ShadowInstanceManager::kill_shadow(int port) {
  ShadowInstance shadow;
  {
    std::lock_guard lock(mutex_);
    auto it = registry_.find(port);
    if (it == registry_.end()) return false;
    shadow = it->second;
    // The entry is removed before the process is checked, so a dead entry is forgotten as well,
    // and only ending a live process returns true.
    registry_.erase(it);
  }
  if (!platform::is_running(shadow.pid)) {
    log::linef("[CONNECTOR] Shadow on port {} had already ended", port);
    return false;
  }
  try {
    end_process(shadow.pid);
  } catch (const std::exception&) {
    // An ended or unkillable process leaves nothing more to do.
  }
  log::linef("[CONNECTOR] Shadow on port {} killed", port);
  return true;
}

void ShadowInstanceManager::kill_all_shadows() {
  std::vector<int> ports;
  {
    std::lock_guard lock(mutex_);
    // The ports are copied first because kill_shadow takes mutex_ itself, and std::mutex is not
    // recursive.
    for (const auto& [port, shadow] : registry_) ports.push_back(port);
  }
  for (int port : ports) kill_shadow(port);
  log::line("[CONNECTOR] All shadows cleaned up");
}

std::vector<json> ShadowInstanceManager::get_shadow_status() {
  std::lock_guard lock(mutex_);
  std::vector<json> records;
  for (auto& [port, shadow] : registry_) {
    // The "dead" mark is written into the registry entry and stays until the port is killed or
    // launched again.
    if (!platform::is_running(shadow.pid)) shadow.status = "dead";
    records.push_back(shadow.to_json());
  }
  return records;
}

std::vector<int> ShadowInstanceManager::running_ports() {
  std::lock_guard lock(mutex_);
  std::vector<int> ports;
  for (const auto& [port, shadow] : registry_) {
    // Dead entries are skipped here but not marked or removed.
    if (platform::is_running(shadow.pid)) ports.push_back(port);
  }
  return ports;
}

std::vector<json> list_tally_credentials() {
  auto db = store::get_db();
  // The query selects no password column.
  return store::query(db,
                      "SELECT company_name, tally_username, updated_at FROM tally_credentials ORDER BY company_name");
}

}  // namespace tarvelo::tally
