#pragma once
// A tiny book-keeper for insight tests: one company with the groups, ledgers
// and voucher lines a test names, written straight into the store.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "insights/finding.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::testing {

class Books {
 public:
  Books() {
    auto db = store::get_db();
    static int count = 0;
    store::execute(db, "INSERT INTO companies (name) VALUES (?)", "Test Traders " + std::to_string(++count));
    company_id = db.getLastInsertRowid();
  }

  // Stored amounts keep Tally's sign: negative debit, positive credit.
  Books& group(const std::string& name, double closing, double prev = 0) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO groups_tally (company_id, name, closing_balance, prev_year_balance) VALUES (?, ?, ?, ?)",
                   company_id, name, closing, prev);
    return *this;
  }
  Books& ledger(const std::string& name, const std::string& primary_group, double closing,
                std::optional<double> prev = 0) {
    auto db = store::get_db();
    SQLite::Statement insert(db,
        "INSERT INTO ledgers (company_id, name, primary_group, closing_balance, prev_year_balance) "
        "VALUES (?, ?, ?, ?, ?)");
    insert.bind(1, company_id);
    insert.bind(2, name);
    insert.bind(3, primary_group);
    insert.bind(4, closing);
    if (prev) insert.bind(5, *prev); else insert.bind(5);
    insert.exec();
    return *this;
  }
  Books& line(const std::string& date, const std::string& ledger_name, double amount) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount) VALUES (?, ?, ?, ?)",
                   company_id, date, ledger_name, amount);
    store::rebuild_ledger_month_totals(db, company_id);
    return *this;
  }

  int64_t company_id = 0;
};

inline std::vector<std::string> titles_of(const insights::Findings& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f["title"].get<std::string>());
  return out;
}

// True when any text of any finding shows a failed computation ("nan", "-inf", ...).
inline bool has_broken_number(const insights::Findings& findings) {
  static const std::regex broken(R"((^|[^A-Za-z])-?(nan|inf)([^A-Za-z]|$))", std::regex::icase);
  for (const auto& f : findings) {
    for (const auto& [key, value] : f.items()) {
      if (std::regex_search(value.get<std::string>(), broken)) return true;
    }
  }
  return false;
}

}  // namespace tarvelo::testing
