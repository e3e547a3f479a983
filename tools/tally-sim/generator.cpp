#include "tally-sim/generator.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <deque>
#include <unordered_set>

namespace tarvelo::sim {

namespace {

// splitmix64: small, fast and the same on every platform (unlike the
// standard distributions, whose output is implementation-defined).
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi], both included.
  std::int64_t range(std::int64_t lo, std::int64_t hi) {
    if (hi <= lo) return lo;
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(0, 99) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(v.size()) - 1))];
  }

 private:
  std::uint64_t state_;
};

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return h;
}

const std::vector<std::string> kSurnames = {
    "Sharma", "Gupta", "Agarwal", "Patel", "Shah", "Mehta", "Reddy", "Iyer", "Nair", "Singh",
    "Verma", "Jain", "Bansal", "Khanna", "Kapoor", "Malhotra", "Chopra", "Desai", "Joshi", "Kulkarni",
    "Pillai", "Menon", "Rao", "Naidu", "Chatterjee", "Banerjee", "Mukherjee", "Das", "Bose", "Ghosh",
    "Saxena", "Mishra", "Tiwari", "Pandey", "Dubey", "Yadav", "Chauhan", "Rathore", "Goyal", "Mittal",
    "Goel", "Arora", "Sethi", "Bhatia", "Ahuja", "Sinha", "Thakur", "Kohli", "Bhatt", "Parekh"};
const std::vector<std::string> kPrefixes = {"Shree", "Sri", "New", "Jai", "Om", "Maa", "Balaji", "Ganesh", "Laxmi",
                                            "Royal", "National", "Modern"};
const std::vector<std::string> kSuffixes = {"Traders", "Enterprises", "& Sons", "& Co", "Agencies", "Distributors",
                                            "Stores", "Industries", "Pvt Ltd", "LLP", "Brothers", "Marketing",
                                            "Suppliers", "Associates", "Retail", "Wholesale"};
const std::vector<std::string> kCities = {"Pune", "Mumbai", "Nashik", "Nagpur", "Ahmedabad", "Surat", "Bengaluru",
                                          "Delhi", "Jaipur", "Indore", "Chennai", "Hyderabad", "Kolkata", "Lucknow"};

struct State {
  const char* name;
  const char* code;
};
const std::vector<State> kStates = {{"Maharashtra", "27"}, {"Gujarat", "24"},       {"Karnataka", "29"},
                                    {"Delhi", "07"},       {"Tamil Nadu", "33"},    {"Uttar Pradesh", "09"},
                                    {"Rajasthan", "08"},   {"West Bengal", "19"},   {"Telangana", "36"}};
constexpr const char* kHomeState = "Maharashtra";

struct ItemTemplate {
  const char* name;
  const char* group;
  const char* unit;
  int gst;
  const char* hsn;
  int cost_rupees;  // rough cost per unit
};
const std::vector<ItemTemplate> kItems = {
    {"LED Bulb 9W", "Electricals", "Nos", 18, "8539", 65},
    {"Ceiling Fan 1200mm", "Electricals", "Nos", 18, "8414", 1450},
    {"Extension Board 4 Way", "Electricals", "Nos", 18, "8536", 240},
    {"Copper Wire 1.5 sqmm", "Electricals", "Box", 18, "8544", 1150},
    {"MCB 32A", "Electricals", "Nos", 18, "8536", 185},
    {"Nut & Bolt Set", "Hardware", "Box", 18, "7318", 320},
    {"PVC Pipe 1 inch", "Hardware", "Pcs", 18, "3917", 140},
    {"Cement Bag 50kg", "Hardware", "Nos", 18, "2523", 360},
    {"TMT Steel Rod 12mm", "Hardware", "Kgs", 18, "7214", 62},
    {"A4 Paper Ream", "Stationery", "Nos", 12, "4802", 210},
    {"Basmati Rice", "Grocery", "Kgs", 5, "1006", 85},
    {"Toor Dal", "Grocery", "Kgs", 5, "0713", 110},
    {"Sugar", "Grocery", "Kgs", 5, "1701", 38},
    {"Sunflower Oil", "Grocery", "Ltr", 5, "1512", 125},
    {"हल्दी पाउडर", "Grocery", "Kgs", 5, "0910", 160},
    {"Wall Putty", "Hardware", "Kgs", 18, "3214", 18},
    {"Ball Pen Box", "Stationery", "Box", 12, "9608", 95},
    {"Register 200 Pages", "Stationery", "Nos", 12, "4820", 55},
};
const std::vector<std::string> kVariants = {"", " Premium", " Economy", " (Bulk)", " Grade A", " Grade B", " Jumbo",
                                            " Mini", " Pro", " Classic"};

// Sales by month of the financial year (April first): busier before Diwali
// and the year end of the trade, quieter in the monsoon. They average 1.
constexpr double kSeason[12] = {0.92, 0.95, 0.93, 0.97, 1.0, 1.05, 1.18, 1.12, 1.05, 0.95, 0.9, 0.98};

// Shares of the indirect expenses, salaries and rent first.
struct CostHead {
  const char* name;
  double share;
  bool gst;  // bills carry input GST at 18%
};
const std::vector<CostHead> kIndirectHeads = {
    {"Rent", 0.16, true},          {"Electricity Charges", 0.06, false}, {"Telephone & Internet", 0.03, true},
    {"Printing & Stationery", 0.03, true}, {"Bank Charges", 0.02, false}, {"Audit Fees", 0.04, true},
    {"Repairs & Maintenance", 0.05, true}, {"Travelling Expenses", 0.06, false}};
constexpr double kSalaryShare = 0.44, kDepreciationShare = 0.05, kCourierShare = 0.03;
constexpr double kFreightShareOfDirect = 0.8;  // the rest is wages
constexpr double kServiceShare = 0.05;          // of sales, with no cost of goods
constexpr double kOtherIncomeRatio = 0.003;     // interest and discounts received, to sales

// A bill of a party still (partly) unpaid.
struct Bill {
  Date due;
  Paise open = 0;
};

// An amount that builds up with planned sales and is booked now and then:
// each booking takes what has built up since the last one, so the booked
// total follows the plan over any span.
struct Accrual {
  int ledger = -1;
  double ratio = 0;  // to planned sales
  bool gst = false;
  Paise booked = 0;
};

// The books being built, with the indexes of the ledgers vouchers use.
//
// The company is a trading concern run to a plan drawn from the seed: sales
// follow a planned value per day (seasonal, growing from the previous year to
// this one), each sale sized to keep the sales booked close to the plan;
// stock is bought back up to a level of so many days of sales; expenses build
// up as fixed shares of the planned sales, so gross and net margins come out
// near their targets in both years and over any part of a year. Debtors pay
// their bills some weeks after the sale, a few of them months late;
// creditors are paid some weeks after their bills. Two bank accounts are
// kept in credit; payments that would overdraw them go through the overdraft
// account.
struct Builder {
  Company c;
  Rng rng;
  std::unordered_set<std::string> names;

  int capital = -1, term_loan = -1, director_loan = -1;
  std::vector<int> banks;
  int overdraft = -1;
  Paise overdraft_limit = 0;
  int cash = -1;
  std::vector<int> fixed_assets;
  int rent_deposit = -1, staff_advance = -1;
  int out_cgst = -1, out_sgst = -1, out_igst = -1, in_cgst = -1, in_sgst = -1, in_igst = -1, tds_payable = -1;
  int expenses_payable = -1, salary_payable = -1;
  int sales_local = -1, sales_interstate = -1, sales_services = -1;
  int purchase_local = -1, purchase_interstate = -1;
  int freight = -1, wages = -1;
  int interest_received = -1, discount_received = -1;
  std::vector<int> indirect_expenses;
  int salary = -1, depreciation = -1, round_off = -1;
  std::vector<int> debtors, creditors;
  std::vector<std::int64_t> stock_on_hand;  // milli-units, follows the vouchers as they are made
  std::vector<Paise> balance;                // ledger balances, follow the vouchers as they are made

  // The plan.
  Paise typical_sale = 0;
  double growth = 0;           // this year's sales over the same days of the previous year, less 1
  double direct_ratio = 0;     // freight and wages to sales
  double net_margin = 0;       // target net profit to sales
  int stock_days = 60;         // stock held, in days of cost of sales
  std::vector<double> item_weight;   // share of the goods sold, by item
  std::vector<std::int64_t> target_qty;  // stock level bought back to, milli-units
  std::vector<double> planned_to;    // planned sales (rupees) from the first day of the books to the end of each day
  double booked_sales = 0;           // rupees
  Accrual salary_cost, depreciation_cost, wages_cost, freight_cost, other_income, cost_of_services;
  std::vector<Accrual> expense_heads;  // paid through payments
  std::vector<std::deque<Bill>> bills;  // by ledger: unpaid sales bills (debtors) and purchase bills (creditors)
  std::vector<int> pay_days;            // by ledger: days a party takes to pay, or to be paid
  int statutory_month = -1;             // year * 12 + month of the last GST and TDS payment

  explicit Builder(std::uint64_t seed) : rng(seed) {}

  int add_ledger(const std::string& name, const std::string& parent, Paise opening = 0) {
    names.insert(name);
    c.ledgers.push_back(Ledger{name, parent, opening, {}});
    return static_cast<int>(c.ledgers.size() - 1);
  }

  std::string unique(std::string name) {
    if (!names.count(name)) return name;
    for (const auto& city : kCities) {
      std::string n = name + " - " + city;
      if (!names.count(n)) return n;
    }
    for (int k = 2;; ++k) {
      std::string n = name + " (" + std::to_string(k) + ")";
      if (!names.count(n)) return n;
    }
  }

  std::string party_name() {
    std::string base = rng.chance(30) ? rng.pick(kPrefixes) + " " + rng.pick(kSurnames) : rng.pick(kSurnames);
    return unique(base + " " + rng.pick(kSuffixes));
  }

  Paise rupees(std::int64_t lo, std::int64_t hi) { return rng.range(lo, hi) * 100; }
  // A uniform fraction in [lo, hi] in steps of 1/1000.
  double between(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(rng.range(0, 1000)) / 1000.0; }

  std::string pan() {
    std::string p;
    for (int i = 0; i < 5; ++i) p.push_back(static_cast<char>('A' + rng.range(0, 25)));
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<char>('0' + rng.range(0, 9)));
    p.push_back(static_cast<char>('A' + rng.range(0, 25)));
    return p;
  }

  void fill_party(Ledger& l, bool debtor) {
    PartyDetails& d = l.party;
    const State& st = rng.chance(65) ? kStates[0] : rng.pick(kStates);
    std::string city = st.name == std::string(kHomeState) ? rng.pick(std::vector<std::string>{"Pune", "Mumbai", "Nashik", "Nagpur"})
                                                          : std::string(st.name) + " City";
    d.address = {std::to_string(rng.range(1, 250)) + ", " +
                     rng.pick(std::vector<std::string>{"MG Road", "Station Road", "Market Yard", "Gandhi Nagar",
                                                       "Industrial Estate", "Laxmi Road", "Nehru Chowk"}),
                 city + " - " + std::to_string(rng.range(400001, 499999))};
    d.state = st.name;
    d.country = "India";
    d.pan = pan();
    int kind = static_cast<int>(rng.range(0, 99));
    if (kind < 75) {
      d.gst_registration_type = "Regular";
      d.gstin = std::string(st.code) + d.pan + "1Z" + static_cast<char>('0' + rng.range(0, 9));
    } else if (kind < 85) {
      d.gst_registration_type = "Composition";
      d.gstin = std::string(st.code) + d.pan + "1Z" + static_cast<char>('0' + rng.range(0, 9));
    } else if (kind < 95) {
      d.gst_registration_type = "Unregistered";
    } else {
      // A GSTIN typed in without the registration type, as happens in real books.
      d.gstin = std::string(st.code) + d.pan + "1Z5";
    }
    std::string mobile = "9" + std::to_string(rng.range(100000000, 999999999));
    if (rng.chance(80)) d.mobile = mobile;
    if (rng.chance(40) || d.mobile.empty()) d.phone = "020-" + std::to_string(rng.range(20000000, 29999999));
    d.contact = rng.pick(std::vector<std::string>{"Ramesh", "Suresh", "Priya", "Anil", "Sunita", "Vikram", "Neha"}) +
                " " + rng.pick(kSurnames);
    if (rng.chance(70)) {
      std::string mail;
      for (char ch : rng.pick(kSurnames)) mail.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
      d.email = mail + std::to_string(rng.range(1, 99)) + "@example.in";
    }
    d.credit_period = std::to_string(rng.pick(std::vector<int>{15, 30, 45, 60, 90})) + " Days";
    if (debtor) d.credit_limit = -rupees(1, 20) * 25000;
    if (!debtor || rng.chance(20)) {
      d.bank_name = rng.pick(std::vector<std::string>{"HDFC Bank", "State Bank of India", "ICICI Bank", "Axis Bank",
                                                      "Bank of Baroda", "Kotak Mahindra Bank"});
      d.account_number = std::to_string(rng.range(10000000000LL, 99999999999LL));
      d.ifsc = rng.pick(std::vector<std::string>{"HDFC", "SBIN", "ICIC", "UTIB", "BARB", "KKBK"}) + "000" +
               std::to_string(rng.range(1000, 9999));
    }
  }

  void make_ledgers(int total) {
    capital = add_ledger("Capital A/c - " + rng.pick(kSurnames), "Capital Account");
    term_loan = add_ledger("HDFC Bank Term Loan", "Secured Loans", rupees(500, 1500) * 1000);
    director_loan = add_ledger("Loan from Director", "Unsecured Loans", rupees(100, 500) * 1000);
    fixed_assets = {add_ledger("Furniture & Fixtures", "Fixed Assets", -rupees(100, 400) * 1000),
                    add_ledger("Computers", "Fixed Assets", -rupees(50, 200) * 1000),
                    add_ledger("Plant & Machinery", "Fixed Assets", -rupees(300, 1200) * 1000)};
    banks = {add_ledger("HDFC Bank A/c 50200012345", "Bank Accounts", -rupees(200, 800) * 1000),
             add_ledger("State Bank of India", "Bank Accounts", -rupees(50, 300) * 1000)};
    cash = add_ledger("Cash", "Cash-in-Hand", -rupees(20, 80) * 1000);
    rent_deposit = add_ledger("Rent Deposit", "Deposits (Asset)", -rupees(50, 200) * 1000);
    staff_advance = add_ledger("Advance to Staff", "Loans & Advances (Asset)", -rupees(5, 40) * 1000);
    out_cgst = add_ledger("Output CGST", "Duties & Taxes");
    out_sgst = add_ledger("Output SGST", "Duties & Taxes");
    out_igst = add_ledger("Output IGST", "Duties & Taxes");
    in_cgst = add_ledger("Input CGST", "Duties & Taxes");
    in_sgst = add_ledger("Input SGST", "Duties & Taxes");
    in_igst = add_ledger("Input IGST", "Duties & Taxes");
    tds_payable = add_ledger("TDS Payable", "Duties & Taxes", rupees(2, 15) * 1000);
    expenses_payable = add_ledger("Expenses Payable", "Provisions", rupees(15, 40) * 1000);
    salary_payable = add_ledger("Salary Payable", "Provisions");
    sales_local = add_ledger("Sales - Local", "Sales Accounts");
    sales_interstate = add_ledger("Sales - Interstate", "Sales Accounts");
    sales_services = add_ledger("Service Charges Received", "Sales Accounts");
    purchase_local = add_ledger("Purchase - Local", "Purchase Accounts");
    purchase_interstate = add_ledger("Purchase - Interstate", "Purchase Accounts");
    freight = add_ledger("Freight Inward", "Direct Expenses");
    wages = add_ledger("Wages", "Direct Expenses");
    interest_received = add_ledger("Interest Received", "Indirect Incomes");
    discount_received = add_ledger("Discount Received", "Indirect Incomes");
    salary = add_ledger("Salary", "Indirect Expenses");
    depreciation = add_ledger("Depreciation", "Indirect Expenses");
    round_off = add_ledger("Round Off", "Indirect Expenses");
    for (const CostHead& head : kIndirectHeads) indirect_expenses.push_back(add_ledger(head.name, "Indirect Expenses"));
    c.groups.push_back({"Office Expenses", "Indirect Expenses"});
    indirect_expenses.push_back(add_ledger("Courier Charges", "Office Expenses"));
    // The working-capital limit: drawn on when the current accounts run low.
    overdraft = add_ledger("ICICI Bank OD A/c", "Bank OD A/c", rupees(100, 600) * 1000);
    overdraft_limit = rupees(8, 20) * 100000;

    // The parties whose names need escaping are always there.
    const std::vector<std::string> tricky_debtors = {"Gupta & Sons", "Sharma's Kitchen", "श्री गणेश ट्रेडर्स",
                                                     "\"Shree\" Balaji Stores"};
    const std::vector<std::string> tricky_creditors = {"Mehta Agencies <Old A/c>", "राम किराना सप्लायर्स",
                                                       "R & R Suppliers"};
    int parties = std::max(0, total - static_cast<int>(c.ledgers.size()));
    int debtor_count = std::max(static_cast<int>(tricky_debtors.size()), parties * 6 / 10);
    int creditor_count = std::max(static_cast<int>(tricky_creditors.size()), parties - debtor_count);
    for (int i = 0; i < debtor_count; ++i) {
      std::string name = i < static_cast<int>(tricky_debtors.size()) ? unique(tricky_debtors[i]) : party_name();
      int l = add_ledger(name, "Sundry Debtors", rng.chance(30) ? 0 : -rupees(5, 150) * 1000);
      fill_party(c.ledgers[l], true);
      debtors.push_back(l);
    }
    for (int i = 0; i < creditor_count; ++i) {
      std::string name = i < static_cast<int>(tricky_creditors.size()) ? unique(tricky_creditors[i]) : party_name();
      int l = add_ledger(name, "Sundry Creditors", rng.chance(30) ? 0 : rupees(5, 120) * 1000);
      fill_party(c.ledgers[l], false);
      creditors.push_back(l);
    }
  }

  void make_inventory(int count) {
    if (count <= 0) return;
    c.godowns = {{"Main Location", ""}, {"Bhiwandi Warehouse", ""}, {"Shop Floor", "Main Location"},
                 {"Transit & Damaged", ""}};
    c.stock_categories = {{"Branded", ""}, {"Local", ""}, {"Imported", ""}, {"Premium Branded", "Branded"}};
    for (int i = 0; i < count; ++i) {
      const ItemTemplate& t = kItems[static_cast<std::size_t>(i) % kItems.size()];
      std::string name = t.name + kVariants[(static_cast<std::size_t>(i) / kItems.size()) % kVariants.size()];
      if (static_cast<std::size_t>(i) >= kItems.size() * kVariants.size())
        name += " #" + std::to_string(i / (kItems.size() * kVariants.size()) + 1);
      StockItem it;
      it.name = name;
      it.parent = t.group;
      it.category = rng.pick(c.stock_categories).name;
      it.unit = t.unit;
      it.unit_decimals = (it.unit == "Kgs" || it.unit == "Ltr") ? 3 : 0;
      it.cost_rate = static_cast<Paise>(t.cost_rupees) * 100 * rng.range(85, 115) / 100;
      // A trader's mark-up on cost: 28% to 42%.
      it.sale_rate = it.cost_rate * rng.range(128, 142) / 100;
      it.gst_rate = t.gst;
      it.hsn = t.hsn;
      c.stock_items.push_back(std::move(it));
      item_weight.push_back(between(0.5, 2.0));
    }
  }

  // The plan of the year and the stock it needs: drawn after the ledgers and
  // items, before the opening trial balance is closed through the capital.
  void make_plan(int per_year) {
    typical_sale = rupees(25, 60) * 1000;
    growth = between(0.02, 0.16);
    direct_ratio = between(0.025, 0.035);
    net_margin = between(0.04, 0.075);
    stock_days = static_cast<int>(rng.range(55, 85));

    // Planned sales per day: the sale vouchers of a day (35% of all) at the
    // typical size, by season, and grown in the current year.
    const Date fy_start = current_fy_start(c);
    const long first = c.books_from.to_days(), days = c.today.to_days() - first + 1;
    const double per_day = static_cast<double>(typical_sale) / 100.0 * 0.35 * per_year / 365.0;
    planned_to.assign(static_cast<std::size_t>(std::max(0L, days)), 0.0);
    double sum = 0;
    for (long k = 0; k < days; ++k) {
      Date d = Date::from_days(first + k);
      double rate = per_day * kSeason[(d.month + 8) % 12];
      if (!(d < fy_start)) rate *= 1 + growth;
      sum += rate;
      planned_to[static_cast<std::size_t>(k)] = sum;
    }

    // The expected gross margin, from the mark-ups weighted by what sells.
    double weights = 0, goods_margin = 0;
    for (std::size_t i = 0; i < c.stock_items.size(); ++i) {
      const StockItem& it = c.stock_items[i];
      weights += item_weight[i];
      goods_margin += item_weight[i] * (1.0 - static_cast<double>(it.cost_rate) / static_cast<double>(it.sale_rate));
    }
    const bool goods = weights > 0;
    goods_margin = goods ? goods_margin / weights : 0.28;
    const double service_share = goods ? kServiceShare : 0.0;
    const double gross_margin = (1 - service_share) * goods_margin + service_share - direct_ratio;
    const double indirect_ratio = gross_margin + kOtherIncomeRatio - net_margin;

    salary_cost = {salary, indirect_ratio * kSalaryShare};
    depreciation_cost = {depreciation, indirect_ratio * kDepreciationShare};
    for (std::size_t h = 0; h < kIndirectHeads.size(); ++h)
      expense_heads.push_back({indirect_expenses[h], indirect_ratio * kIndirectHeads[h].share, kIndirectHeads[h].gst});
    expense_heads.push_back({indirect_expenses.back(), indirect_ratio * kCourierShare, false});
    freight_cost = {freight, direct_ratio * kFreightShareOfDirect};
    wages_cost = {wages, direct_ratio * (1 - kFreightShareOfDirect)};
    other_income = {interest_received, kOtherIncomeRatio};
    // Without stock the purchases are the cost of what is sold.
    if (!goods) cost_of_services = {purchase_local, 1.0 - goods_margin};

    // Stock: each item held at so many days of its cost of sales.
    const double goods_per_day = per_day * (1 - service_share);
    for (std::size_t i = 0; i < c.stock_items.size(); ++i) {
      StockItem& it = c.stock_items[i];
      double cost_per_day = goods_per_day * item_weight[i] / weights * it.cost_rate / it.sale_rate;
      auto qty = static_cast<std::int64_t>(cost_per_day * stock_days * 100.0 / static_cast<double>(it.cost_rate) * 1000.0);
      target_qty.push_back(std::max<std::int64_t>(qty, 5000));
      it.opening_qty_milli = round_qty(it, static_cast<std::int64_t>(static_cast<double>(target_qty.back()) * between(0.8, 1.05)));
    }
    for (const auto& it : c.stock_items) stock_on_hand.push_back(it.opening_qty_milli);
  }

  static std::int64_t round_qty(const StockItem& it, std::int64_t milli) {
    const std::int64_t step = it.unit_decimals ? 250 : 1000;
    return std::max<std::int64_t>(step, milli / step * step);
  }

  // The capital account takes whatever balances the opening trial balance,
  // the opening stock (a debit) included.
  void balance_capital() {
    Paise sum = 0;
    for (const auto& l : c.ledgers) sum += l.opening;
    Paise stock = 0;
    for (const auto& it : c.stock_items) stock += (it.opening_qty_milli * it.cost_rate + 500) / 1000;
    c.ledgers[capital].opening = -(sum - stock);
  }

  // Parties' habits, and their opening balances as bills from before the books.
  void make_party_bills() {
    bills.assign(c.ledgers.size(), {});
    pay_days.assign(c.ledgers.size(), 0);
    for (std::size_t k = 0; k < debtors.size(); ++k) {
      int d = debtors[k];
      // One debtor in eight (at least one: there are always four) pays months late.
      bool late = k % 8 == 3;
      pay_days[d] = late ? static_cast<int>(rng.range(110, 200)) : static_cast<int>(rng.range(15, 50));
      if (c.ledgers[d].opening < 0) {
        Date dated = c.books_from.add_days(-rng.range(5, 45));
        bills[d].push_back({dated.add_days(pay_days[d]), -c.ledgers[d].opening});
      }
    }
    for (int cr : creditors) {
      pay_days[cr] = static_cast<int>(rng.range(25, 60));
      if (c.ledgers[cr].opening > 0) {
        Date dated = c.books_from.add_days(-rng.range(5, 40));
        bills[cr].push_back({dated.add_days(pay_days[cr]), c.ledgers[cr].opening});
      }
    }
  }

  double planned_sales_to(const Date& d) const {
    long k = d.to_days() - c.books_from.to_days();
    if (k < 0 || planned_to.empty()) return 0;
    return planned_to[static_cast<std::size_t>(std::min<long>(k, static_cast<long>(planned_to.size()) - 1))];
  }

  // What has built up on `a` by the end of `d` and is not booked yet, in
  // whole rupees (paise).
  Paise unbooked(const Accrual& a, const Date& d) const {
    Paise due = static_cast<Paise>(a.ratio * planned_sales_to(d)) * 100 - a.booked;
    return std::max<Paise>(0, due / 100 * 100);
  }

  bool interstate(int party) const { return c.ledgers[party].party.state != kHomeState; }

  static Paise percent_of(Paise amount, int percent) {
    Paise v = amount * percent;
    return (v >= 0 ? v + 50 : v - 50) / 100;
  }

  // Adds the GST lines for `taxable` with Tally's sign of `sign` (+1 credit
  // on sales, -1 debit on purchases) and returns the tax.
  Paise add_gst(Voucher& v, Paise taxable, int rate, bool inter, bool output) {
    Paise tax = percent_of(taxable, rate);
    int sign = output ? 1 : -1;
    if (inter) {
      v.lines.push_back({output ? out_igst : in_igst, sign * tax});
    } else {
      Paise half = percent_of(taxable, rate) / 2;
      Paise other = tax - half;
      v.lines.push_back({output ? out_cgst : in_cgst, sign * half});
      v.lines.push_back({output ? out_sgst : in_sgst, sign * other});
    }
    return tax;
  }

  // Rounds the bill to whole rupees through "Round Off"; `party_sign` is the
  // sign of the party's line. Returns the party's amount.
  Paise settle_party(Voucher& v, int party, Paise goods_and_tax, int party_sign) {
    Paise rounded = (goods_and_tax + 50) / 100 * 100;
    Paise diff = rounded - goods_and_tax;  // what the party pays beyond goods and tax
    v.party = party;
    v.lines.insert(v.lines.begin(), LedgerLine{party, party_sign * rounded});
    if (diff != 0 || rng.chance(30)) v.lines.push_back({round_off, -party_sign * diff});
    return rounded;
  }

  int pick_item_by_weight() {
    double total = 0;
    for (std::size_t i = 0; i < item_weight.size(); ++i)
      if (stock_on_hand[i] >= 1000) total += item_weight[i];
    if (total <= 0) return -1;
    double at = between(0, total);
    for (std::size_t i = 0; i < item_weight.size(); ++i) {
      if (stock_on_hand[i] < 1000) continue;
      at -= item_weight[i];
      if (at <= 0) return static_cast<int>(i);
    }
    for (std::size_t i = item_weight.size(); i-- > 0;)
      if (stock_on_hand[i] >= 1000) return static_cast<int>(i);
    return -1;
  }

  Voucher sale(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Sales";
    int party = rng.pick(debtors);
    bool inter = interstate(party);
    // Sized to bring the sales booked back towards the plan, a third of the gap at a time.
    const double typical = static_cast<double>(typical_sale) / 100.0;
    const double behind = planned_sales_to(d) - booked_sales;
    const double wanted = std::clamp(typical + behind / 3, 0.3 * typical, 3 * typical) * between(0.85, 1.15);
    Paise total = 0, taxable_total = 0;
    if (!c.stock_items.empty() && !rng.chance(static_cast<int>(kServiceShare * 100))) {
      int lines = static_cast<int>(rng.range(1, 3));
      std::vector<char> used(c.stock_items.size());
      for (int k = 0; k < lines * 2 && static_cast<int>(v.inventory.size()) < lines; ++k) {
        int item = pick_item_by_weight();
        if (item < 0) break;
        if (used[item]) continue;
        used[item] = 1;
        const StockItem& it = c.stock_items[item];
        auto want = static_cast<std::int64_t>(wanted / lines * 100.0 / static_cast<double>(it.sale_rate) * 1000.0);
        std::int64_t qty = std::min(round_qty(it, want), stock_on_hand[item] / 1000 * 1000);
        if (qty <= 0) continue;
        stock_on_hand[item] -= qty;
        InventoryLine line;
        line.item = item;
        line.qty_milli = qty;
        line.rate = it.sale_rate;
        line.amount = qty * it.sale_rate / 1000;
        line.godown = static_cast<int>(rng.range(0, 2));
        line.ledger = inter ? sales_interstate : sales_local;
        taxable_total += line.amount;
        total += line.amount + add_gst(v, line.amount, it.gst_rate, inter, true);
        v.inventory.push_back(line);
      }
    }
    if (v.inventory.empty()) {
      Paise taxable = std::max<Paise>(static_cast<Paise>(wanted) * 100, 100000);
      v.lines.push_back({sales_services, taxable});
      taxable_total = taxable;
      total = taxable + add_gst(v, taxable, 18, inter, true);
    }
    booked_sales += static_cast<double>(taxable_total) / 100.0;
    Paise billed = settle_party(v, party, total, -1);
    bills[party].push_back({d.add_days(pay_days[party]), billed});
    return v;
  }

  // Books what `a` has built up as a line of `v` (debit for costs, credit for
  // incomes); returns the amount, 0 when nothing is due.
  Paise book(Accrual& a, Voucher& v, const Date& d, int sign) {
    Paise amount = unbooked(a, d);
    if (amount <= 0) return 0;
    a.booked += amount;
    v.lines.push_back({a.ledger, sign * amount});
    return amount;
  }

  Voucher purchase(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Purchase";
    v.stock_inward = true;
    int party = rng.pick(creditors);
    bool inter = interstate(party);
    Paise total = 0;
    if (!c.stock_items.empty()) {
      // Buy back what has run lowest against its level, up to a little above the level.
      std::vector<int> order(c.stock_items.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return static_cast<double>(stock_on_hand[a]) / target_qty[a] < static_cast<double>(stock_on_hand[b]) / target_qty[b];
      });
      int lines = static_cast<int>(rng.range(1, 4));
      for (int k = 0; k < lines && k < static_cast<int>(order.size()); ++k) {
        int item = order[static_cast<std::size_t>(k)];
        const StockItem& it = c.stock_items[item];
        auto level = static_cast<std::int64_t>(static_cast<double>(target_qty[item]) * between(1.0, 1.2));
        if (stock_on_hand[item] >= level) break;
        std::int64_t qty = round_qty(it, level - stock_on_hand[item]);
        stock_on_hand[item] += qty;
        InventoryLine line;
        line.item = item;
        line.qty_milli = qty;
        line.rate = it.cost_rate;
        line.amount = -(qty * it.cost_rate / 1000);
        line.godown = static_cast<int>(rng.range(0, 1));
        line.ledger = inter ? purchase_interstate : purchase_local;
        total += -line.amount + add_gst(v, -line.amount, it.gst_rate, inter, false);
        v.inventory.push_back(line);
      }
    }
    if (v.inventory.empty()) {
      // Nothing runs low (or nothing is stocked): goods bought for a job, or
      // without stock the cost of what was sold.
      Paise taxable = c.stock_items.empty() ? unbooked(cost_of_services, d) : 0;
      cost_of_services.booked += taxable;
      taxable = std::max<Paise>(taxable, rupees(2000, 15000));
      v.lines.push_back({inter ? purchase_interstate : purchase_local, -taxable});
      total = taxable + add_gst(v, taxable, 18, inter, false);
    }
    Paise billed = settle_party(v, party, total, 1);
    bills[party].push_back({d.add_days(pay_days[party]), billed});
    // Freight on the goods, paid to the transporter on delivery.
    if (Paise f = unbooked(freight_cost, d); f >= 20000) {
      book(freight_cost, v, d, -1);
      int from = f * 3 < cash_in_hand() ? cash : fund_payment(f);
      v.lines.push_back({from, f});
    }
    return v;
  }

  Paise cash_in_hand() const { return -balance[cash]; }

  // The account a payment of `amount` goes out of: a current account that
  // stays in credit with a cushion, else the overdraft.
  int fund_payment(Paise amount) {
    constexpr Paise kCushion = 5000000;  // Rs 50,000 left in the account
    int other = rng.pick(banks);
    if (-balance[other] - amount >= kCushion && rng.chance(30)) return other;
    int best = banks[0];
    for (int b : banks)
      if (-balance[b] > -balance[best]) best = b;
    return -balance[best] - amount >= kCushion ? best : overdraft;
  }

  // The account money comes into: the overdraft first while it is drawn.
  int receiving_account() {
    if (balance[overdraft] > 0 && rng.chance(40)) return overdraft;
    return rng.pick(banks);
  }

  // The party (of `parties`) whose earliest unpaid bill fell due first, on or
  // before `d`; -1 when none is due.
  int most_overdue(const std::vector<int>& parties, const Date& d) const {
    int best = -1;
    for (int p : parties) {
      if (bills[p].empty() || d < bills[p].front().due) continue;
      if (best < 0 || bills[p].front().due < bills[best].front().due) best = p;
    }
    return best;
  }

  // Settles every bill of `party` due by `d` (at least its earliest one);
  // returns the amount.
  Paise settle_bills(int party, const Date& d) {
    Paise amount = 0;
    while (!bills[party].empty() && (amount == 0 || !(d < bills[party].front().due))) {
      amount += bills[party].front().open;
      bills[party].pop_front();
    }
    return amount;
  }

  // Takes `amount` off the party's earliest bills (a TDS deduction, say).
  void reduce_bills(int party, Paise amount) {
    while (amount > 0 && !bills[party].empty()) {
      Paise take = std::min(amount, bills[party].front().open);
      bills[party].front().open -= take;
      amount -= take;
      if (bills[party].front().open == 0) bills[party].pop_front();
    }
  }

  // GST of the month set off and the rest paid, with the TDS deducted.
  bool statutory_payment(Voucher& v) {
    Paise to_pay = 0;
    Paise output = balance[out_cgst] + balance[out_sgst] + balance[out_igst];
    Paise input = -(balance[in_cgst] + balance[in_sgst] + balance[in_igst]);
    if (output > input && output > 0) {
      for (int l : {out_cgst, out_sgst, out_igst})
        if (balance[l] != 0) v.lines.push_back({l, -balance[l]});
      for (int l : {in_cgst, in_sgst, in_igst})
        if (balance[l] != 0) v.lines.push_back({l, -balance[l]});
      to_pay += output - input;
    }
    if (balance[tds_payable] > 0) {
      v.lines.push_back({tds_payable, -balance[tds_payable]});
      to_pay += balance[tds_payable];
    }
    if (to_pay <= 0) return false;
    v.lines.push_back({fund_payment(to_pay), to_pay});
    v.narration = "GST and TDS paid for the month";
    return true;
  }

  Voucher payment(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Payment";
    const int month = d.year * 12 + d.month;
    if (d.day >= 20 && statutory_month != month) {
      statutory_month = month;
      if (statutory_payment(v)) return v;
      v.lines.clear();
    }
    int roll = static_cast<int>(rng.range(0, 99));
    if (roll < 45) {
      if (int party = most_overdue(creditors, d); party >= 0) {
        Paise amount = settle_bills(party, d);
        v.party = party;
        // Suppliers are paid from the overdraft while the limit allows.
        int from = balance[overdraft] + amount <= overdraft_limit && rng.chance(50) ? overdraft : fund_payment(amount);
        v.lines = {{party, -amount}, {from, amount}};
        v.narration = "Paid by NEFT against bills";
        return v;
      }
    } else if (roll < 60) {
      for (int owed : {salary_payable, expenses_payable}) {
        if (balance[owed] <= 0) continue;
        Paise amount = balance[owed];
        v.lines = {{owed, -amount}, {fund_payment(amount), amount}};
        v.narration = owed == salary_payable ? "Salaries and wages paid" : "Provisions paid";
        return v;
      }
    }
    // An expense bill: the head that has built up most.
    Accrual* head = nullptr;
    for (Accrual& a : expense_heads)
      if (!head || unbooked(a, d) > unbooked(*head, d)) head = &a;
    Paise amount = head ? unbooked(*head, d) : 0;
    if (amount < 10000) {
      // Nothing much has built up: a small bill paid early.
      head = &expense_heads[static_cast<std::size_t>(rng.range(0, static_cast<std::int64_t>(expense_heads.size()) - 1))];
      amount = rupees(100, 500);
    }
    head->booked += amount;
    v.lines.push_back({head->ledger, -amount});
    Paise gst = 0;
    if (head->gst) {
      gst = percent_of(amount, 18);
      v.lines.push_back({in_cgst, -(gst / 2)});
      v.lines.push_back({in_sgst, -(gst - gst / 2)});
    }
    int from = (amount + gst) * 4 < cash_in_hand() && rng.chance(40) ? cash : fund_payment(amount + gst);
    v.lines.push_back({from, amount + gst});
    v.narration = "Being " + c.ledgers[head->ledger].name + " paid";
    return v;
  }

  Voucher receipt(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Receipt";
    int party = rng.chance(92) ? most_overdue(debtors, d) : -1;
    if (party < 0 && rng.chance(50)) {
      // Nobody is due: a good customer pays the oldest bill early.
      for (int p : debtors)
        if (!bills[p].empty() && pay_days[p] < 100 && (party < 0 || bills[p].front().due < bills[party].front().due))
          party = p;
    }
    if (party >= 0) {
      Paise amount = settle_bills(party, d);
      int to = amount < 2000000 && rng.chance(10) ? cash : receiving_account();
      v.party = party;
      v.lines = {{to, -amount}, {party, amount}};
      v.narration = to == cash ? "Received in cash" : "Received by cheque";
      return v;
    }
    Paise amount = unbooked(other_income, d);
    other_income.booked += amount;
    amount = std::max<Paise>(amount, rupees(200, 1500));
    v.lines = {{receiving_account(), -amount}, {rng.chance(60) ? interest_received : discount_received, amount}};
    v.narration = "Interest and discounts received";
    return v;
  }

  Voucher journal(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Journal";
    int kind = static_cast<int>(rng.range(0, 3));
    if (kind == 0 && book(salary_cost, v, d, -1) > 0) {
      v.lines.push_back({salary_payable, -v.lines.back().amount});
      v.narration = "Salary provision for the month";
    } else if (kind == 3 && book(wages_cost, v, d, -1) > 0) {
      v.lines.push_back({salary_payable, -v.lines.back().amount});
      v.narration = "Wages payable for the month";
    } else if (kind == 1 && book(depreciation_cost, v, d, -1) > 0) {
      v.lines.push_back({rng.pick(fixed_assets), -v.lines.back().amount});
      v.narration = "Depreciation for the month";
    } else {
      v.lines.clear();
      int party = rng.pick(creditors);
      for (int p : creditors)
        if (bills[p].size() > bills[party].size()) party = p;
      Paise amount = rupees(500, 8000);
      reduce_bills(party, amount);
      v.party = party;
      v.lines = {{party, -amount}, {tds_payable, amount}};
      v.narration = "TDS deducted u/s 194C";
    }
    return v;
  }

  // The accountant's year-end journal: everything built up and not yet
  // booked is provided for on 31 March, so each year carries its own costs.
  Voucher year_end_provisions(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Journal";
    v.narration = "Provisions for the year end";
    if (Paise a = book(salary_cost, v, d, -1) + book(wages_cost, v, d, -1); a > 0) v.lines.push_back({salary_payable, a});
    if (Paise a = book(depreciation_cost, v, d, -1); a > 0) v.lines.push_back({fixed_assets.back(), a});
    Paise others = book(freight_cost, v, d, -1);
    for (Accrual& head : expense_heads) others += book(head, v, d, -1);
    if (others > 0) v.lines.push_back({expenses_payable, others});
    return v;
  }

  Voucher contra(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Contra";
    int bank = rng.pick(banks);
    Paise amount = rupees(5, 100) * 1000;
    if (cash_in_hand() > 5000000) {  // more than Rs 50,000 in hand: deposit some
      amount = std::min(amount, cash_in_hand() - 2000000) / 100000 * 100000;
      v.lines = {{bank, -amount}, {cash, amount}};
      v.narration = "Cash deposited";
    } else {
      if (-balance[bank] - amount < 5000000) bank = overdraft;
      v.lines = {{cash, -amount}, {bank, amount}};
      v.narration = "Cash withdrawn";
    }
    return v;
  }

  void make_vouchers(int per_year) {
    Date fy_start = current_fy_start(c);
    Date prev_start = c.books_from;
    long prev_days = fy_start.to_days() - prev_start.to_days();
    long fy_days = current_fy_end(c).to_days() - fy_start.to_days() + 1;
    long elapsed = c.today.to_days() - fy_start.to_days() + 1;
    long current_count = static_cast<long>(static_cast<double>(per_year) * elapsed / fy_days + 0.5);

    struct Slot {
      long day;
      int type;
    };
    std::vector<Slot> slots;
    slots.reserve(static_cast<std::size_t>(per_year + current_count));
    auto draw = [&](long first_day, long days, long count) {
      for (long i = 0; i < count; ++i) {
        int roll = static_cast<int>(rng.range(0, 99));
        int type = roll < 35 ? 0 : roll < 50 ? 1 : roll < 70 ? 2 : roll < 88 ? 3 : roll < 95 ? 4 : 5;
        slots.push_back({first_day + rng.range(0, days - 1), type});
      }
    };
    draw(prev_start.to_days(), prev_days, per_year);
    draw(fy_start.to_days(), elapsed, current_count);
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.day < b.day; });

    c.vouchers.reserve(slots.size());
    for (const auto& l : c.ledgers) balance.push_back(l.opening);
    int counters[6] = {};
    int counter_year = -1;
    bool provided = false;
    auto add = [&](Voucher v, int type) {
      for (const auto& l : v.lines) balance[l.ledger] += l.amount;
      for (const auto& i : v.inventory) balance[i.ledger] += i.amount;
      int n = ++counters[type];
      if (type == 0) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "SI/%02d-%02d/%04d", counter_year % 100, (counter_year + 1) % 100, n);
        v.number = buf;
      } else {
        v.number = std::to_string(n);
      }
      c.vouchers.push_back(std::move(v));
    };
    for (const Slot& s : slots) {
      Date d = Date::from_days(s.day);
      if (!provided && !(d < fy_start)) {
        provided = true;
        Voucher v = year_end_provisions(fy_start.add_days(-1));
        if (v.lines.size() >= 2) add(std::move(v), 4);
      }
      if (d.financial_year_start() != counter_year) {
        counter_year = d.financial_year_start();
        std::fill(std::begin(counters), std::end(counters), 0);
      }
      Voucher v;
      switch (s.type) {
        case 0: v = sale(d); break;
        case 1: v = purchase(d); break;
        case 2: v = payment(d); break;
        case 3: v = receipt(d); break;
        case 4: v = journal(d); break;
        default: v = contra(d); break;
      }
      add(std::move(v), s.type);
    }
  }
};
}  // namespace

Company generate_company(const GeneratorOptions& o) {
  Builder b(o.seed * 0x9E3779B97F4A7C15ULL ^ fnv1a(o.name));
  b.c.name = o.name;
  b.c.today = o.today;
  b.c.books_from = Date{o.today.financial_year_start() - 1, 4, 1};
  b.c.groups = standard_groups();
  b.make_ledgers(o.ledgers);
  b.make_inventory(o.stock_items);
  b.make_plan(std::max(0, o.vouchers_per_year));
  b.balance_capital();
  b.make_party_bills();
  b.make_vouchers(std::max(0, o.vouchers_per_year));
  return std::move(b.c);
}

GeneratorOptions sample_options(Date today) {
  GeneratorOptions o;
  o.name = "Sharma Traders Pvt Ltd";
  o.seed = 2025;
  o.ledgers = 80;
  o.vouchers_per_year = 1500;
  o.stock_items = 30;
  o.today = today;
  return o;
}

}  // namespace tarvelo::sim
