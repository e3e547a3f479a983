/*
 * Returns a kept row count from row_counts, or else a full COUNT(*) for waitlist or
 * feature_requests only; any other name throws before it is pasted into the SQL.
 */
#include "store/row_counts.hpp"

#include <stdexcept>

#include "store/db.hpp"

namespace tarvelo::store {

int64_t counted_rows(SQLite::Database& db, const std::string& table) {
  json kept = query_one(db, "SELECT n FROM row_counts WHERE table_name = ?", table);
  if (!kept.is_null() && kept["n"].is_number_integer()) return kept["n"].get<int64_t>();
  if (table != "waitlist" && table != "feature_requests") throw std::invalid_argument("no count for " + table);
  return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt64();
}

}  // namespace tarvelo::store
