#include "store/db.hpp"

#include <mutex>
#include <utility>

#include <sqlite3.h>

#include "config/config.hpp"

namespace tarvelo::store {

SQLite::Database open_db(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
  db.exec("PRAGMA journal_mode=WAL");
  return db;
}

namespace {

// Idle connections by file; the newest is reused first (its cache is warmest).
// Made once and never destroyed, so that a connection let go by a thread
// still running while the process exits finds it whole.
constexpr size_t kMostIdle = 8;
struct Pool {
  std::mutex mutex;
  std::vector<std::pair<std::string, SQLite::Database>> idle;
};
Pool& pool() {
  static Pool* const kPool = new Pool;
  return *kPool;
}

}  // namespace

Connection::Connection(SQLite::Database db, std::string path) : SQLite::Database(std::move(db)), path_(std::move(path)) {}

Connection::~Connection() {
  sqlite3* handle = getHandle();
  if (handle == nullptr) return;  // moved away
  // Only a connection at rest is reused: an open transaction or a statement
  // still prepared would follow it into another caller's work.
  if (sqlite3_get_autocommit(handle) == 0 || sqlite3_next_stmt(handle, nullptr) != nullptr) return;
  try {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    if (p.idle.size() >= kMostIdle) return;
    p.idle.emplace_back(path_, std::move(static_cast<SQLite::Database&>(*this)));
  } catch (...) {
    // Out of memory while pooling: the connection closes as it would anyway.
  }
}

Connection get_db() {
  const std::string& path = config().DB_PATH;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    for (auto it = p.idle.rbegin(); it != p.idle.rend(); ++it) {
      if (it->first == path) {
        Connection reused(std::move(it->second), path);
        p.idle.erase(std::next(it).base());
        return reused;
      }
    }
  }
  return Connection(open_db(path), path);
}

void close_idle_connections() {
  std::vector<std::pair<std::string, SQLite::Database>> closing;
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    closing.swap(p.idle);
  }
}

json column_value(const SQLite::Column& column) {
  if (column.isInteger()) return column.getInt64();
  if (column.isFloat()) return column.getDouble();
  if (column.isNull()) return nullptr;
  return column.getString();
}

std::vector<json> rows(SQLite::Statement& statement) {
  std::vector<json> out;
  const int columns = statement.getColumnCount();
  while (statement.executeStep()) {
    json row = json::object();
    for (int i = 0; i < columns; ++i) row[statement.getColumnName(i)] = column_value(statement.getColumn(i));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace tarvelo::store
