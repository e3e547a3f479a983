#include "store/db.hpp"

#include "config/config.hpp"

namespace tarvelo::store {

SQLite::Database open_db(const std::string& path) {
  SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
  db.exec("PRAGMA journal_mode=WAL");
  return db;
}

SQLite::Database get_db() { return open_db(config().DB_PATH); }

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
