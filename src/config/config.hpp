#pragma once
// Configuration of one running Tarvelo process.
//
// Read once at start by load_config(); never changes while the process runs.
// A few values can be overridden through environment variables; the rest are
// constants. In development mode templates, static files, database and log
// live under BASE_DIR (the source checkout, or the folder named by
// TARVELO_HOME). A program with a folder "_internal" beside it runs packaged:
// templates and static files come from that folder, database and log live in
// the data folder. APP_VERSION and SERVER_URL come from the build settings.
#include <stdexcept>
#include <string>

namespace tarvelo {

struct Config {
  std::string APP_VERSION = "1.1.6";
  std::string MS_STORE_VERSION = "1.1.3";
  bool PACKAGED = false;
  std::string PROGRAM_DIR;  // folder of the running executable
  // The release server's base URL: TARVELO_SERVER_URL, else the build's; may be empty.
  std::string SERVER_URL;
  std::string BASE_DIR;
  std::string TEMPLATES_DIR;
  std::string STATIC_DIR;
  std::string DATA_DIR;  // per-user data folder ("Tarvelo" under APPDATA or home)
  std::string DB_PATH;
  std::string LOG_PATH;
  int TALLY_PORT_FIRST = 9000;
  int TALLY_PORT_LAST = 9100;  // both ends included
  // Test setting: false (TARVELO_SYNC_PAUSES=0) skips the pauses that leave
  // Tally's single-threaded server free between requests.
  bool SYNC_PAUSES = true;
  int AUTO_SYNC_INTERVAL_MINUTES = 30;
  int AUTO_SYNC_STALE_MINUTES = 25;
  bool IS_CLOUD = false;
  std::string HOST = "0.0.0.0";
  int PORT = 8050;
  std::string SHADOW_BASE_DIR = "C:\\Tarvelo\\Shadows";
  int SHADOW_PORT_START = 9100;
  int SHADOW_PORT_END = 9110;
  int SHADOW_LAUNCH_TIMEOUT = 60;
  int SHADOW_COMPANY_LOAD_TIMEOUT = 15;
  int WINDOW_HIDER_INTERVAL_MS = 20;
  // Built-in first passwords; each may be replaced through the environment
  // variable of the same name.
  std::string DEFAULT_ADMIN_PASSWORD = "quilp905";
  std::string DEMO_PASSWORD = "kwat804";
};

// A setting that cannot be used; the message names the variable.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the environment and builds the configuration (creating the data
// folder). Throws ConfigError for a value that is not usable, such as a
// non-numeric AUTO_SYNC_INTERVAL_MINUTES.
Config load_config();

// The process-wide configuration. The first call loads it; tests may replace
// it with set_config() before anything else reads it.
const Config& config();
void set_config(Config c);

}  // namespace tarvelo
