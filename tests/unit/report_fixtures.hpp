/*
 * Base fixture for report tests. Each test runs StoreTest's setup and then creates one company,
 * "Hand Made Traders"; every helper uses that company's id whenever its company argument is left
 * at 0. Ledgers, groups and voucher lines are inserted straight into the store tables with their
 * stored signs. add_line rebuilds the company's month totals after every insert, so anything
 * reading those totals sees the new line at once. freeze_on pins the shared clock so that
 * date-relative reports repeat.
 */
#pragma once
// Small hand-made books for report tests: rows inserted straight into the
// store, amounts signed as stored (negative debit, positive credit).
#include <chrono>
#include <cstdint>
#include <string>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"
#include "test_support.hpp"

namespace tarvelo::testing {

// Stops the clock at `hour` o'clock local time on the date.
inline void freeze_on(const std::string& date, int hour = 10) {
  // Sets the clock to local midnight of the date plus `hour` hours. The date string must parse,
  // because the parse result is dereferenced without a check.
  clock::freeze(to_time_point(*Date::parse(date)) + std::chrono::hours(hour));
}

class ReportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    company_id_ = add_company("Hand Made Traders");
  }

  int64_t add_company(const std::string& name) {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO companies (name) VALUES (?)", name);
    return db.getLastInsertRowid();
  }

  // A company of 0 means the fixture's own company. Parent stays empty unless one is given.
  void add_ledger(const std::string& name, const std::string& group, double closing, double prev_year = 0,
                  double opening = 0, const std::string& parent = "", int64_t company = 0) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                   "prev_year_balance, opening_balance) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   company ? company : company_id_, name, parent, group, closing,
                   prev_year, opening);
  }

  void add_group(const std::string& name, double closing, double prev_year = 0, int64_t company = 0) {
    auto db = store::get_db();
    // Groups are always stored with an empty parent.
    store::execute(db,
                   "INSERT INTO groups_tally (company_id, name, parent, closing_balance, prev_year_balance) "
                   "VALUES (?, ?, '', ?, ?)",
                   company ? company : company_id_, name, closing, prev_year);
  }

  void add_line(const std::string& date, const std::string& ledger, double amount, int64_t company = 0) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type) "
                   "VALUES (?, ?, ?, ?, 'Journal')",
                   company ? company : company_id_, date, ledger, amount);
    // The totals are rebuilt per inserted line, for whichever company received it.
    store::rebuild_ledger_month_totals(db, company ? company : company_id_);
  }

  int64_t company_id_ = 0;
};

}  // namespace tarvelo::testing
