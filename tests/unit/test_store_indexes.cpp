// Query plans the reports depend on for their speed on large books.
#include <string>

#include <gtest/gtest.h>

#include "store/db.hpp"
#include "test_support.hpp"

namespace tarvelo {
namespace {

class StoreIndexes : public testing::StoreTest {};

std::string plan(SQLite::Database& db, const std::string& sql) {
  std::string out;
  for (const auto& row : store::query(db, "EXPLAIN QUERY PLAN " + sql, int64_t{1}, "2025-04-01", "2026-03-31")) {
    out += row["detail"].get<std::string>() + "\n";
  }
  return out;
}

// The per-ledger sums over a period read the lines from an index alone, in
// both spellings of the date range: every ledger at once, and one ledger at a
// time as a correlated sum (which must seek by ledger, not scan the period).
TEST_F(StoreIndexes, PeriodSumPerLedgerIsCoveredByAnIndex) {
  auto db = store::get_db();
  {
    std::string detail = plan(db,
                              "SELECT TOTAL(amount) FROM voucher_ledger_entries WHERE company_id = ?1 "
                              "AND ledger_name = 'Cash' AND date BETWEEN ?2 AND ?3");
    EXPECT_NE(detail.find("COVERING INDEX idx_vle_company_ledger_date (company_id=? AND ledger_name=? AND date>? AND "
                          "date<?)"),
              std::string::npos)
        << detail;
  }
  for (const char* range : {"date BETWEEN ? AND ?", "date >= ? AND date <= ?"}) {
    SCOPED_TRACE(range);
    std::string detail = plan(db, std::string("SELECT ledger_name, SUM(amount) FROM voucher_ledger_entries "
                                              "WHERE company_id = ? AND ") +
                                      range + " GROUP BY ledger_name");
    EXPECT_NE(detail.find("COVERING INDEX idx_vle_company_ledger_date"), std::string::npos) << detail;
  }
}

}  // namespace
}  // namespace tarvelo
