#pragma once
// The demo company: a fixed sample trading firm with generated books, so a
// visitor can look at every report without Tally.
//
// The sample data follows the store's conventions: amounts negative for debit
// and positive for credit, dates as "YYYY-MM-DD". Group and ledger closing
// balances are fixed figures; the sample vouchers are drawn independently and
// do not sum to them.
#include <cstdint>
#include <string>
#include <vector>

namespace tarvelo::demo {

inline constexpr const char* DEMO_COMPANY_NAME = "Zarada Zirirov Co.";
inline constexpr const char* DEMO_USERNAME = "demo";
inline constexpr double PREV_YEAR_FACTOR = 0.82;
inline constexpr uint32_t DEMO_RANDOM_SEED = 42;
// Demo sessions: token prefix and lifetime.
inline constexpr const char* DEMO_SESSION_PREFIX = "demo-";
inline constexpr int DEMO_SESSION_HOURS = 4;

// One line of a sample voucher, as stored in voucher_ledger_entries.
struct VoucherLine {
  int64_t company_id = 0;
  std::string date;  // "YYYY-MM-DD"
  std::string ledger_name;
  double amount = 0;  // negative debit, positive credit
  std::string voucher_type;
  std::string voucher_number;
};

// The sample company's id. When a company of that name exists (active or
// not) its id is returned and nothing is written. Otherwise the company, its
// 25 groups, 68 ledgers, a year of sample vouchers (the current financial
// year), 12 stock items and a sync_log row are written in one transaction;
// on any failure nothing is committed and the exception reaches the caller.
// Safe to call from several requests at once: only one seeds.
int64_t seed_demo_data();

// The sample voucher lines of the financial year that begins in April of
// `first_year`. The generator is seeded with DEMO_RANDOM_SEED on every call,
// so the same arguments always give the same lines. Two lines per voucher
// (same date, type and number); voucher numbers run SL/0001, PR/0002, ...
// across the whole year.
std::vector<VoucherLine> _generate_voucher_entries(int64_t company_id, int first_year);

// The id of the user "demo", creating it (client role, display name "Demo
// User", password DEMO_PASSWORD) when missing, and assigns `company_id` to it
// (assigning twice changes nothing).
int64_t create_demo_user(int64_t company_id);

// Removes the sample company and everything seeded for it (voucher lines,
// ledgers, groups, sync_log rows, stock items, user assignments, the company
// row), then the demo user with its assignments and sessions, and every
// session whose token begins with "demo-". One transaction.
void cleanup_demo_data();

}  // namespace tarvelo::demo
