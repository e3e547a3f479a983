#pragma once
// The books a simulated Tally serves: groups, ledgers, vouchers and inventory
// of one or more companies, and the balances Tally would report from them.
//
// Money is held in paise (int64) so that every sum is exact; the sign is
// Tally's: negative for debit, positive for credit. Quantities are held in
// thousandths of the item's unit. Dates are tarvelo::Date values.
//
// Balances are derived, never stored, so they always agree with the vouchers:
//  - a balance-sheet ledger's balance at the start of a day is its opening at
//    the start of the books plus every line dated before that day;
//  - a profit-and-loss ledger starts every financial year at 0, so its
//    balance at the start of a day is the sum of its lines from the 1 April
//    of that day's financial year up to the day before;
//  - a group's balance is the sum of the ledgers below it (direct or through
//    sub-groups), and "Stock-in-Hand" (with its parents) also carries the
//    value of the stock on hand, as Tally shows it with integrated inventory.
// A period's closing is its opening plus the lines dated inside the period.
//
// Companies are plain values; nothing here is shared between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/local_time.hpp"

namespace tarvelo::sim {

using Paise = std::int64_t;

struct Group {
  std::string name;
  std::string parent;  // empty for a primary group
};

// Party details of a ledger master (empty for non-party ledgers).
struct PartyDetails {
  std::vector<std::string> address;  // address lines
  std::string state;
  std::string country;
  std::string gst_registration_type;  // "Regular", "Composition", "Unregistered", ...
  std::string gstin;
  std::string pan;
  std::string phone;
  std::string mobile;
  std::string contact;
  std::string email;
  std::string credit_period;  // "30 Days"
  Paise credit_limit = 0;
  std::string bank_name;
  std::string account_number;
  std::string ifsc;
};

struct Ledger {
  std::string name;
  std::string parent;   // the group the ledger is filed under
  Paise opening = 0;    // balance at the start of the books (Tally sign)
  PartyDetails party;
};

// One ledger line of a voucher outside its inventory entries.
struct LedgerLine {
  int ledger = 0;  // index into Company::ledgers
  Paise amount = 0;
};

// One stock-item line of an invoice. `amount` is both the line's value and
// the amount of its accounting allocation to `ledger` (a sales or purchase
// ledger), with Tally's sign: positive in sales, negative in purchases.
struct InventoryLine {
  int item = 0;     // index into Company::stock_items
  std::int64_t qty_milli = 0;  // always positive, as Tally writes it
  Paise rate = 0;   // per unit
  Paise amount = 0;
  int godown = 0;   // index into Company::godowns
  int ledger = 0;   // the accounting allocation's ledger
};

struct Voucher {
  Date date;
  std::string type;    // "Sales", "Purchase", "Payment", "Receipt", "Journal", "Contra", ...
  std::string number;
  int party = -1;      // party ledger, -1 when none
  std::string narration;
  // Invoice vouchers (with inventory) write `lines` as LEDGERENTRIES.LIST and
  // their inventory with nested ACCOUNTINGALLOCATIONS.LIST; the others write
  // `lines` as ALLLEDGERENTRIES.LIST.
  std::vector<LedgerLine> lines;
  std::vector<InventoryLine> inventory;
  // Whether the voucher moves stock in (purchase-like) or out (sale-like).
  bool stock_inward = false;
};

struct StockItem {
  std::string name;
  std::string parent;    // stock group
  std::string category;
  std::string unit;      // "Nos", "Kgs", "Pcs", "Box", "Ltr"
  int unit_decimals = 0; // 3 for "Kgs" and "Ltr"
  std::int64_t opening_qty_milli = 0;  // at the start of the books
  Paise cost_rate = 0;   // valuation rate per unit
  Paise sale_rate = 0;
  int gst_rate = 18;     // percent
  std::string hsn;
};

struct NamedParent {
  std::string name;
  std::string parent;
};

struct Company {
  std::string name;
  Date books_from;   // 1 April of the previous financial year
  Date today;        // the simulated "today"; the current year's vouchers end here
  std::vector<Group> groups;
  std::vector<Ledger> ledgers;
  std::vector<Voucher> vouchers;  // sorted by date
  std::vector<StockItem> stock_items;
  std::vector<NamedParent> stock_categories;
  std::vector<NamedParent> godowns;
  // Vouchers entered or altered since the books were made (alter_books).
  std::int64_t alterations = 0;
};

// Tally's alteration counters of a company: every master and voucher gets
// the next alter ID when it is created or altered; these are the last ones
// given to a master and to a voucher. They only ever grow.
struct AlterIds {
  std::int64_t masters = 0;
  std::int64_t vouchers = 0;
};
AlterIds alter_ids(const Company& c);

// Enters one more voucher, as an accountant would: a journal dated `today`
// booking Rs 1,234.56 of the first indirect expense against the first cash
// ledger (the first two ledgers when the books have neither). Moves the
// voucher alter ID on. Throws std::runtime_error for books with fewer than
// two ledgers.
void alter_books(Company& c);

// First day of the current financial year (the one containing `today`).
Date current_fy_start(const Company& c);
// Last day of the current financial year.
Date current_fy_end(const Company& c);

// A reporting period, both ends included.
struct Period {
  Date from;
  Date to;
};

// Opening (start of `from`) and closing (end of `to`) balance.
struct Balance {
  Paise opening = 0;
  Paise closing = 0;
};

// Tally's six profit-and-loss primary groups.
bool is_profit_and_loss_group(const std::string& primary_group);

// Balances of every ledger, group and stock item for one period, computed in
// one pass over the vouchers. Indexes follow the company's vectors.
struct BalanceSheet {
  std::vector<Balance> ledgers;
  std::vector<Balance> groups;
  std::vector<std::int64_t> stock_opening_qty_milli;
  std::vector<std::int64_t> stock_closing_qty_milli;
};
BalanceSheet compute_balances(const Company& c, const Period& period);

// Index of the primary (top-level) group of a group, or -1 for an unknown name.
int primary_group_of(const Company& c, const std::string& group);
int find_group(const Company& c, const std::string& name);
int find_ledger(const Company& c, const std::string& name);

// The ledger lines of one voucher in the order Tally's answer lists them
// (ledger entries first, then the accounting allocations of the inventory
// lines), including lines of amount 0.
struct FlatLine {
  int ledger;
  Paise amount;
};
std::vector<FlatLine> voucher_lines(const Voucher& v);

// Index range [first, last) of the vouchers dated within `period`.
std::pair<std::size_t, std::size_t> vouchers_in(const Company& c, const Period& period);

// Books files: {"companies": [...]} as documented in tools/tally-sim/README.md.
// Throws std::runtime_error with a clear message on a malformed file.
std::vector<Company> load_books_file(const std::string& path);
std::vector<Company> books_from_json(const nlohmann::json& doc);
nlohmann::json books_to_json(const std::vector<Company>& companies);

// The standard groups of a new Tally company, primary groups first.
std::vector<Group> standard_groups();

// Money and quantity text as Tally writes it: "-1,23,456.50" (Indian grouping).
std::string format_amount(Paise amount);
// "10 Nos" or "2.500 Kgs".
std::string format_qty(std::int64_t qty_milli, const StockItem& item);

}  // namespace tarvelo::sim
