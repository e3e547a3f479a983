/*
 * Builds one Config from the build settings, environment variables and the executable's location,
 * and keeps it as a process-wide object that config() creates on first use under a mutex.
 * load_config first settles whether the program runs packaged or in development, because BASE_DIR,
 * the resource folders, and the database and log paths all follow from that choice. Numeric and
 * address settings are checked, and a bad value is refused with ConfigError.
 */
#include "config/config.hpp"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "config/build_settings.hpp"
#include "platform/files.hpp"

namespace tarvelo {
namespace {

std::string env(const char* name) { return platform::environment(name); }

// Whole decimal number, optionally signed and surrounded by blanks, as the
// settings accept it.
int env_int(const char* name, int fallback) {
  std::string text = env(name);
  if (text.empty()) return fallback;
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  // Text made only of blanks leaves begin at npos, so it is refused before substr is reached.
  if (begin == std::string::npos) {
    throw ConfigError(std::string(name) + " must be a whole number, got '" + text + "'");
  }
  std::string digits = text.substr(begin, end - begin + 1);
  size_t pos = 0;
  if (digits[0] == '+' || digits[0] == '-') pos = 1;
  // Example: "  +30\t" trims to "+30" and gives 30. A lone sign, any other character, or more than
  // nine characters throws. The nine-character limit keeps std::stoi within int range.
  if (pos == digits.size() || digits.find_first_not_of("0123456789", pos) != std::string::npos ||
      digits.size() > 9) {
    throw ConfigError(std::string(name) + " must be a whole number, got '" + text + "'");
  }
  return std::stoi(digits);
}

// The folder of the running executable (links resolved), or empty.
std::string program_dir() {
  std::filesystem::path exe = platform::executable_path();
  return exe.empty() ? std::string() : platform::path_to_utf8(exe.parent_path());
}

std::mutex g_mutex;
std::unique_ptr<Config> g_config;

}  // namespace

Config load_config() {
  Config c;
  c.APP_VERSION = build::app_version();
  c.SERVER_URL = env("TARVELO_SERVER_URL");
  if (c.SERVER_URL.empty()) c.SERVER_URL = build::built_in_server_url();
  while (!c.SERVER_URL.empty() && c.SERVER_URL.back() == '/') c.SERVER_URL.pop_back();
  c.PROGRAM_DIR = program_dir();
  std::error_code probe;
  // The error_code form keeps a missing or unreadable folder from throwing; such a folder simply
  // means the program is not packaged.
  c.PACKAGED = !c.PROGRAM_DIR.empty() && std::filesystem::is_directory(platform::path_from_utf8(c.PROGRAM_DIR + "/_internal"), probe);
  std::string home = env("TARVELO_HOME");
  // A packaged program uses its own folder. Otherwise TARVELO_HOME is used, and when that is
  // unset, the source folder fixed at build time.
  c.BASE_DIR = c.PACKAGED ? c.PROGRAM_DIR : home.empty() ? std::string(TARVELO_SOURCE_DIR) : home;
  std::string resources = c.PACKAGED ? c.PROGRAM_DIR + "/_internal" : c.BASE_DIR;
  c.TEMPLATES_DIR = resources + "/templates";
  c.STATIC_DIR = resources + "/static";

  std::string appdata = env("APPDATA");
  std::string user_home = env("HOME");
  // The data root is APPDATA, else HOME, else BASE_DIR.
  std::string data_root = !appdata.empty() ? appdata : (!user_home.empty() ? user_home : c.BASE_DIR);
  c.DATA_DIR = data_root + "/Tarvelo";
  std::error_code ignored;
  // A failure to create the folder is ignored and does not stop loading.
  std::filesystem::create_directories(platform::path_from_utf8(c.DATA_DIR), ignored);
  // Shadow Tally working folders live in the data folder on this platform.
  c.SHADOW_BASE_DIR = c.DATA_DIR + "/Shadows";

  std::string db_path = env("DB_PATH");
  std::string own_files = c.PACKAGED ? c.DATA_DIR : c.BASE_DIR;
  // DB_PATH replaces the whole database path, while TARVELO_LOG_DIR replaces only the log's
  // folder. Both default to DATA_DIR when packaged and to BASE_DIR otherwise.
  c.DB_PATH = db_path.empty() ? own_files + "/dashboard.db" : db_path;
  std::string log_dir = env("TARVELO_LOG_DIR");
  c.LOG_PATH = (log_dir.empty() ? own_files : log_dir) + "/tarvelo.log";

  c.AUTO_SYNC_INTERVAL_MINUTES = env_int("AUTO_SYNC_INTERVAL_MINUTES", c.AUTO_SYNC_INTERVAL_MINUTES);
  c.AUTO_SYNC_STALE_MINUTES = env_int("AUTO_SYNC_STALE_MINUTES", c.AUTO_SYNC_STALE_MINUTES);
  c.IS_CLOUD = !env("FLY_APP_NAME").empty() || !env("DISABLE_AUTO_SYNC").empty();

  // A desktop installation serves this computer only until its administrator
  // chooses the office network (admin/network_settings.hpp); a cloud
  // deployment every interface; TARVELO_LISTEN sets the address outright.
  c.HOST = c.IS_CLOUD ? "0.0.0.0" : "127.0.0.1";
  if (std::string listen = env("TARVELO_LISTEN"); !listen.empty()) {
    // Only hex digits, dots and colons pass, which admits IPv4 and IPv6 text and refuses host
    // names.
    if (listen.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos) {
      throw ConfigError("TARVELO_LISTEN must be an IP address such as 127.0.0.1 or 0.0.0.0, got '" + listen + "'");
    }
    c.HOST = listen;
  }
  if (std::string v = env("DEFAULT_ADMIN_PASSWORD"); !v.empty()) c.DEFAULT_ADMIN_PASSWORD = v;
  if (std::string v = env("DEMO_PASSWORD"); !v.empty()) c.DEMO_PASSWORD = v;
  c.PORT = env_int("TARVELO_PORT", c.PORT);
  // Test setting: the ports scanned for Tally, "first-last" (both included).
  if (std::string ports = env("TARVELO_TALLY_PORTS"); !ports.empty()) {
    size_t dash = ports.find('-');
    std::string first = ports.substr(0, dash);
    // Without a dash, the single number is both ends: "9005" gives the range 9005 to 9005. Each
    // end is limited to five digits, so std::stoi cannot overflow.
    std::string last = dash == std::string::npos ? first : ports.substr(dash + 1);
    if (first.empty() || last.empty() || first.find_first_not_of("0123456789") != std::string::npos ||
        last.find_first_not_of("0123456789") != std::string::npos || first.size() > 5 || last.size() > 5) {
      throw ConfigError("TARVELO_TALLY_PORTS must be a port range like 9000-9019, got '" + ports + "'");
    }
    c.TALLY_PORT_FIRST = std::stoi(first);
    c.TALLY_PORT_LAST = std::stoi(last);
  }
  // Any non-empty value other than "0" leaves the pauses on.
  if (std::string v = env("TARVELO_SYNC_PAUSES"); !v.empty()) c.SYNC_PAUSES = v != "0";
  return c;
}

const Config& config() {
  std::lock_guard lock(g_mutex);
  // If load_config throws, g_config stays empty and the next call tries again; the lock_guard
  // releases the mutex as the exception leaves.
  if (!g_config) g_config = std::make_unique<Config>(load_config());
  return *g_config;
}

void set_config(Config c) {
  std::lock_guard lock(g_mutex);
  // The Config held before is destroyed here, so this call must come before any caller keeps the
  // reference that config() returns.
  g_config = std::make_unique<Config>(std::move(c));
}

}  // namespace tarvelo
