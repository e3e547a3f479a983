#pragma once
// The SQLite store: connections, schema and row helpers.
//
// Every operation opens its own connection with get_db(), commits before it
// returns and lets the connection close; no connection is shared between calls
// or threads. Connections run in WAL mode and wait up to 5 seconds for a lock
// held by another connection. Values from outside reach SQL only as bound
// parameters.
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

// Opens a new connection to DB_PATH (creating the file when missing).
// Throws SQLite::Exception when the file cannot be opened.
SQLite::Database get_db();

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
