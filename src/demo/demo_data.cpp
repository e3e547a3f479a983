/*
 * Builds a sample company with groups, ledgers, a year of generated vouchers and stock items, all
 * inside one IMMEDIATE transaction. It also adds or removes a demo user linked to that company.
 * Vouchers come from _generate_voucher_entries, which draws from SampleRandom seeded with
 * DEMO_RANDOM_SEED, so the same company id and financial year give the same lines on any platform.
 * seed_demo_data and create_demo_user return the id of an existing row instead of writing again.
 * cleanup_demo_data deletes the company's rows, the demo user and the demo sessions.
 */
#include "demo/demo_data.hpp"

#include <bit>
#include <cmath>
#include <random>
#include <span>

#include <fmt/format.h>

#include "auth/auth.hpp"
#include "common/local_time.hpp"
#include "config/config.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"

namespace tarvelo::demo {
namespace {

using json = store::json;

// A seed group, whose closing value is the balance stored for it. Debit balances (assets,
// expenses) are negative and credit balances (liabilities, capital, incomes) positive, the sign
// rule that all these tables and the generated vouchers follow.
struct GroupSeed {
  const char* name;
  const char* parent;  // nullptr for a primary group
  double closing;
};

// A seed ledger. insert_ledgers writes group into both the parent and primary_group columns.
// opening is 0 for the income and expense ledgers.
struct LedgerSeed {
  const char* name;
  const char* group;  // both parent and primary group
  double closing;
  double opening;
};

// A seed stock item: opening and closing quantities with their values, a GST rate given as a whole
// number such as 18, and an HSN code.
struct StockItemSeed {
  const char* name;
  const char* parent;
  const char* base_units;
  double opening_qty, opening_value, closing_qty, closing_value, gst_rate;
  const char* hsn_code;
};

// A non-null parent is the name of another row in this table. Rows are inserted in this order, and
// the closing values follow the sign rule given for GroupSeed.
constexpr GroupSeed kGroups[] = {
    {"Capital Account", nullptr, 850000},
    {"Reserves & Surplus", "Capital Account", 1250000},
    {"Current Liabilities", nullptr, 0},
    {"Sundry Creditors", "Current Liabilities", 1870000},
    {"Duties & Taxes", "Current Liabilities", 145000},
    {"Provisions", "Current Liabilities", 95000},
    {"Current Assets", nullptr, 0},
    {"Sundry Debtors", "Current Assets", -2340000},
    {"Cash-in-Hand", "Current Assets", -85000},
    {"Bank Accounts", "Current Assets", -620000},
    {"Deposits (Asset)", "Current Assets", -200000},
    {"Loans & Advances (Asset)", "Current Assets", -310000},
    {"Stock-in-Hand", "Current Assets", -1450000},
    {"Fixed Assets", nullptr, -3200000},
    {"Investments", nullptr, -450000},
    {"Secured Loans", nullptr, 1800000},
    {"Unsecured Loans", nullptr, 500000},
    {"Branch / Divisions", nullptr, 0},
    {"Suspense A/c", nullptr, 0},
    {"Sales Accounts", nullptr, 18500000},
    {"Direct Incomes", nullptr, 320000},
    {"Purchase Accounts", nullptr, -12800000},
    {"Direct Expenses", nullptr, -850000},
    {"Indirect Expenses", nullptr, -3200000},
    {"Indirect Incomes", nullptr, 175000},
};

// Order matters: the voucher generator picks ledgers by position within
// their group.
constexpr LedgerSeed kLedgers[] = {
    {"Domestic Sales", "Sales Accounts", 15200000, 0},
    {"Export Sales", "Sales Accounts", 2100000, 0},
    {"Job Work Income", "Direct Incomes", 320000, 0},
    {"Service Charges", "Sales Accounts", 1200000, 0},
    {"Raw Material Purchase", "Purchase Accounts", -8500000, 0},
    {"Packing Material Purchase", "Purchase Accounts", -2100000, 0},
    {"Trading Goods Purchase", "Purchase Accounts", -2200000, 0},
    {"Freight Inward", "Direct Expenses", -280000, 0},
    {"Factory Wages", "Direct Expenses", -350000, 0},
    {"Power & Fuel", "Direct Expenses", -220000, 0},
    {"Salary & Wages", "Indirect Expenses", -1100000, 0},
    {"Rent", "Indirect Expenses", -420000, 0},
    {"Office Expenses", "Indirect Expenses", -180000, 0},
    {"Telephone & Internet", "Indirect Expenses", -85000, 0},
    {"Travelling Expenses", "Indirect Expenses", -210000, 0},
    {"Professional Fees", "Indirect Expenses", -150000, 0},
    {"Insurance", "Indirect Expenses", -95000, 0},
    {"Depreciation", "Indirect Expenses", -380000, 0},
    {"Bank Charges", "Indirect Expenses", -45000, 0},
    {"Printing & Stationery", "Indirect Expenses", -62000, 0},
    {"Repairs & Maintenance", "Indirect Expenses", -175000, 0},
    {"Advertisement", "Indirect Expenses", -120000, 0},
    {"Audit Fees", "Indirect Expenses", -75000, 0},
    {"Miscellaneous Expenses", "Indirect Expenses", -103000, 0},
    {"Interest Received", "Indirect Incomes", 95000, 0},
    {"Discount Received", "Indirect Incomes", 55000, 0},
    {"Rent Received", "Indirect Incomes", 25000, 0},
    {"Mehta Enterprises", "Sundry Debtors", -520000, -380000},
    {"Patel & Sons", "Sundry Debtors", -410000, -290000},
    {"Arora Industries", "Sundry Debtors", -380000, -310000},
    {"Verma Traders", "Sundry Debtors", -290000, -180000},
    {"Bhagat Textiles", "Sundry Debtors", -270000, -220000},
    {"Kapoor Distributors", "Sundry Debtors", -180000, -150000},
    {"Saxena Brothers", "Sundry Debtors", -155000, -120000},
    {"Jain Hardware", "Sundry Debtors", -135000, -95000},
    {"ABC Suppliers Pvt Ltd", "Sundry Creditors", 480000, 350000},
    {"National Steel Corp", "Sundry Creditors", 390000, 280000},
    {"Bharat Chemicals", "Sundry Creditors", 310000, 250000},
    {"Delhi Packaging House", "Sundry Creditors", 250000, 180000},
    {"Dorvan Raw Materials", "Sundry Creditors", 210000, 160000},
    {"Singh Transport", "Sundry Creditors", 130000, 90000},
    {"Premier Plastics", "Sundry Creditors", 100000, 75000},
    {"Cash", "Cash-in-Hand", -85000, -62000},
    {"HDFC Bank - Current A/c", "Bank Accounts", -420000, -310000},
    {"SBI - Savings A/c", "Bank Accounts", -150000, -180000},
    {"ICICI Bank - OD A/c", "Bank Accounts", -50000, 120000},
    {"CGST Payable", "Duties & Taxes", 42000, 0},
    {"SGST Payable", "Duties & Taxes", 42000, 0},
    {"IGST Payable", "Duties & Taxes", 38000, 0},
    {"TDS Payable", "Duties & Taxes", 23000, 0},
    {"Plant & Machinery", "Fixed Assets", -1800000, -1600000},
    {"Furniture & Fixtures", "Fixed Assets", -450000, -380000},
    {"Computer & IT Equipment", "Fixed Assets", -320000, -250000},
    {"Vehicles", "Fixed Assets", -630000, -550000},
    {"HDFC Term Loan", "Secured Loans", 1200000, 1500000},
    {"SBI Vehicle Loan", "Secured Loans", 600000, 750000},
    {"Director's Loan", "Unsecured Loans", 500000, 500000},
    {"Ruvedo Rividu - Capital", "Capital Account", 850000, 850000},
    {"General Reserve", "Reserves & Surplus", 750000, 600000},
    {"Profit & Loss A/c", "Reserves & Surplus", 500000, 350000},
    {"Provision for Income Tax", "Provisions", 95000, 72000},
    {"Security Deposit - Office", "Deposits (Asset)", -120000, -120000},
    {"Electricity Deposit", "Deposits (Asset)", -80000, -80000},
    {"Advance to Suppliers", "Loans & Advances (Asset)", -180000, -140000},
    {"Staff Advance", "Loans & Advances (Asset)", -75000, -50000},
    {"TDS Receivable", "Loans & Advances (Asset)", -55000, -40000},
    {"Mutual Fund - SBI Bluechip", "Investments", -300000, -250000},
    {"FD - HDFC Bank", "Investments", -150000, -150000},
};

// parent names a stock group, not one of kGroups. These rows are stored under DEMO_COMPANY_NAME
// rather than a company id.
constexpr StockItemSeed kStockItems[] = {
    {"MS Round Bar 12mm", "Steel Products", "Pcs", 250, 180000, 320, 230400, 18, "7214"},
    {"MS Flat Bar 25x6", "Steel Products", "Kg", 500, 95000, 420, 79800, 18, "7214"},
    {"GI Pipe 1 inch", "Pipes & Fittings", "Pcs", 120, 72000, 180, 108000, 18, "7306"},
    {"PVC Pipe 4 inch", "Pipes & Fittings", "Mtr", 200, 42000, 280, 58800, 18, "3917"},
    {"Cement - UltraTech 50kg", "Building Material", "Bags", 100, 38000, 150, 57000, 28, "2523"},
    {"TMT Bar 10mm - Tata", "Steel Products", "Kg", 1000, 65000, 1200, 78000, 18, "7214"},
    {"Electrical Cable 2.5sqmm", "Electricals", "Mtr", 500, 25000, 350, 17500, 18, "8544"},
    {"Paint - Asian Primer 20L", "Paints & Hardware", "Pcs", 30, 27000, 45, 40500, 28, "3208"},
    {"Nut Bolt Set M10", "Hardware", "Set", 200, 16000, 250, 20000, 18, "7318"},
    {"Welding Rod 3.15mm", "Consumables", "Kg", 80, 12000, 60, 9000, 18, "8311"},
    {"Plywood 18mm BWR", "Wood Products", "Sqft", 150, 52500, 100, 35000, 18, "4412"},
    {"SS Sheet 304 1mm", "Steel Products", "Kg", 200, 56000, 180, 50400, 18, "7219"},
};

// Previous-year figure: the closing balance scaled and rounded to a whole
// number (0 stays 0).
double prev_year_balance(double closing) { return closing == 0 ? 0.0 : std::round(closing * PREV_YEAR_FACTOR); }

// Rounds to two decimals. Example: 12.3456 becomes 1234.56, rounds to 1235, and gives 12.35.
double round2(double value) { return std::round(value * 100.0) / 100.0; }

// The sample books' pseudo-random source: the standard 32-bit Mersenne
// Twister seeded with one integer, with draws mapped the same way on every
// platform (std's distributions are not portable, so they are not used).
class SampleRandom {
 public:
  // The output sequence of std::mt19937 for a given seed is fixed by the C++ standard, so one seed
  // gives the same draws everywhere.
  explicit SampleRandom(uint32_t seed) : engine_(seed) {}

  // Uniform whole number in [lo, hi], both ends included; unbiased (rejection
  // over the fewest bits that cover the range).
  int integer(int lo, int hi) {
    // Example: integer(1, 28) has span 28 and bit_width 5. The top 5 bits give 0 to 31, values 28
    // to 31 are drawn again, and the result is 1 plus the accepted value.
    auto span = static_cast<uint32_t>(hi - lo) + 1;
    int bits = std::bit_width(span);
    uint32_t r;
    do {
      // bits is at least 1 because span is at least 1, so the shift is at most 31.
      r = static_cast<uint32_t>(engine_()) >> (32 - bits);
    } while (r >= span);
    return lo + static_cast<int>(r);
  }

  // Uniform real number in [lo, hi) with 53 random bits.
  double real(double lo, double hi) {
    // Each call uses two engine outputs. a keeps 27 bits and b keeps 26, so a times 2^26 plus b is
    // a whole number below 2^53; dividing by 2^53 gives a value in [0, 1), and two zero draws give
    // exactly lo.
    uint32_t a = static_cast<uint32_t>(engine_()) >> 5;
    uint32_t b = static_cast<uint32_t>(engine_()) >> 6;
    double unit = (a * 67108864.0 + b) / 9007199254740992.0;
    return lo + (hi - lo) * unit;
  }

  template <typename T>
  const T& pick(std::span<const T> items) {
    // items must not be empty, since a size of 0 would ask integer for the range 0 to -1.
    return items[static_cast<size_t>(integer(0, static_cast<int>(items.size()) - 1))];
  }

 private:
  std::mt19937 engine_;
};

// The pointers point into the static kLedgers, so they stay valid for the life of the program.
// They come out in kLedgers order, which is the order pick's positions refer to.
std::vector<const LedgerSeed*> ledgers_of(std::string_view group) {
  std::vector<const LedgerSeed*> out;
  for (const auto& ledger : kLedgers) {
    if (group == ledger.group) out.push_back(&ledger);
  }
  return out;
}

// October to December 1.25, January to March 0.9, July to September 1.05, and April to June 1.0.
// Only the sales and purchase counts are scaled by this factor.
double season_factor(int month) {
  if (month >= 10 && month <= 12) return 1.25;
  if (month >= 1 && month <= 3) return 0.9;
  if (month >= 7 && month <= 9) return 1.05;
  return 1.0;
}

// Days a sample voucher may fall on: February always has 28.
int sample_days_in_month(int month) {
  // Capping February at 28 keeps every drawn date real in any year, without a leap-year check.
  if (month == 2) return 28;
  if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
  return 31;
}

// Whole part of a count scaled by the season (the small epsilon keeps 20 x 0.9
// at 18 whatever the binary form of the factor).
int scaled_count(int drawn, double factor) { return static_cast<int>(std::floor(drawn * factor + 1e-9)); }

// Writes the voucher lines of one year while keeping the shared counter.
class VoucherWriter {
 public:
  // out_ is a reference, so the vector passed in must outlive the writer.
  VoucherWriter(int64_t company_id, std::vector<VoucherLine>& out) : company_id_(company_id), out_(out) {}

  // Two lines sharing date, type and a fresh number: `first` gets `amount`,
  // `second` gets its negation.
  void voucher(const std::string& date, const char* first, double amount, const char* second, const char* type,
               const char* prefix) {
    // One counter runs across all types and months, so numbers never repeat within a year.
    // Example: after SL/0001 to SL/0020, the first purchase is PR/0021. Past 9999, the number
    // simply grows wider.
    std::string number = fmt::format("{}/{:04d}", prefix, counter_++);
    // The two amounts sum to zero, so each voucher balances.
    out_.push_back({company_id_, date, first, amount, type, number});
    out_.push_back({company_id_, date, second, -amount, type, number});
  }

 private:
  int64_t company_id_;
  std::vector<VoucherLine>& out_;
  int counter_ = 1;
};

}  // namespace

// The output depends only on company_id, first_year and the fixed seed. The order of the draws
// below is part of that output: adding, removing or moving any draw changes every voucher after
// it.
std::vector<VoucherLine> _generate_voucher_entries(int64_t company_id, int first_year) {
  using Ledgers = std::span<const LedgerSeed* const>;
  const auto sales = ledgers_of("Sales Accounts");
  const auto purchases = ledgers_of("Purchase Accounts");
  const auto indirect_expenses = ledgers_of("Indirect Expenses");
  const auto direct_expenses = ledgers_of("Direct Expenses");
  const auto indirect_incomes = ledgers_of("Indirect Incomes");
  const auto debtors = ledgers_of("Sundry Debtors");
  const auto creditors = ledgers_of("Sundry Creditors");
  const auto banks = ledgers_of("Bank Accounts");

  SampleRandom rng(DEMO_RANDOM_SEED);
  std::vector<VoucherLine> lines;
  VoucherWriter writer(company_id, lines);

  // offset 0 is April (3 % 12 + 1 = 4), offset 8 is December, offset 9 is January (12 % 12 + 1),
  // and offset 11 is March.
  for (int offset = 0; offset < 12; ++offset) {
    const int month = (3 + offset) % 12 + 1;
    // January to March belong to the calendar year after the financial year's start.
    const int year = month >= 4 ? first_year : first_year + 1;
    const double factor = season_factor(month);
    const int days = sample_days_in_month(month);
    // Days are uniform in 1 to days, so the dates within a month are unsorted.
    auto draw_date = [&] { return fmt::format("{:04d}-{:02d}-{:02d}", year, month, rng.integer(1, days)); };
    auto draw = [&](const std::vector<const LedgerSeed*>& from) { return rng.pick(Ledgers(from)); };
    // Example: Domestic Sales gives 15200000 / 12, about 1266666.67 a month.
    auto monthly = [](const LedgerSeed* ledger) { return std::abs(ledger->closing) / 12.0; };

    // Each voucher draws, in order: the day, the ledger (or party), the
    // amount, then the second ledger.
    const int sale_count = scaled_count(rng.integer(15, 25), factor);
    for (int i = 0; i < sale_count; ++i) {
      std::string date = draw_date();
      const LedgerSeed* ledger = draw(sales);
      // Example: with 20 drawn in October, factor 1.25 gives 25 sales, so each Domestic Sales
      // voucher is about 50666.67 times a factor between 0.5 and 1.8.
      double amount = round2(monthly(ledger) / sale_count * rng.real(0.5, 1.8));
      const LedgerSeed* debtor = draw(debtors);
      // The sales ledger gets +amount (credit) and the debtor -amount (debit).
      writer.voucher(date, ledger->name, amount, debtor->name, "Sales", "SL");
    }

    const int purchase_count = scaled_count(rng.integer(10, 18), factor);
    for (int i = 0; i < purchase_count; ++i) {
      std::string date = draw_date();
      const LedgerSeed* ledger = draw(purchases);
      double amount = round2(monthly(ledger) / purchase_count * rng.real(0.5, 1.6));
      const LedgerSeed* creditor = draw(creditors);
      // The purchase ledger gets -amount (debit) and the creditor +amount (credit).
      writer.voucher(date, ledger->name, -amount, creditor->name, "Purchase", "PR");
    }

    // n is drawn once, in the loop's init statement, before the first voucher's date is drawn.
    for (int i = 0, n = rng.integer(5, 8); i < n; ++i) {
      std::string date = draw_date();
      const LedgerSeed* ledger = draw(indirect_expenses);
      double amount = round2(monthly(ledger) * rng.real(0.6, 1.4));
      const LedgerSeed* bank = draw(banks);
      // The expense is debited and the bank credited.
      writer.voucher(date, ledger->name, -amount, bank->name, "Payment", "PM");
    }

    for (int i = 0, n = rng.integer(3, 5); i < n; ++i) {
      std::string date = draw_date();
      const LedgerSeed* ledger = draw(direct_expenses);
      double amount = round2(monthly(ledger) * rng.real(0.7, 1.3));
      const LedgerSeed* bank = draw(banks);
      writer.voucher(date, ledger->name, -amount, bank->name, "Payment", "PM");
    }

    for (int i = 0, n = rng.integer(5, 10); i < n; ++i) {
      std::string date = draw_date();
      const LedgerSeed* debtor = draw(debtors);
      // Receipts from parties use a fixed range instead of the seed balances. The debtor gets
      // +amount (credit) and the bank -amount (debit).
      double amount = round2(rng.real(15000, 120000));
      const LedgerSeed* bank = draw(banks);
      writer.voucher(date, debtor->name, amount, bank->name, "Receipt", "RC");
    }

    for (int i = 0, n = rng.integer(2, 4); i < n; ++i) {
      std::string date = draw_date();
      const LedgerSeed* creditor = draw(creditors);
      double amount = round2(rng.real(20000, 150000));
      const LedgerSeed* bank = draw(banks);
      // Paying a creditor debits the creditor (-amount) and credits the bank.
      writer.voucher(date, creditor->name, -amount, bank->name, "Payment", "PM");
    }

    for (int i = 0, n = rng.integer(1, 2); i < n; ++i) {
      std::string date = draw_date();
      const LedgerSeed* income = draw(indirect_incomes);
      double amount = round2(rng.real(2000, 15000));
      const LedgerSeed* bank = draw(banks);
      // Income received credits the income ledger and debits the bank.
      writer.voucher(date, income->name, amount, bank->name, "Receipt", "RC");
    }
  }
  // Lines come out month by month and, within a month, by voucher type, not by date.
  return lines;
}

namespace {

// One prepared statement serves every row: reset() lets it run again, and each row rebinds all six
// parameters. bind(3) with no value binds NULL for a primary group.
void insert_groups(SQLite::Database& db, int64_t company_id, const std::string& now) {
  SQLite::Statement insert(db,
                           "INSERT INTO groups_tally (company_id, name, parent, closing_balance, prev_year_balance, "
                           "synced_at) VALUES (?, ?, ?, ?, ?, ?)");
  for (const auto& group : kGroups) {
    insert.bind(1, company_id);
    insert.bind(2, group.name);
    if (group.parent) {
      insert.bind(3, group.parent);
    } else {
      insert.bind(3);
    }
    insert.bind(4, group.closing);
    insert.bind(5, prev_year_balance(group.closing));
    insert.bind(6, now);
    insert.exec();
    insert.reset();
  }
}

// The quarter balances are written as literal zeros. The previous-year figure is derived from the
// closing balance, as it is for groups.
void insert_ledgers(SQLite::Database& db, int64_t company_id, const std::string& now) {
  SQLite::Statement insert(db,
                           "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                           "prev_year_balance, this_quarter_balance, prev_quarter_balance, opening_balance, synced_at) "
                           "VALUES (?, ?, ?, ?, ?, ?, 0, 0, ?, ?)");
  for (const auto& ledger : kLedgers) {
    // The variadic bind fills the placeholders in order from index 1, so the argument order must
    // match the column list.
    SQLite::bind(insert, company_id, ledger.name, ledger.group, ledger.group, ledger.closing,
                 prev_year_balance(ledger.closing), ledger.opening, now);
    insert.exec();
    insert.reset();
  }
}

// Inserts the lines of one company with its monthly totals.
void insert_vouchers(SQLite::Database& db, int64_t company_id, const std::vector<VoucherLine>& lines) {
  SQLite::Statement insert(db,
                           "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                           "voucher_number) VALUES (?, ?, ?, ?, ?, ?)");
  // Monthly totals are gathered while the lines are inserted and written once, after the last
  // line, by replace().
  store::LedgerMonthTotals totals;
  for (const auto& line : lines) {
    SQLite::bind(insert, company_id, line.date, line.ledger_name, line.amount, line.voucher_type,
                 line.voucher_number);
    insert.exec();
    insert.reset();
    totals.add(line.ledger_name, line.date, line.amount);
  }
  totals.replace(db, company_id);
}

// INSERT OR IGNORE skips a row the table refuses under its constraints instead of failing the
// whole transaction.
void insert_stock_items(SQLite::Database& db, const std::string& now) {
  SQLite::Statement insert(db,
                           "INSERT OR IGNORE INTO stock_items (company_name, name, parent, category, base_units, "
                           "opening_qty, opening_value, closing_qty, closing_value, gst_rate, hsn_code, last_synced) "
                           "VALUES (?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?, ?)");
  for (const auto& item : kStockItems) {
    SQLite::bind(insert, DEMO_COMPANY_NAME, item.name, item.parent, item.base_units, item.opening_qty,
                 item.opening_value, item.closing_qty, item.closing_value, item.gst_rate, item.hsn_code, now);
    insert.exec();
    insert.reset();
  }
}

}  // namespace

// Everything here runs in one transaction. If any statement throws before commit, the
// Transaction's destructor rolls back, so no partial sample company is left behind.
int64_t seed_demo_data() {
  auto db = store::get_db();
  // IMMEDIATE takes the write lock before the existence check, so two visits
  // arriving together cannot both seed.
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  json existing = store::query_one(db, "SELECT id FROM companies WHERE name = ?", DEMO_COMPANY_NAME);
  // On this early return nothing has been written, and the uncommitted transaction is rolled back.
  if (!existing.is_null()) return existing["id"].get<int64_t>();

  const std::string now = local_iso_now();
  // The vouchers cover the financial year containing today, from April to March, including months
  // that are still ahead.
  const int first_year = today().financial_year_start();
  store::execute(db, "INSERT INTO companies (name, tally_port, last_synced_at, is_active) VALUES (?, 0, ?, 1)",
                 DEMO_COMPANY_NAME, now);
  // This is read right after the insert on the same connection, inside the transaction, so it is
  // the new company's id.
  const int64_t company_id = db.getLastInsertRowid();
  insert_groups(db, company_id, now);
  insert_ledgers(db, company_id, now);
  insert_vouchers(db, company_id, _generate_voucher_entries(company_id, first_year));
  insert_stock_items(db, now);
  // The sync log records the seed counts as if a sync had run, with a fixed duration and a success
  // status.
  store::execute(db,
                 "INSERT INTO sync_log (company_id, synced_at, ledger_count, group_count, duration_seconds, status) "
                 "VALUES (?, ?, ?, ?, 2.3, 'success')",
                 company_id, now, static_cast<int>(std::size(kLedgers)), static_cast<int>(std::size(kGroups)));
  transaction.commit();
  return company_id;
}

// An existing demo user is reused with its stored hash; DEMO_PASSWORD is hashed only when the user
// is first created.
int64_t create_demo_user(int64_t company_id) {
  auto db = store::get_db();
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  json existing = store::query_one(db, "SELECT id FROM users WHERE username = ?", DEMO_USERNAME);
  int64_t user_id;
  if (!existing.is_null()) {
    user_id = existing["id"].get<int64_t>();
  } else {
    store::execute(db,
                   "INSERT INTO users (username, password_hash, display_name, role, is_active, created_at) "
                   "VALUES (?, ?, 'Demo User', 'client', 1, ?)",
                   DEMO_USERNAME, auth::hash_password(config().DEMO_PASSWORD), local_iso_now());
    user_id = db.getLastInsertRowid();
  }
  // INSERT OR IGNORE lets a repeated call leave an existing link as it is.
  store::execute(db, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?, ?)", user_id, company_id);
  transaction.commit();
  return user_id;
}

// Every step runs in one transaction, and each step does nothing when its row is already gone, so
// the call can be repeated.
void cleanup_demo_data() {
  auto db = store::get_db();
  SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
  json company = store::query_one(db, "SELECT id FROM companies WHERE name = ?", DEMO_COMPANY_NAME);
  if (!company.is_null()) {
    const int64_t id = company["id"].get<int64_t>();
    // The company's child rows go before the companies row. Deleting user_companies by company_id
    // also removes other users' links to the demo company.
    for (const char* table : {"voucher_ledger_entries", "ledgers", "groups_tally", "sync_log", "user_companies"}) {
      store::execute(db, fmt::format("DELETE FROM {} WHERE company_id = ?", table), id);
    }
    store::delete_ledger_month_totals(db, id);
    // Stock items are keyed by company name, so they are removed by name.
    store::execute(db, "DELETE FROM stock_items WHERE company_name = ?", DEMO_COMPANY_NAME);
    store::execute(db, "DELETE FROM companies WHERE id = ?", id);
  }
  // The demo user's remaining assignments and sessions would point at a
  // deleted user, so they go with it.
  json user = store::query_one(db, "SELECT id FROM users WHERE username = ?", DEMO_USERNAME);
  if (!user.is_null()) {
    const int64_t user_id = user["id"].get<int64_t>();
    store::execute(db, "DELETE FROM user_companies WHERE user_id = ?", user_id);
    store::execute(db, "DELETE FROM sessions WHERE user_id = ?", user_id);
    store::execute(db, "DELETE FROM users WHERE id = ?", user_id);
  }
  // This runs even when neither the company nor the user exists. It compares the first five
  // characters of each token, so it matches only if DEMO_SESSION_PREFIX is exactly five characters
  // long.
  store::execute(db, "DELETE FROM sessions WHERE substr(token, 1, 5) = ?", DEMO_SESSION_PREFIX);
  transaction.commit();
}

}  // namespace tarvelo::demo
