// Money at risk, party directory and inventory timings on a large company.
//
// Builds one company with 1,000,000 voucher lines over two financial years
// (FY 2024-25 and 2025-26; the clock stands at 15 January 2026), 5,000
// parties (ledgers with their masters under debtor and creditor groups, one
// in ten never used in a voucher, a few spelt twice) beside 650 other
// ledgers, and a stock book of 2,000 items and 20,000 movements. Then times,
// as medians of BENCH_RUNS runs, each computation next to the bare query it
// cannot do without, timed in the same run:
//   - the risk computation behind /risk-report against the bare sum of the
//     year-to-date lines (aim: 3x or less), and the warm dashboard banner
//     (get_risk_summary with a fresh cached row): its time and what it reads;
//   - the party directory page's and API's data (masters with their last
//     transaction, balances, duplicates) against the bare grouped MAX(date)
//     per ledger (aim: 1.5x or less);
//   - the /inventory tabs' and the item directory's data against the bare
//     load of the movements and items (aim: 3x or less), and one item page's
//     read with what it reads;
//   - the same pages over HTTP from an in-process server, with their bytes.
// "What it reads" counts, on the connections opened during one call, the
// statements run, the rows they returned and the steps of full-table scans.
//
// Environment: BENCH_DB=path reuses (or creates and keeps) a generated store;
// BENCH_RUNS=n changes the number of timed runs (default 7); BENCH_SCALE=f
// (0 < f <= 1) shrinks every size of a NEW store by f, for slow builds.
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "bench_books.hpp"
#include <httplib.h>

#include "auth/auth.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "export/csv.hpp"
#include "inventory/analytics.hpp"
#include "inventory/routes.hpp"
#include "inventory/stock_reads.hpp"
#include "parties/directory.hpp"
#include "parties/routes.hpp"
#include "risk/cache.hpp"
#include "risk/engine.hpp"
#include "risk/routes.hpp"
#include "store/accessors.hpp"
#include "store/db.hpp"
#include "store/inventory.hpp"
#include "store/ledger_month_totals.hpp"
#include "web/http.hpp"
#include "web/render.hpp"
#include "web/router.hpp"

namespace tarvelo::bench {
namespace {

using json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Sizes

double scale() {
  // Any text that does not parse gives 0, as does any value outside (0, 1]. Both fall back to full
  // size, so a bad BENCH_SCALE never shrinks or grows the store.
  const char* text = std::getenv("BENCH_SCALE");
  const double f = text ? std::atof(text) : 1.0;
  return f > 0 && f <= 1 ? f : 1.0;
}

// Rounds to the nearest whole count but never below one. At scale 0.1, 2,600 debtors become 260,
// and a group of 2 becomes llround(0.2) = 0, which is raised to 1. Every group therefore keeps at
// least one ledger.
int64_t scaled(int64_t full) { return std::max<int64_t>(1, std::llround(full * scale())); }

constexpr const char* kCompany = "Aadinath Steel Traders Pvt Ltd";
// Written as the sync time on every generated row, so two stores built from the same seeds hold
// the same data.
constexpr const char* kSyncedAt = "2026-01-14T22:00:00";

// ---------------------------------------------------------------------------
// Generated books

// Ledgers per group: 5,000 parties under the four debtor and creditor
// groups, 650 others.
struct LedgerShare {
  // Must match a group named in kKinds, because share_index looks kinds up by this text.
  const char* group;
  // Count at full scale, before scaled() shrinks it.
  int count;
  // Party ledgers get generated firm names, a city and a master record; the others get plain
  // numbered names.
  bool party;
};
// The array order matters: Book::by_group is indexed in parallel with it, and the running party
// counter in make_ledgers walks the party groups in this order, which fixes each party's name and
// dormancy.
const LedgerShare kLedgerShares[] = {
    {"Sales Accounts", 40, false},     {"Direct Incomes", 10, false},    {"Indirect Incomes", 20, false},
    {"Purchase Accounts", 80, false},  {"Direct Expenses", 40, false},   {"Indirect Expenses", 260, false},
    {"Sundry Debtors", 2600, true},    {"Debtors - Export", 500, true},  {"Sundry Creditors", 1600, true},
    {"Creditors - Imports", 300, true}, {"Bank Accounts", 13, false},    {"Bank OD A/c", 2, false},
    {"Cash-in-Hand", 5, false},        {"Duties & Taxes", 40, false},    {"Fixed Assets", 60, false},
    {"Loans & Advances (Asset)", 30, false}, {"Secured Loans", 10, false}, {"Unsecured Loans", 10, false},
    {"Capital Account", 5, false},     {"Reserves & Surplus", 5, false}, {"Provisions", 10, false},
    {"Investments", 10, false},
};

// Names a real book would hold, so the risk checks' name tests have work.
const char* const kExpenseHeads[] = {"Office Rent",        "Professional Fees", "Freight Inward", "Labour Charges",
                                     "Courier Charges",    "Printing & Stationery", "Telephone",  "Staff Welfare",
                                     "Repairs & Maintenance", "Travelling",     "Audit Fees",     "Electricity"};
// Cycled by position and numbered, so repeats of a head still give unique ledger names.
const char* const kTaxHeads[] = {"Output CGST", "Output SGST", "Output IGST", "GST Payable", "TDS Payable",
                                 "Professional Tax Payable", "PF Contribution Payable", "ESIC Payable"};

const char* const kSurnames[] = {"Mehta",  "Shah",  "Patel",  "Agarwal", "Gupta",   "Jain",  "Reddy",
                                 "Iyer",   "Kapoor", "Malhotra", "Desai", "Joshi",  "Kulkarni", "Nair",
                                 "Menon",  "Bansal", "Goyal",  "Singhania", "Chopra", "Bhatia"};
const char* const kTrades[] = {"Traders",  "Steel",      "Textiles", "Enterprises", "Agencies",
                               "Logistics", "Chemicals", "Polymers", "Industries",  "Exports",
                               "Hardware", "Electricals", "Packaging", "Foods",     "Motors"};
// The code field becomes the first two characters of each generated GSTIN-shaped number.
struct City {
  const char* name;
  const char* state;
  const char* code;  // GST state code
};
const City kCities[] = {{"Mumbai", "Maharashtra", "27"}, {"Pune", "Maharashtra", "27"},   {"Nashik", "Maharashtra", "27"},
                        {"Surat", "Gujarat", "24"},      {"Ahmedabad", "Gujarat", "24"}, {"Rajkot", "Gujarat", "24"},
                        {"Indore", "Madhya Pradesh", "23"}, {"Jaipur", "Rajasthan", "08"}, {"Ludhiana", "Punjab", "03"},
                        {"Delhi", "Delhi", "07"},        {"Noida", "Uttar Pradesh", "09"}, {"Kanpur", "Uttar Pradesh", "09"},
                        {"Chennai", "Tamil Nadu", "33"}, {"Coimbatore", "Tamil Nadu", "33"}, {"Bengaluru", "Karnataka", "29"},
                        {"Hyderabad", "Telangana", "36"}, {"Kochi", "Kerala", "32"},    {"Kolkata", "West Bengal", "19"},
                        {"Nagpur", "Maharashtra", "27"}, {"Vadodara", "Gujarat", "24"}};
// The two empty entries leave some names with no suffix. The suffix is chosen by k mod 7.
const char* const kSuffixes[] = {" Pvt Ltd", "", " & Co", " LLP", " Ltd", "", " and Sons"};

// current and previous start at zero and grow as write_line adds each line's amount. write_books
// then turns them into the balances stored for the ledger.
struct Ledger {
  std::string name;
  std::string group;
  bool profit_and_loss = false;
  bool party = false;
  bool dormant = false;  // never in a voucher
  double opening = 0;
  double current = 0;   // sum of this year's lines
  double previous = 0;  // sum of last year's lines
  // Set only for party ledgers, by party_name; it stays null for every other ledger.
  const City* city = nullptr;
};

// A party as the masters need it.
struct Party {
  // Carried into party_masters in ledger order, so its index k there matches the party counter
  // order of make_ledgers.
  std::string name;
  std::string group;
  const City* city;
};

// Both fields hold indices into ledgers. A dormant party is in ledgers but in no by_group list, so
// it gets a ledger row and a master but never a voucher line.
struct Book {
  std::vector<Ledger> ledgers;
  std::vector<size_t> by_group[std::size(kLedgerShares)];  // ledgers vouchers may use
};

// A linear search over the share table. A kind in kKinds naming a group missing from kLedgerShares
// throws logic_error during generation instead of writing lines against a wrong group.
size_t share_index(std::string_view group) {
  for (size_t i = 0; i < std::size(kLedgerShares); ++i) {
    if (group == kLedgerShares[i].group) return i;
  }
  throw std::logic_error("unknown group");
}

// Asset groups get a negative opening, following the store's sign where a debit is negative. Any
// group containing "Debtor", including the export debtors, counts as an asset.
bool is_asset(std::string_view group) {
  return group.find("Debtor") != std::string_view::npos || group == "Bank Accounts" || group == "Cash-in-Hand" ||
         group == "Fixed Assets" || group == "Investments" || group == "Loans & Advances (Asset)";
}

// Party k's name: surname, trade and city in mixed radix (unique), with a
// company-form suffix. Every 100th party is the previous one spelt again the
// way a second ledger for the same firm tends to be (capitals, the suffix
// written out, or a GSTIN after a dash), so the duplicate check finds pairs.
std::string party_name(int64_t k, const City*& city) {
  // Mixed radix: the surname comes from i mod the surname count, the trade from the next digit and
  // the city from the one after. With 20 surnames and 15 trades, i = 345 gives surname 5, trade
  // (345/20) mod 15 = 2 and city 345/300 = 1. Triples stay unique while i stays below the product
  // of the three array sizes.
  auto base = [](int64_t i) {
    return std::tuple{kSurnames[i % std::size(kSurnames)],
                      kTrades[(i / std::size(kSurnames)) % std::size(kTrades)],
                      &kCities[(i / (std::size(kSurnames) * std::size(kTrades))) % std::size(kCities)]};
  };
  // Parties 99, 199, 299 and so on reuse party k-1's triple. (k/100) mod 3 picks the spelling: k =
  // 99 gives the capitalised form with the suffix written out, k = 199 the dash-and-number form,
  // and k = 299 the "Co." form.
  if (k % 100 == 99) {
    auto [surname, trade, c] = base(k - 1);
    city = c;
    std::string upper = fmt::format("{} {} {}", surname, trade, c->name);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    switch ((k / 100) % 3) {
      case 0: return upper + " PRIVATE LIMITED";
      case 1: return fmt::format("{} {} {} - {}AAPFM{:04d}K1Z5", surname, trade, c->name, c->code, k % 10000);
      default: return fmt::format("{} {} {} Co.", surname, trade, c->name);
    }
  }
  auto [surname, trade, c] = base(k);
  city = c;
  // The suffix cycles with k mod 7, so neighbouring parties differ in company form as well as in
  // triple.
  return fmt::format("{} {} {}{}", surname, trade, c->name, kSuffixes[k % std::size(kSuffixes)]);
}

// One party counter runs across all four party groups, so names never repeat between them. Every
// party whose counter ends in 7 is dormant, one in ten. Profit and loss ledgers keep an opening of
// zero. Balance-sheet ledgers draw a whole-rupee opening between 10,000 and 500,000, negated for
// asset groups.
Book make_ledgers(std::mt19937_64& rng) {
  Book book;
  std::uniform_real_distribution<double> opening(10000, 500000);
  int64_t party = 0;
  for (size_t i = 0; i < std::size(kLedgerShares); ++i) {
    const auto& share = kLedgerShares[i];
    const int64_t n = scaled(share.count);
    for (int64_t k = 0; k < n; ++k) {
      Ledger ledger;
      ledger.group = share.group;
      ledger.party = share.party;
      if (share.party) {
        ledger.name = party_name(party, ledger.city);
        // Counted over all parties, not within the group, so dormancy spreads evenly across debtor
        // and creditor groups.
        ledger.dormant = party % 10 == 7;
        ++party;
      } else if (ledger.group == "Indirect Expenses") {
        ledger.name = fmt::format("{} {:03d}", kExpenseHeads[k % std::size(kExpenseHeads)], k + 1);
      } else if (ledger.group == "Duties & Taxes") {
        ledger.name = fmt::format("{} {:02d}", kTaxHeads[k % std::size(kTaxHeads)], k + 1);
      } else {
        ledger.name = fmt::format("{} {:04d}", share.group, k + 1);
      }
      ledger.profit_and_loss = is_profit_and_loss(share.group);
      if (!ledger.profit_and_loss) ledger.opening = std::round(opening(rng)) * (is_asset(share.group) ? -1 : 1);
      // Only ledgers that may appear in vouchers are indexed, and by their position in ledgers
      // before the push, so the index is valid once the push below runs.
      if (!ledger.dormant) book.by_group[i].push_back(book.ledgers.size());
      book.ledgers.push_back(std::move(ledger));
    }
  }
  return book;
}

// A skewed pick: a few ledgers of a kind get most of the lines, as in real books.
size_t pick(const std::vector<size_t>& ledgers, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0, 1);
  double u = unit(rng);
  return ledgers[static_cast<size_t>(u * u * ledgers.size())];
}

// The weight is relative to the other kinds and need not sum to 100. Each amount is drawn
// uniformly between low and high.
struct VoucherKind {
  const char* type;
  const char* prefix;
  const char* first;   // group of the line that gets +amount
  const char* second;  // group of the line that gets -amount
  double weight, low, high;
};

// Signs follow the store: a sale credits sales (+) and debits the debtor (-).
const VoucherKind kKinds[] = {
    {"Sales", "SL", "Sales Accounts", "Sundry Debtors", 30, 5000, 400000},
    {"Sales", "SL", "Sales Accounts", "Debtors - Export", 6, 20000, 900000},
    {"Sales", "SL", "Duties & Taxes", "Sundry Debtors", 6, 500, 60000},
    {"Purchase", "PR", "Sundry Creditors", "Purchase Accounts", 18, 5000, 350000},
    {"Purchase", "PR", "Creditors - Imports", "Purchase Accounts", 3, 50000, 900000},
    {"Receipt", "RC", "Sundry Debtors", "Bank Accounts", 14, 5000, 400000},
    {"Receipt", "RC", "Debtors - Export", "Bank Accounts", 3, 20000, 900000},
    {"Payment", "PM", "Bank Accounts", "Sundry Creditors", 9, 5000, 350000},
    {"Payment", "PM", "Bank Accounts", "Indirect Expenses", 5, 500, 80000},
    {"Payment", "PM", "Cash-in-Hand", "Indirect Expenses", 2, 100, 15000},
    {"Payment", "PM", "Bank Accounts", "Direct Expenses", 2, 1000, 120000},
    {"Receipt", "RC", "Indirect Incomes", "Bank Accounts", 1, 500, 50000},
    {"Receipt", "RC", "Direct Incomes", "Bank Accounts", 0.5, 1000, 90000},
    {"Receipt", "CL", "Unsecured Loans", "Cash-in-Hand", 0.1, 5000, 60000},
    {"Journal", "JV", "Duties & Taxes", "Indirect Expenses", 0.5, 100, 30000},
};

// A fake but GSTIN-shaped number for party k of that state.
std::string gstin_of(const City& city, size_t k) {
  return fmt::format("{}AAPF{}{:04d}{}1Z{}", city.code, static_cast<char>('A' + k % 26), k % 10000,
                     static_cast<char>('A' + (k / 26) % 26), k % 10);
}

// The company: its row, voucher lines over both years (two lines per
// voucher), ledgers and groups whose balances agree with those lines, and
// the party masters.
int64_t write_books(SQLite::Database& db, int64_t line_count, uint64_t seed, std::vector<Party>& parties) {
  std::mt19937_64 rng(seed);
  store::execute(db,
                 "INSERT INTO companies (name, tally_port, last_synced_at, is_active) VALUES (?, 9000, ?, 1)",
                 kCompany, kSyncedAt);
  // Read straight after the insert on the same connection, before any other insert can change the
  // last rowid.
  const int64_t company_id = db.getLastInsertRowid();
  Book book = make_ledgers(rng);

  std::vector<double> weights;
  for (const auto& kind : kKinds) weights.push_back(kind.weight);
  std::discrete_distribution<size_t> kind_of(weights.begin(), weights.end());
  // Day numbers run uniformly over both financial years, up to the day before the frozen clock's
  // date.
  std::uniform_int_distribution<long> day_of(Date{2024, 4, 1}.to_days(), Date{2026, 1, 14}.to_days());
  std::uniform_real_distribution<double> unit(0, 1);
  const long current_start = Date{2025, 4, 1}.to_days();

  // Prepared once and rebound for every line. This keeps the million inserts from re-parsing SQL.
  SQLite::Statement line(db,
                         "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                         "voucher_number, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
  // The reset after each exec lets the statement be bound again. Adding the amount to the right
  // year's bucket is what lets the ledger balances below agree with the lines.
  auto write_line = [&](const std::string& date, Ledger& ledger, double amount, const char* type,
                        const std::string& number, bool current) {
    SQLite::bind(line, company_id, date, ledger.name, amount, type, number, kSyncedAt);
    line.exec();
    line.reset();
    (current ? ledger.current : ledger.previous) += amount;
  };
  for (int64_t v = 0; v < line_count / 2; ++v) {
    const VoucherKind& kind = kKinds[kind_of(rng)];
    long day = day_of(rng);
    std::string date = Date::from_days(day).iso();
    // Drawn uniformly in [low, high) and rounded to two decimals. For low 5,000, high 400,000 and
    // a draw of 0.25, the amount is 103,750.00.
    double amount = std::round((kind.low + (kind.high - kind.low) * unit(rng)) * 100) / 100;
    // Each of the two picks consumes a draw from rng. Reordering these calls changes every later
    // voucher for the same seed.
    Ledger& first = book.ledgers[pick(book.by_group[share_index(kind.first)], rng)];
    Ledger& second = book.ledgers[pick(book.by_group[share_index(kind.second)], rng)];
    // The prefix and the one-based voucher index padded to six digits, as in SL/000001. Both lines
    // of a voucher share it.
    std::string number = fmt::format("{}/{:06d}", kind.prefix, v + 1);
    bool current = day >= current_start;
    write_line(date, first, amount, kind.type, number, current);
    write_line(date, second, -amount, kind.type, number, current);
  }
  // Runs only after every line is in, so the month totals cover all of them.
  store::rebuild_ledger_month_totals(db, company_id);

  // Balances as the sync leaves them (see bench_reports).
  SQLite::Statement ledger_row(db,
                               "INSERT INTO ledgers (company_id, name, parent, primary_group, closing_balance, "
                               "prev_year_balance, opening_balance, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  std::map<std::string, std::pair<double, double>> group_totals;  // closing, previous
  for (const auto& ledger : book.ledgers) {
    // A balance-sheet ledger carries last year into this year: opening = initial opening + last
    // year's sum, closing = opening + this year's sum, and the previous-year balance equals this
    // year's opening. With -100,000, -20,000 and +5,000, that gives -120,000, -115,000 and
    // -120,000. Profit and loss ledgers carry nothing over: their closing is this year's sum and
    // their previous balance is last year's sum.
    double opening = ledger.profit_and_loss ? 0 : ledger.opening + ledger.previous;
    double closing = ledger.profit_and_loss ? ledger.current : opening + ledger.current;
    double previous = ledger.profit_and_loss ? ledger.previous : opening;
    SQLite::bind(ledger_row, company_id, ledger.name, ledger.group, ledger.group, closing, previous, opening,
                 kSyncedAt);
    ledger_row.exec();
    ledger_row.reset();
    // Group totals are summed from the same figures written for the ledgers, so group and ledger
    // rows agree.
    group_totals[ledger.group].first += closing;
    group_totals[ledger.group].second += previous;
  }
  // Stock-in-Hand has no ledgers here, so its closing and previous totals are set directly.
  group_totals["Stock-in-Hand"] = {-4500000.0, -3800000.0};
  write_group_rows(db, company_id, group_totals, kSyncedAt);
  store::execute(db,
                 "INSERT INTO sync_log (company_id, synced_at, ledger_count, group_count, duration_seconds, status) "
                 "VALUES (?, ?, ?, ?, 12.5, 'success')",
                 company_id, kSyncedAt, static_cast<int64_t>(book.ledgers.size()),
                 static_cast<int64_t>(std::size(kGroups)));
  // Parties are collected in ledger order, which is the order of the party counter and of
  // party_masters' index k.
  for (const auto& ledger : book.ledgers) {
    if (ledger.party) parties.push_back({ledger.name, ledger.group, ledger.city});
  }
  return company_id;
}

// The party masters as the company sync hands them to the store.
std::vector<json> party_masters(const std::vector<Party>& parties) {
  std::vector<json> masters;
  for (size_t k = 0; k < parties.size(); ++k) {
    const City& city = *parties[k].city;
    json m = json::object();
    m["name"] = parties[k].name;
    m["parent"] = parties[k].group;
    m["primary_group"] =
        parties[k].group.find("Debtor") != std::string::npos ? "Sundry Debtors" : "Sundry Creditors";
    m["address"] = fmt::format("{}, Plot {}, MIDC Industrial Area, {}", 10 + k % 90, k % 400 + 1, city.name);
    m["state_name"] = city.state;
    m["country"] = "India";
    if (k % 5 != 0) m["gstin"] = gstin_of(city, k);
    m["gst_registration_type"] = k % 5 != 0 ? "Regular" : "Unregistered";
    // * and % bind left to right, so the product is taken mod 70,000,000 before the offset is
    // added. This keeps eight digits; k = 2 gives 20000074.
    m["phone"] = fmt::format("+91 98{:08d}", 20000000 + k * 37 % 70000000);
    m["email"] = fmt::format("accounts{}@example.in", k);
    // Cycles through 15, 30, 45 and 60 days as k runs through its residues mod 4.
    m["credit_period"] = fmt::format("{} Days", 15 * (1 + k % 4));
    // Steps from 100,000 to 1,000,000 as k mod 10 runs from 0 to 9.
    m["credit_limit"] = 100000.0 * (1 + k % 10);
    masters.push_back(std::move(m));
  }
  return masters;
}

const char* const kProducts[] = {"MS Plate",    "MS Pipe 25/32", "GI Sheet",   "TMT Bar",     "SS Coil",
                                 "HR Coil",     "CR Sheet",      "Angle 50x50", "Channel & Beam", "Wire Rod",
                                 "Binding Wire", "Chequered Plate", "Flat Bar",  "Round Bar",   "Square Tube"};
const char* const kGodowns[] = {"Main Location", "Bhiwandi Warehouse", "Taloja Yard", "Shop Floor", "Nagpur Depot"};

// The direction sets the sign of each movement's quantity.
struct MovementKind {
  const char* type;
  int direction;  // +1 inward, -1 outward
  double weight;
};
const MovementKind kMovementKinds[] = {{"Sales", -1, 45},        {"Purchase", 1, 35}, {"Delivery Note", -1, 6},
                                       {"Receipt Note", 1, 6},   {"Credit Note", 1, 4}, {"Debit Note", -1, 4}};

// The stock book: items (closing figures with Tally's sign on the value),
// one in ten never moving, and movements over both years, skewed towards the
// first items.
store::InventorySnapshot make_stock_book(int64_t item_count, int64_t movement_count,
                                         const std::vector<Party>& parties, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  store::InventorySnapshot book;
  for (const char* name : kGodowns) book.godowns.push_back({name, ""});
  for (const char* name : kProducts) book.categories.push_back({name, ""});
  std::vector<size_t> moving;
  for (int64_t k = 0; k < item_count; ++k) {
    store::StockItem item;
    item.name = fmt::format("{} {:04d}", kProducts[k % std::size(kProducts)], k + 1);
    item.parent = "Finished Goods";
    item.category = kProducts[k % std::size(kProducts)];
    item.base_units = k % 3 == 0 ? "Kg" : (k % 3 == 1 ? "Nos" : "Mtr");
    const double rate = std::round(50 + 4950 * unit(rng));
    item.opening_qty = std::round(1000 * unit(rng));
    // Opening and closing values are both quantity times the item's own rate, so value / quantity
    // gives the rate back.
    item.opening_value = -item.opening_qty * rate;
    item.closing_qty = k % 20 == 5 ? 0 : std::round(1500 * unit(rng));
    item.closing_value = -item.closing_qty * rate;
    item.gst_rate = 18;
    item.hsn_code = "7208";
    if (k % 10 != 3) moving.push_back(book.items.size());
    book.items.push_back(std::move(item));
  }
  std::vector<double> weights;
  for (const auto& kind : kMovementKinds) weights.push_back(kind.weight);
  std::discrete_distribution<size_t> kind_of(weights.begin(), weights.end());
  std::uniform_int_distribution<long> day_of(Date{2024, 4, 1}.to_days(), Date{2026, 1, 14}.to_days());
  for (int64_t v = 0; v < movement_count; ++v) {
    const MovementKind& kind = kMovementKinds[kind_of(rng)];
    const double u = unit(rng);
    // The same square-of-uniform skew as pick(), applied to the list of moving items.
    const store::StockItem& item = book.items[moving[static_cast<size_t>(u * u * moving.size())]];
    store::StockMovement m;
    m.date = Date::from_days(day_of(rng)).iso();
    m.voucher_type = kind.type;
    m.voucher_number = fmt::format("{}", v + 1);
    m.item = item.name;
    // The magnitude is a whole number from 1 to 100, signed inward or outward by the kind.
    m.qty = kind.direction * std::round(1 + 99 * unit(rng));
    // The rate is the item's closing value per unit, jittered between 0.9x and 1.2x. The max with
    // 1 avoids dividing by zero. An item closing at zero quantity has a zero closing value, so its
    // movements get rate 0 and amount 0.
    m.rate = std::round(std::fabs(item.closing_value) / std::max(1.0, item.closing_qty) * (0.9 + 0.3 * unit(rng)));
    m.amount = m.qty * m.rate;
    // A product of two uniforms favours the first godowns, so the first location gets the most
    // movements.
    m.godown = kGodowns[static_cast<size_t>(unit(rng) * unit(rng) * std::size(kGodowns))];
    // Drawn uniformly from all parties, dormant ones included, since only vouchers skip dormant
    // ledgers.
    m.party = parties.empty() ? "" : parties[static_cast<size_t>(unit(rng) * parties.size())].name;
    book.movements.push_back(std::move(m));
  }
  // ISO date strings sort lexicographically in date order.
  std::sort(book.movements.begin(), book.movements.end(),
            [](const auto& a, const auto& b) { return a.date < b.date; });
  return book;
}

// The ledger books go in through one transaction on one connection. The masters and stock book go
// in afterwards through the store's own functions. Seeds 1 and 2 are fixed, so a store is
// reproducible for a given scale. ANALYZE runs last, so the query planner has statistics for the
// full store before anything is timed.
void generate_store() {
  auto started = Clock::now();
  const int64_t lines = scaled(1'000'000), items = scaled(2'000), movements = scaled(20'000);
  std::vector<Party> parties;
  int64_t company_id = 0;
  {
    // The block scope releases this connection after the commit, before the store functions below
    // open their own.
    auto db = store::get_db();
    SQLite::Transaction transaction(db);
    company_id = write_books(db, lines, 1, parties);
    transaction.commit();
  }
  store::save_ledger_masters(company_id, party_masters(parties));
  store::replace_inventory(kCompany, kSyncedAt, make_stock_book(items, movements, parties, 2));
  store::insert_inventory_sync_log(kCompany, kSyncedAt, items, movements, 3.5, "success", "");
  {
    auto db = store::get_db();
    db.exec("ANALYZE");
  }
  fmt::print("generated {} voucher lines, {} parties, {} stock items, {} movements in {:.1f} s\n", lines,
             parties.size(), items, movements, std::chrono::duration<double>(Clock::now() - started).count());
}

// ---------------------------------------------------------------------------
// Timing

constexpr int kDefaultRuns = 7;

// Reports the median and worst of the runs. The run count comes from timed_runs, given seven as
// the default.
Timing measure(const std::function<void()>& run) { return median_of_runs(run, timed_runs(kDefaultRuns)); }

// Adds the result's size to g_sink, so each timed call's result is used and the call cannot be
// dropped. T must have size().
template <typename T>
void keep(const T& result) {
  g_sink = g_sink + result.size();
}

// ---------------------------------------------------------------------------
// What one call reads: every connection opened while counting gets a trace
// that counts the statements the code runs, the rows they return and the
// steps of full-table scans. SQLite's own statements (the schema it loads on
// a new connection) and the journal-mode PRAGMA of every connection are left
// out; connections are counted instead. Connections opened otherwise carry
// no trace, so timings are untouched.

struct Reads {
  int64_t connections = 0;
  int64_t statements = 0;
  // Rows returned by the code's statements, counted one per row step.
  int64_t rows = 0;
  // The SQLITE_STMTSTATUS_FULLSCAN_STEP counter, added up for each statement as it finishes.
  int64_t full_scan_steps = 0;
};
// Atomic because the connection hook reads it. Only reads_of sets it.
std::atomic<bool> g_counting{false};
Reads g_reads;

bool is_own_statement(sqlite3_stmt* statement) {
  const char* sql = sqlite3_sql(statement);
  if (!sql) return false;
  const std::string_view text(sql);
  return text.rfind("PRAGMA", 0) != 0 && text.find("sqlite_") == std::string_view::npos;
}

// The trace callback for SQLITE_TRACE_STMT, ROW and PROFILE. For all three, p is the statement,
// which is what the filter and the status read need.
int count_reads(unsigned type, void*, void* p, void*) {
  auto* statement = static_cast<sqlite3_stmt*>(p);
  if (!is_own_statement(statement)) return 0;
  switch (type) {
    case SQLITE_TRACE_STMT: ++g_reads.statements; break;
    case SQLITE_TRACE_ROW: ++g_reads.rows; break;
    // The profile event fires when a statement finishes. The reset flag is 0, so the counter is
    // read, not cleared.
    case SQLITE_TRACE_PROFILE:
      g_reads.full_scan_steps += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
      break;
    default: break;
  }
  return 0;
}

// Registered as an auto extension, so it runs for every connection opened after registration. It
// traces only while counting is on, and returns SQLITE_OK so the open always proceeds.
int trace_new_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  if (g_counting) {
    ++g_reads.connections;
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, count_reads, nullptr);
  }
  return SQLITE_OK;
}

// The store reuses idle connections: they are closed before the call, so it
// opens (and traces) its own, and after it, so no traced one is timed later.
Reads reads_of(const std::function<void()>& run) {
  // The counters are zeroed and counting is switched on only around run(), so reads from closing
  // connections are not included.
  store::close_idle_connections();
  g_reads = {};
  g_counting = true;
  run();
  g_counting = false;
  store::close_idle_connections();
  return g_reads;
}

// Picks singular or plural from each count being exactly 1. Full-scan steps always stay plural.
std::string describe(const Reads& r) {
  return fmt::format("{} connection{}, {} statement{}, {} row{} returned, {} full-scan steps", r.connections,
                     r.connections == 1 ? "" : "s", r.statements, r.statements == 1 ? "" : "s", r.rows,
                     r.rows == 1 ? "" : "s", r.full_scan_steps);
}

// ---------------------------------------------------------------------------
// The bare queries

// Steps through every row of the statement, reading every column.
void read_all(SQLite::Statement& s) {
  // Every column's bytes and one per row go into g_sink, so SQLite must produce each value, not
  // just step past it.
  size_t n = 0;
  while (s.executeStep()) {
    for (int i = 0; i < s.getColumnCount(); ++i) n += static_cast<size_t>(s.getColumn(i).getBytes());
    ++n;
  }
  g_sink = g_sink + n;
}

// The floor for the risk report: one aggregate row over the same year-to-date range the risk code
// reads.
void bare_year_to_date_sum(int64_t company_id, const risk::Period& period) {
  auto db = store::get_db();
  SQLite::Statement s(db,
                      "SELECT SUM(amount) FROM voucher_ledger_entries WHERE company_id = ? AND date BETWEEN ? AND ?");
  SQLite::bind(s, company_id, period.from, period.to);
  read_all(s);
}

// The floor for the party directory: only the last date per ledger, with none of the masters,
// balances or duplicates.
void bare_last_dates(int64_t company_id) {
  auto db = store::get_db();
  SQLite::Statement s(db,
                      "SELECT ledger_name, MAX(date) FROM voucher_ledger_entries WHERE company_id = ? "
                      "GROUP BY ledger_name");
  SQLite::bind(s, company_id);
  read_all(s);
}

// The party masters the directory's download shows, read and dropped.
void bare_masters_select(int64_t company_id) {
  auto db = store::get_db();
  SQLite::Statement s(db,
                      "SELECT * FROM ledger_masters WHERE company_id = ? AND (primary_group LIKE '%debtor%' "
                      "OR primary_group LIKE '%creditor%') ORDER BY ledger_name");
  SQLite::bind(s, company_id);
  read_all(s);
}

// Loads the movements and then the items on one connection, with no analysis, as the floor for
// every inventory page.
void bare_stock_load(const std::string& company) {
  auto db = store::get_db();
  SQLite::Statement movements(db, "SELECT * FROM stock_movements WHERE company_name = ?");
  SQLite::bind(movements, company);
  read_all(movements);
  SQLite::Statement items(db, "SELECT * FROM stock_items WHERE company_name = ?");
  SQLite::bind(items, company);
  read_all(items);
}

// ---------------------------------------------------------------------------
// The computations, through the functions the routes call

// /party-directory: masters (with last transactions), balances, duplicates,
// inactivity per row.
void party_directory_page(int64_t company_id) {
  auto parties = parties::get_ledger_masters(company_id, "all", "");
  const auto balances = parties::get_ledger_balances(company_id);
  const auto duplicates = parties::get_duplicate_parties(company_id);
  const Date today = tarvelo::today();
  size_t n = balances.size() + duplicates.size();
  for (const json& entry : parties) {
    n += parties::is_inactive(entry["last_transaction_date"].get<std::string>(), today);
  }
  g_sink = g_sink + n + parties.size();
}

// /api/party-directory: masters and balances.
void party_directory_api(int64_t company_id, std::string_view group, std::string_view search) {
  auto parties = parties::get_ledger_masters(company_id, group, search);
  const auto balances = parties::get_ledger_balances(company_id);
  g_sink = g_sink + parties.size() + balances.size();
}

// /inventory: godowns, last sync, items and movements loaded once, every tab.
void inventory_overview(const std::string& company) {
  keep(store::get_godowns(company));
  keep(store::get_last_inventory_sync(company));
  const auto items = inventory::load_items(company);
  const auto movements = inventory::load_movements(company);
  keep(inventory::valuation_summary(items));
  keep(inventory::fast_movers(items, movements));
  keep(inventory::slow_movers(items, movements));
  keep(inventory::dead_stock(items, movements));
  keep(inventory::item_margins(movements));
  keep(inventory::stock_aging(items, movements));
  keep(inventory::godown_balances(items, movements));
  keep(inventory::purchase_vs_sales_mismatch(movements));
}

// /inventory/directory.
void inventory_directory(const std::string& company) {
  keep(store::get_last_inventory_sync(company));
  keep(inventory::item_directory(inventory::load_items(company), inventory::load_movements(company)).rows);
}

// /inventory/item/{name}: the item, its movements and their summary.
void item_page(const std::string& company, const std::string& item) {
  keep(inventory::find_item(company, item));
  auto rows = store::get_stock_movements(company, std::nullopt, std::nullopt, item);
  if (!rows.empty()) keep(inventory::item_movement_summary(rows));
  keep(rows);
}

// ---------------------------------------------------------------------------
// Printing

void heading(const std::string& title) {
  fmt::print("\n{:<58} {:>10} {:>10} {:>10} {:>8} {:>6}\n", title, "floor ms", "median ms", "worst ms", "x floor",
             "aim");
}

// The ratio is median over floor median. An aim of 0 prints "-" and never flags OVER. With a 10 ms
// floor, a 35 ms median and an aim of 3, it prints 3.50 with OVER.
void compare(const std::string& name, const Timing& floor, const std::function<void()>& run, double aim) {
  const Timing t = measure(run);
  const double ratio = t.median_ms / floor.median_ms;
  fmt::print("{:<58} {:>10.2f} {:>10.2f} {:>10.2f} {:>8.2f} {:>6}{}\n", name, floor.median_ms, t.median_ms,
             t.worst_ms, ratio, aim > 0 ? fmt::format("{:.1f}x", aim) : "-",
             aim > 0 && ratio > aim ? "  OVER" : "");
}

// For reads with no matching bare query; the floor and ratio columns stay empty.
void alone(const std::string& name, const std::function<void()>& run, const std::string& note = "") {
  const Timing t = measure(run);
  fmt::print("{:<58} {:>10} {:>10.2f} {:>10.2f}  {}\n", name, "-", t.median_ms, t.worst_ms, note);
}

// The pages over HTTP from an in-process server with only these routes.
void time_pages(int64_t company_id, const std::string& item, const Timing& risk_floor, const Timing& party_floor,
                const Timing& stock_floor) {
  httplib::Server server;
  web::Router router(server);
  risk::register_routes(router);
  parties::register_routes(router);
  inventory::register_routes(router);
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  int64_t user = 0;
  try {
    // In a kept store the bench user already exists, so creation throws and the existing id is
    // looked up instead.
    user = auth::create_user("bench", "bench-password", "Bench", "admin");
  } catch (const std::exception&) {
    auto db = store::get_db();
    user = store::query_one(db, "SELECT id FROM users WHERE username = 'bench'")["id"].get<int64_t>();
  }
  const std::string cookie = "session_token=" + auth::create_session(user);
  httplib::Client client("127.0.0.1", port);
  // A 300-second read timeout, so a slow page on a large store still returns instead of timing
  // out.
  client.set_read_timeout(300, 0);
  const std::string c = "?company_id=" + std::to_string(company_id);
  struct Page {
    std::string path;
    const Timing* floor;
    double aim;
  };
  const Page pages[] = {
      {"/risk-report" + c, &risk_floor, 3},
      {"/party-directory" + c, &party_floor, 1.5},
      {"/api/party-directory" + c, &party_floor, 1.5},
      {"/inventory" + c, &stock_floor, 3},
      {"/inventory/directory" + c, &stock_floor, 3},
      {"/inventory/item/" + web::url_encode(web::url_encode(item)) + c, nullptr, 0},
  };
  fmt::print("\n{:<58} {:>10} {:>10} {:>10} {:>8} {:>10}\n", "pages over HTTP (render and transfer included)",
             "floor ms", "median ms", "worst ms", "x floor", "bytes");
  for (const Page& page : pages) {
    int status = 0;
    size_t bytes = 0;
    // status stays -1 and bytes 0 when no response arrives. Both keep the last run's values for
    // the printed row.
    const Timing t = measure([&] {
      auto r = client.Get(page.path, httplib::Headers{{"Cookie", cookie}});
      status = r ? r->status : -1;
      bytes = r ? r->body.size() : 0;
      g_sink = g_sink + bytes;
    });
    // Long paths are cut to 55 characters plus "...", which fits the 58-character name column.
    const std::string shown = page.path.size() > 58 ? page.path.substr(0, 55) + "..." : page.path;
    fmt::print("{:<58} {:>10} {:>10.2f} {:>10.2f} {:>8} {:>10}{}\n", shown,
               page.floor ? fmt::format("{:.2f}", page.floor->median_ms) : "-", t.median_ms, t.worst_ms,
               page.floor ? fmt::format("{:.2f}", t.median_ms / page.floor->median_ms) : "-", bytes,
               status == 200 ? "" : fmt::format("  (status {})", status));
  }
  // stop() makes listen_after_bind return, and only then can the serving thread be joined.
  server.stop();
  serving.join();
}

// The clock is frozen first, so today() and the financial year used in every figure are fixed. The
// auto extension is registered before any connection opens, so every later connection passes
// through the hook.
int run() {
  clock::freeze(parse_local_iso("2026-01-15T11:00:00").value());
  log::set_quiet(true);
  // sqlite3_auto_extension takes a plain void(*)() pointer, so the hook's real signature is cast
  // to that type.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_new_connection));

  std::filesystem::path temp_dir;
  Config c = load_config();
  const char* kept = std::getenv("BENCH_DB");
  if (kept && *kept) {
    c.DB_PATH = kept;
  } else {
    // The process id in the name keeps parallel runs from sharing a store. This directory is
    // removed at the end.
    temp_dir = std::filesystem::temp_directory_path() / fmt::format("tarvelo-bench-risk-{}", ::getpid());
    std::filesystem::create_directories(temp_dir);
    c.DB_PATH = (temp_dir / "dashboard.db").string();
  }
  set_config(c);
  // Checked before init_db, which may create the file. Only a new file gets generated books, and a
  // kept store is reused as it stands.
  const bool fresh = !std::filesystem::exists(c.DB_PATH);
  store::init_db();
  if (fresh) generate_store();
  web::init_templates(c.TEMPLATES_DIR);

  const std::string company = kCompany;
  int64_t company_id = 0;
  int64_t lines = 0, parties = 0, items = 0, movements = 0;
  std::string busy_item, quiet_item;
  {
    auto db = store::get_db();
    // The company and the counts are read back from the store, so a kept store, possibly built at
    // another scale, reports its own sizes.
    company_id = store::query_one(db, "SELECT id FROM companies WHERE name = ?", company)["id"].get<int64_t>();
    lines = store::query_one(db, "SELECT COUNT(*) AS n FROM voucher_ledger_entries WHERE company_id = ?", company_id)["n"]
                .get<int64_t>();
    parties = store::query_one(db, "SELECT COUNT(*) AS n FROM ledger_masters WHERE company_id = ?", company_id)["n"]
                  .get<int64_t>();
    items = store::query_one(db, "SELECT COUNT(*) AS n FROM stock_items WHERE company_name = ?", company)["n"]
                .get<int64_t>();
    // Ordered by count descending and then by name. The front is the busiest item and the middle
    // row the median one, with ties broken by name so the choice is stable.
    auto counts = store::query(db,
                               "SELECT item, COUNT(*) AS n FROM stock_movements WHERE company_name = ? "
                               "GROUP BY item ORDER BY n DESC, item",
                               company);
    for (const json& row : counts) movements += row["n"].get<int64_t>();
    if (counts.empty()) throw std::runtime_error("the stock book has no movements");
    busy_item = counts.front()["item"].get<std::string>();
    // With 1,800 moving items, the median item is at index 900.
    quiet_item = counts[counts.size() / 2]["item"].get<std::string>();
  }
  const risk::Period ytd = risk::financial_year_to_date(tarvelo::today());
  fmt::print("{}: {} voucher lines, {} parties, {} stock items, {} movements; year to date {} to {}; {} runs\n",
             company, lines, parties, items, movements, ytd.from, ytd.to, timed_runs(kDefaultRuns));

  // Money at risk.
  heading("money at risk");
  // Timed in the same run as the computation it is compared with, so both see the same cache
  // state.
  const Timing risk_floor = measure([&] { bare_year_to_date_sum(company_id, ytd); });
  fmt::print("{:<58} {:>10.2f} {:>10} {:>10.2f}\n", "bare SUM(amount) of the year-to-date lines", risk_floor.median_ms,
             "-", risk_floor.worst_ms);
  compare("compute_money_at_risk (/risk-report)", risk_floor,
          [&] { keep(risk::compute_money_at_risk(company_id)); }, 3);
  {
    // Clearing the cached row makes the next get_risk_summary compute and write it. The warm
    // timing below then reads a fresh cached row.
    auto db = store::get_db();
    store::execute(db, "DELETE FROM risk_results WHERE company_id = ?", company_id);
  }
  const json first = risk::get_risk_summary(company_id);  // computes and writes the cached row
  fmt::print("{:<58} {} findings, total risk {}, level {}\n", "  result", first["risk_count"].get<int64_t>(),
             first["total_risk"].dump(), first["risk_level"].get<std::string>());
  compare("get_risk_summary, warm (dashboard banner)", risk_floor,
          [&] { keep(risk::get_risk_summary(company_id)); }, 0);
  // A separate untimed call, so the traced connections never count in a timing.
  fmt::print("{:<58} {}\n", "  reads", describe(reads_of([&] { keep(risk::get_risk_summary(company_id)); })));

  // Party directory.
  heading("party directory");
  // The shared floor for the page, both API calls and the three "of which" parts.
  const Timing party_floor = measure([&] { bare_last_dates(company_id); });
  fmt::print("{:<58} {:>10.2f} {:>10} {:>10.2f}\n", "bare MAX(date) per ledger, grouped", party_floor.median_ms, "-",
             party_floor.worst_ms);
  compare("page: masters + balances + duplicates + inactivity", party_floor,
          [&] { party_directory_page(company_id); }, 1.5);
  compare("API: masters + balances", party_floor, [&] { party_directory_api(company_id, "all", ""); }, 1.5);
  compare("API: creditors, search \"mehta\"", party_floor,
          [&] { party_directory_api(company_id, "creditors", "mehta"); }, 1.5);
  compare("  of which get_ledger_masters (all)", party_floor,
          [&] { keep(parties::get_ledger_masters(company_id, "all", "")); }, 0);
  compare("  of which get_ledger_balances", party_floor,
          [&] { keep(parties::get_ledger_balances(company_id)); }, 0);
  compare("  of which get_duplicate_parties", party_floor,
          [&] { keep(parties::get_duplicate_parties(company_id)); }, 0);
  fmt::print("{:<58} {} groups\n", "  duplicates found", parties::get_duplicate_parties(company_id).size());
  // A separate floor for the CSV download, since it reads the masters in name order, not the
  // grouped last dates.
  const Timing masters_floor = measure([&] { bare_masters_select(company_id); });
  fmt::print("{:<58} {:>10.2f} {:>10} {:>10.2f}\n", "bare SELECT of the party masters, by name",
             masters_floor.median_ms, "-", masters_floor.worst_ms);
  // The export's size feeds g_sink, so the whole CSV text is built in each run.
  compare("CSV download: party_directory_csv", masters_floor,
          [&] { g_sink = g_sink + exports::party_directory_csv(company_id, company).size(); }, 2.0);

  // Inventory.
  heading("inventory");
  // The floor for both inventory pages and for each analysis timed alone.
  const Timing stock_floor = measure([&] { bare_stock_load(company); });
  fmt::print("{:<58} {:>10.2f} {:>10} {:>10.2f}\n", "bare load of movements and items", stock_floor.median_ms, "-",
             stock_floor.worst_ms);
  compare("/inventory: loads + the eight analyses of its tabs", stock_floor, [&] { inventory_overview(company); }, 3);
  compare("/inventory/directory: loads + item_directory", stock_floor, [&] { inventory_directory(company); }, 3);
  compare("  of which load_items + load_movements", stock_floor, [&] {
    keep(inventory::load_items(company));
    keep(inventory::load_movements(company));
  }, 0);
  {
    // Each analysis alone, on the loaded book, to show where the time goes.
    const auto loaded_items = inventory::load_items(company);
    // Loaded once outside the timings. Each analysis below is then timed on the same data, so its
    // row shows the analysis alone, without any load.
    const auto loaded_movements = inventory::load_movements(company);
    const auto& i = loaded_items;
    const auto& m = loaded_movements;
    const std::pair<const char*, std::function<void()>> parts[] = {
        {"  of which valuation_summary", [&] { keep(inventory::valuation_summary(i)); }},
        {"  of which fast_movers", [&] { keep(inventory::fast_movers(i, m)); }},
        {"  of which slow_movers", [&] { keep(inventory::slow_movers(i, m)); }},
        {"  of which dead_stock", [&] { keep(inventory::dead_stock(i, m)); }},
        {"  of which item_margins", [&] { keep(inventory::item_margins(m)); }},
        {"  of which stock_aging", [&] { keep(inventory::stock_aging(i, m)); }},
        {"  of which godown_balances", [&] { keep(inventory::godown_balances(i, m)); }},
        {"  of which purchase_vs_sales_mismatch", [&] { keep(inventory::purchase_vs_sales_mismatch(m)); }},
        {"  of which item_directory", [&] { keep(inventory::item_directory(i, m).rows); }},
    };
    for (const auto& [name, run] : parts) compare(name, stock_floor, run, 0);
  }
  // Pointers let the label tell the busiest item from the median one by identity, not by name.
  for (const std::string* item : {&busy_item, &quiet_item}) {
    const std::string label = fmt::format("item page read: {} ({})", *item, item == &busy_item ? "busiest" : "median");
    // Timed with no floor, then traced once more outside the timing.
    alone(label, [&] { item_page(company, *item); });
    fmt::print("{:<58} {}\n", "  reads", describe(reads_of([&] { item_page(company, *item); })));
  }

  // Runs last, after every in-process timing, so the server thread does not share the machine with
  // them.
  time_pages(company_id, busy_item, risk_floor, party_floor, stock_floor);

  // Removes only the temporary store. The error code keeps a failed removal from throwing, and a
  // BENCH_DB store stays.
  if (!temp_dir.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_dir, ignored);
  }
  return 0;
}

}  // namespace
}  // namespace tarvelo::bench

// Any exception from setup, generation or timing ends the run with a message on stderr and exit
// code 1.
int main() {
  try {
    return tarvelo::bench::run();
  } catch (const std::exception& e) {
    fmt::print(stderr, "bench_risk_inventory: {}\n", e.what());
    return 1;
  }
}
