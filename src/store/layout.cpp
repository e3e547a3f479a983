#include "store/layout.hpp"

#include <filesystem>
#include <stdexcept>

#include <SQLiteCpp/SQLiteCpp.h>

#include "platform/files.hpp"

namespace tarvelo::store {

void check_store_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(platform::path_from_utf8(path), ec)) return;
  int layout = 0;
  int tables = 0;
  int ours = 0;
  try {
    // Read-only, and no journal-mode switch: nothing of the file may change.
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    layout = db.execAndGet("PRAGMA user_version").getInt();
    tables = db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")
                 .getInt();
    ours = db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('users', 'sessions', 'companies')")
               .getInt();
  } catch (const SQLite::Exception& e) {
    throw std::runtime_error(std::string("not a usable SQLite database (") + e.what() + ")");
  }
  // An empty database becomes a store; one holding tables but not ours is
  // another program's, and writing our tables into it would mix the two.
  // Every layout this program ever wrote has at least one of these tables.
  if (tables > 0 && ours == 0) {
    throw std::runtime_error("holds another program's tables, not a Tarvelo store; nothing was changed");
  }
  if (layout > kLayoutVersion) {
    throw std::runtime_error("written by a newer version of Tarvelo (store layout " + std::to_string(layout) +
                             ", this version knows up to " + std::to_string(kLayoutVersion) +
                             "); nothing was changed");
  }
}

}  // namespace tarvelo::store
