/*
 * Writes and reads a company's stock data, with every row keyed by the company's name.
 * replace_inventory takes one connection and one transaction. It then runs the three file-local
 * helpers, each of which deletes the company's rows of a table and inserts the snapshot's rows
 * again through one statement that is prepared once and bound again for each row. Categories and
 * godowns share one helper that takes the table name. The log writer and the readers each take
 * their own connection from get_db, bind every value and return rows as JSON objects keyed by
 * column name.
 */
#include "store/inventory.hpp"

namespace tarvelo::store {

namespace {

// The delete comes first, then the inserts. stock_items is UNIQUE(company_name, name), so an item
// name that appears twice in `items` makes the second insert throw, and the caller's transaction
// undoes the delete as well.
void replace_items(SQLite::Database& db, const std::string& company_name, const std::string& synced_at,
                   const std::vector<StockItem>& items) {
  execute(db, "DELETE FROM stock_items WHERE company_name = ?", company_name);
  SQLite::Statement insert(db,
                           "INSERT INTO stock_items (company_name, name, parent, category, base_units, opening_qty, "
                           "opening_value, closing_qty, closing_value, gst_rate, hsn_code, last_synced) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
  for (const StockItem& item : items) {
    // Rewinds the statement that ran for the previous item; all twelve parameters are bound again
    // below, so no value of that item carries over.
    insert.reset();
    SQLite::bind(insert, company_name, item.name, item.parent, item.category, item.base_units, item.opening_qty,
                 item.opening_value, item.closing_qty, item.closing_value, item.gst_rate, item.hsn_code, synced_at);
    insert.exec();
  }
}

// Categories and godowns: a repeated name is ignored, the first one stays.
void replace_masters(SQLite::Database& db, const std::string& table, const std::string& company_name,
                     const std::vector<StockMaster>& masters) {
  // `table` is one of two fixed names chosen by this file, never outside input.
  execute(db, "DELETE FROM " + table + " WHERE company_name = ?", company_name);
  // With UNIQUE(company_name, name), OR IGNORE skips a later repeat: two godowns named "Main" with
  // parents "A" and "B" leave one row, with parent "A".
  SQLite::Statement insert(db, "INSERT OR IGNORE INTO " + table + " (company_name, name, parent) VALUES (?,?,?)");
  for (const StockMaster& master : masters) {
    insert.reset();
    SQLite::bind(insert, company_name, master.name, master.parent);
    insert.exec();
  }
}

// stock_movements has no unique key, so every movement becomes a row, inserted in vector order;
// the ascending ids from that order are what get_stock_movements sorts by within one date.
void replace_movements(SQLite::Database& db, const std::string& company_name, const std::string& synced_at,
                       const std::vector<StockMovement>& movements) {
  execute(db, "DELETE FROM stock_movements WHERE company_name = ?", company_name);
  SQLite::Statement insert(db,
                           "INSERT INTO stock_movements (company_name, date, voucher_type, voucher_number, item, qty, "
                           "rate, amount, godown, party, synced_at) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
  for (const StockMovement& m : movements) {
    insert.reset();
    SQLite::bind(insert, company_name, m.date, m.voucher_type, m.voucher_number, m.item, m.qty, m.rate, m.amount,
                 m.godown, m.party, synced_at);
    insert.exec();
  }
}

}  // namespace

void replace_inventory(const std::string& company_name, const std::string& synced_at,
                       const InventorySnapshot& snapshot) {
  auto db = get_db();
  // All four tables in one transaction: a failure (or a killed process) before
  // the commit leaves every old row of the company in place.
  SQLite::Transaction transaction(db);
  replace_items(db, company_name, synced_at, snapshot.items);
  replace_masters(db, "stock_categories", company_name, snapshot.categories);
  replace_masters(db, "godowns", company_name, snapshot.godowns);
  replace_movements(db, company_name, synced_at, snapshot.movements);
  // The commit makes the four replacements visible together; with autocommit back on, the
  // connection may return to the pool when it leaves scope.
  transaction.commit();
}

void insert_inventory_sync_log(const std::string& company_name, const std::string& synced_at, int64_t item_count,
                               int64_t movement_count, double duration_seconds, const std::string& status,
                               const std::string& error) {
  auto db = get_db();
  execute(db,
          "INSERT INTO inventory_sync_log (company_name, synced_at, item_count, movement_count, duration_seconds, "
          "status, error) VALUES (?,?,?,?,?,?,?)",
          company_name, synced_at, item_count, movement_count, duration_seconds, status, error);
}

std::vector<json> get_stock_items(const std::string& company_name) {
  auto db = get_db();
  return query(db, "SELECT * FROM stock_items WHERE company_name = ? ORDER BY name", company_name);
}

std::vector<json> get_stock_movements(const std::string& company_name, const std::optional<std::string>& from_date,
                                      const std::optional<std::string>& to_date,
                                      const std::optional<std::string>& item) {
  // The statement is assembled from fixed fragments only; every value is bound.
  std::string sql = "SELECT * FROM stock_movements WHERE company_name = ?";
  if (from_date) sql += " AND date >= ?";
  if (to_date) sql += " AND date <= ?";
  if (item) sql += " AND item = ?";
  sql += " ORDER BY date, id";
  auto db = get_db();
  SQLite::Statement statement(db, sql);
  // SQLite numbers parameters from 1, and the binds below follow the same order as the clauses
  // above. With from_date and item given, the SQL ends in "AND date >= ? AND item = ?", and those
  // two values take positions 2 and 3.
  int index = 1;
  statement.bind(index++, company_name);
  if (from_date) statement.bind(index++, *from_date);
  if (to_date) statement.bind(index++, *to_date);
  if (item) statement.bind(index++, *item);
  return rows(statement);
}

std::vector<json> get_godowns(const std::string& company_name) {
  auto db = get_db();
  return query(db, "SELECT * FROM godowns WHERE company_name = ? ORDER BY name", company_name);
}

std::vector<json> get_stock_categories(const std::string& company_name) {
  auto db = get_db();
  return query(db, "SELECT * FROM stock_categories WHERE company_name = ? ORDER BY name", company_name);
}

json get_last_inventory_sync(const std::string& company_name) {
  auto db = get_db();
  // Two rows with the same synced_at are told apart by id, so the one inserted last wins;
  // query_one gives null when the company has no row.
  return query_one(db,
                   "SELECT * FROM inventory_sync_log WHERE company_name = ? ORDER BY synced_at DESC, id DESC LIMIT 1",
                   company_name);
}

}  // namespace tarvelo::store
