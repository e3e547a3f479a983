#pragma once
// Hand-made GST books: tax ledgers, whole vouchers (type, number, lines),
// party masters with state and GSTIN, stock items and the company's own
// GSTIN, written straight into the store. Amounts keep Tally's sign:
// negative debit, positive credit.
#include <string>
#include <utility>
#include <vector>

#include "report_fixtures.hpp"

namespace tarvelo::testing {

using Lines = std::vector<std::pair<std::string, double>>;

class GstTest : public ReportTest {
 protected:
  void tax_ledger(const std::string& name, double closing = 0, double prev_year = 0) {
    add_ledger(name, "Duties & Taxes", closing, prev_year);
  }

  void voucher(const std::string& date, const std::string& type, const std::string& number, const Lines& lines) {
    auto db = store::get_db();
    for (const auto& [ledger, amount] : lines) {
      store::execute(db,
                     "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                     "voucher_number) VALUES (?, ?, ?, ?, ?, ?)",
                     company_id_, date, ledger, amount, type, number);
    }
  }

  // A party ledger in `ledgers` and its master with state, GSTIN and registration type.
  void party(const std::string& name, const std::string& group, const std::string& state, const std::string& gstin,
             const std::string& registration = "Regular") {
    add_ledger(name, group, 0);
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO ledger_masters (company_id, ledger_name, parent_group, primary_group, state_name, gstin, "
                   "gst_registration_type) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   company_id_, name, group, group, state, gstin, registration);
  }

  void stock_item(const std::string& name, const std::string& hsn, double rate) {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO stock_items (company_name, name, hsn_code, gst_rate) VALUES (?, ?, ?, ?)",
                   std::string("Hand Made Traders"), name, hsn, rate);
  }

  void stock_movement(const std::string& item, const std::string& date = "2025-04-10") {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO stock_movements (company_name, date, item) VALUES (?, ?, ?)",
                   std::string("Hand Made Traders"), date, item);
  }

  void company_gstin(const std::string& gstin) {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO company_profile (company_id, gstin) VALUES (?, ?)", company_id_, gstin);
  }
};

}  // namespace tarvelo::testing
