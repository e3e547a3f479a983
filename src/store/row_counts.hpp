#pragma once
// Row counts of the tables whose size pages show or number from ("waitlist",
// "feature_requests"), kept exact by triggers in the store (see the schema),
// so reading one costs a single lookup however large the table.
#include <cstdint>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tarvelo::store {

// The number of rows in `table` as the count triggers keep it; a full count
// when the store has no kept count for it. Inside a write transaction the
// answer includes that transaction's own inserts.
int64_t counted_rows(SQLite::Database& db, const std::string& table);

}  // namespace tarvelo::store
