// Tarvelo: the program entry. Clears the ground, prints the banner, opens the
// browser and serves until SIGINT or SIGTERM.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/startup.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "platform/files.hpp"
#include "store/db.hpp"
#include "store/layout.hpp"
#include "updater/updater.hpp"

using namespace tarvelo;

namespace {

// A database path whose folder is missing or not writable, a file that is no
// SQLite database and a store of a newer layout stop the start with a message
// that names the file; the file is left as it was.
bool database_path_usable(const std::string& path) {
  std::filesystem::path folder = platform::path_from_utf8(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    log::linef("[DB] Cannot use database path {}: folder {} does not exist", path, platform::path_to_utf8(folder));
    return false;
  }
  try {
    store::check_store_file(path);
    store::open_db(path).exec("PRAGMA user_version");
  } catch (const std::exception& e) {
    log::linef("[DB] Cannot use database path {}: {}", path, e.what());
    return false;
  }
  return true;
}

// Files an older version left readable by every local user.
void make_own_files_private(const Config& c) {
  for (const std::string& path : {c.DATA_DIR, c.DB_PATH, c.DB_PATH + "-wal", c.DB_PATH + "-shm", c.DB_PATH + "-journal",
                                  c.LOG_PATH, c.DATA_DIR + "/installation_id", c.DATA_DIR + "/updater.log"}) {
    if (!platform::make_private(path)) std::fprintf(stderr, "[STARTUP] Cannot make %s private\n", path.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The update script's helper modes run before anything else is set up.
  if (auto status = updater::run_swap_helper(platform::program_arguments(argc, argv))) return *status;
  if (auto status = updater::bootstrap_from_store(platform::executable_path(),
                                                  platform::path_from_utf8(platform::environment("LOCALAPPDATA")))) {
    return *status;
  }
  // Before anything is written: the store holds session tokens and the
  // books, the logs name clients.
  platform::keep_new_files_private();
  // SQLite counts its memory use under one process-wide lock by default;
  // with a request per thread that lock is taken on every allocation of
  // every query. Nothing reads the counts, so they are switched off (this
  // must come before SQLite's first use).
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  try {
    set_config(load_config());
    clock::init_from_environment();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[CONFIG] %s\n", e.what());
    return 2;
  }
  const Config& c = config();
  make_own_files_private(c);

  // A stop request is taken by one thread so the server stops outside a signal handler.
  platform::prepare_for_serving();

  try {
    log::open_log_file(c.LOG_PATH);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[STARTUP] Log file not opened: %s\n", e.what());
  }
  if (platform::kStandardOutputToLogWhenPackaged && c.PACKAGED) {
    // No console to write to: the console lines and any message on standard
    // error go into the log file, once.
    if (platform::send_standard_output_to(c.LOG_PATH)) log::set_quiet(true);
  }
  if (!database_path_usable(c.DB_PATH)) return 1;

  _kill_port(c.PORT);
  kill_leftover_shadows();
  std::this_thread::sleep_for(std::chrono::seconds(1));

  const std::string url = "http://localhost:" + std::to_string(c.PORT);
  const std::string rule(60, '=');
  log::line(rule);
  log::line("  Tarvelo Dashboard");
  log::line("  " + url);
  log::line(rule);
  if (std::getenv("TARVELO_NO_BROWSER") == nullptr) _open_browser(url);

  App app;
  std::thread([&app] {
    platform::wait_for_stop_request();
    app.stop_serving();
  }).detach();

  try {
    return app.serve() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[STARTUP] Failed: %s\n", e.what());
    return 1;
  }
}
