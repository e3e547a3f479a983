#pragma once
// The SQLite store: connections, schema and row helpers.
//
// Every operation takes its own connection with get_db(), commits before it
// returns and lets the connection go; no connection is used by two calls or
// threads at once. A connection let go outside a transaction waits in a small
// pool for the next get_db() on the same file, so a page of many reads does
// not parse the schema and warm a page cache again for each of them.
// Connections run in WAL mode and wait up to 5 seconds for a lock held by
// another connection. Values from outside reach SQL only as bound parameters.
//
// Sign of money: ledger, group and voucher amounts are stored as Tally reports
// them, negative for debit and positive for credit.
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <SQLiteCpp/VariadicBind.h>
#include <nlohmann/json.hpp>

namespace tarvelo::store {

using json = nlohmann::ordered_json;

// A connection from get_db(). When it goes out of scope with no transaction
// open and no statement left, it goes back to the pool (at most a few are
// kept); otherwise it closes. Moving it into a plain SQLite::Database takes
// it out of the pool's care: that one simply closes.
class Connection : public SQLite::Database {
 public:
  Connection(SQLite::Database db, std::string path);
  Connection(Connection&&) = default;
  Connection& operator=(Connection&&) = delete;
  ~Connection();

 private:
  std::string path_;
};

// A connection to DB_PATH: an idle one of the pool, or a new one (creating
// the file when missing). Throws SQLite::Exception when the file cannot be
// opened.
Connection get_db();

// Closes every idle pooled connection (before a store file is made again,
// removed or replaced; init_db does it first).
void close_idle_connections();

// Opens a new connection to an explicit file (tests, tools).
SQLite::Database open_db(const std::string& path);

// Creates every table, index and later-added column that is missing. Safe to
// run any number of times on the same file; never drops or rewrites anything.
void init_db();

// The current value of a column as JSON: integers, reals, text or null.
json column_value(const SQLite::Column& column);

// Every row of an executed-or-fresh statement as an object keyed by column
// name, in the statement's column order.
std::vector<json> rows(SQLite::Statement& statement);

// Prepares `sql`, binds `params` in order and returns every row.
template <typename... Params>
std::vector<json> query(SQLite::Database& db, const std::string& sql, const Params&... params) {
  SQLite::Statement statement(db, sql);
  if constexpr (sizeof...(params) > 0) SQLite::bind(statement, params...);
  return rows(statement);
}

// The first row, or null when there is none.
template <typename... Params>
json query_one(SQLite::Database& db, const std::string& sql, const Params&... params) {
  SQLite::Statement statement(db, sql);
  if constexpr (sizeof...(params) > 0) SQLite::bind(statement, params...);
  if (!statement.executeStep()) return nullptr;
  json row = json::object();
  for (int i = 0; i < statement.getColumnCount(); ++i) {
    row[statement.getColumnName(i)] = column_value(statement.getColumn(i));
  }
  return row;
}

// Runs a statement with bound parameters; returns the number of changed rows.
template <typename... Params>
int execute(SQLite::Database& db, const std::string& sql, const Params&... params) {
  SQLite::Statement statement(db, sql);
  if constexpr (sizeof...(params) > 0) SQLite::bind(statement, params...);
  return statement.exec();
}

}  // namespace tarvelo::store
