#include "tally-sim/generator.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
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
    {"Cement Bag 50kg", "Hardware", "Nos", 28, "2523", 360},
    {"TMT Steel Rod 12mm", "Hardware", "Kgs", 18, "7214", 62},
    {"Wall Putty", "Hardware", "Kgs", 18, "3214", 18},
    {"Basmati Rice", "Grocery", "Kgs", 5, "1006", 85},
    {"Toor Dal", "Grocery", "Kgs", 5, "0713", 110},
    {"Sugar", "Grocery", "Kgs", 5, "1701", 38},
    {"Sunflower Oil", "Grocery", "Ltr", 5, "1512", 125},
    {"हल्दी पाउडर", "Grocery", "Kgs", 5, "0910", 160},
    {"A4 Paper Ream", "Stationery", "Nos", 12, "4802", 210},
    {"Ball Pen Box", "Stationery", "Box", 18, "9608", 95},
    {"Register 200 Pages", "Stationery", "Nos", 12, "4820", 55},
};
const std::vector<std::string> kVariants = {"", " Premium", " Economy", " (Bulk)", " Grade A", " Grade B", " Jumbo",
                                            " Mini", " Pro", " Classic"};

// The books being built, with the indexes of the ledgers vouchers use.
struct Builder {
  Company c;
  Rng rng;
  std::unordered_set<std::string> names;

  int capital = -1, term_loan = -1, director_loan = -1;
  std::vector<int> banks;
  int cash = -1;
  std::vector<int> fixed_assets;
  int rent_deposit = -1, staff_advance = -1;
  int out_cgst = -1, out_sgst = -1, out_igst = -1, in_cgst = -1, in_sgst = -1, in_igst = -1, tds_payable = -1;
  int audit_fees_payable = -1, salary_payable = -1;
  int sales_local = -1, sales_interstate = -1, sales_services = -1;
  int purchase_local = -1, purchase_interstate = -1;
  int freight = -1, wages = -1;
  int interest_received = -1, discount_received = -1;
  std::vector<int> indirect_expenses;
  int salary = -1, depreciation = -1, round_off = -1;
  std::vector<int> debtors, creditors;
  std::vector<std::int64_t> stock_on_hand;  // milli-units, follows the vouchers as they are made
  std::vector<Paise> balance;                // ledger balances, follow the vouchers as they are made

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
    audit_fees_payable = add_ledger("Audit Fees Payable", "Provisions", rupees(15, 40) * 1000);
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
    for (const char* name : {"Rent", "Electricity Charges", "Telephone & Internet", "Printing & Stationery",
                             "Bank Charges", "Audit Fees", "Repairs & Maintenance", "Travelling Expenses"})
      indirect_expenses.push_back(add_ledger(name, "Indirect Expenses"));
    c.groups.push_back({"Office Expenses", "Indirect Expenses"});
    for (const char* name : {"Tea & Refreshments", "Courier Charges"})
      indirect_expenses.push_back(add_ledger(name, "Office Expenses"));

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
    std::unordered_set<std::string> item_names;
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
      it.sale_rate = it.cost_rate * rng.range(110, 140) / 100;
      it.gst_rate = t.gst;
      it.hsn = t.hsn;
      std::int64_t units = it.unit_decimals ? rng.range(100, 800) : rng.range(20, 200);
      it.opening_qty_milli = units * 1000 + (it.unit_decimals ? rng.range(0, 999) : 0);
      c.stock_items.push_back(std::move(it));
    }
    for (const auto& it : c.stock_items) stock_on_hand.push_back(it.opening_qty_milli);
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
  void settle_party(Voucher& v, int party, Paise goods_and_tax, int party_sign) {
    Paise rounded = (goods_and_tax + 50) / 100 * 100;
    Paise diff = rounded - goods_and_tax;  // what the party pays beyond goods and tax
    v.party = party;
    v.lines.insert(v.lines.begin(), LedgerLine{party, party_sign * rounded});
    if (diff != 0 || rng.chance(30)) v.lines.push_back({round_off, -party_sign * diff});
  }

  Voucher sale(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Sales";
    int party = rng.pick(debtors);
    bool inter = interstate(party);
    Paise total = 0;
    if (!c.stock_items.empty() && rng.chance(85)) {
      int lines = static_cast<int>(rng.range(1, 3));
      std::vector<char> used(c.stock_items.size());
      for (int k = 0; k < lines * 2 && static_cast<int>(v.inventory.size()) < lines; ++k) {
        int item = static_cast<int>(rng.range(0, static_cast<std::int64_t>(c.stock_items.size()) - 1));
        const StockItem& it = c.stock_items[item];
        std::int64_t on_hand = stock_on_hand[item];
        if (used[item] || on_hand < 2000) continue;
        used[item] = 1;
        std::int64_t max_units = std::min<std::int64_t>(on_hand / 2000, it.unit_decimals ? 60 : 25);
        std::int64_t qty = rng.range(1, std::max<std::int64_t>(1, max_units)) * 1000;
        if (it.unit_decimals) qty += rng.range(0, 3) * 250;
        stock_on_hand[item] -= qty;
        InventoryLine line;
        line.item = item;
        line.qty_milli = qty;
        line.rate = it.sale_rate;
        line.amount = qty * it.sale_rate / 1000;
        line.godown = static_cast<int>(rng.range(0, 2));
        line.ledger = inter ? sales_interstate : sales_local;
        total += line.amount + add_gst(v, line.amount, it.gst_rate, inter, true);
        v.inventory.push_back(line);
      }
    }
    if (v.inventory.empty()) {
      Paise taxable = rupees(2000, 60000);
      v.lines.push_back({sales_services, taxable});
      total = taxable + add_gst(v, taxable, 18, inter, true);
    }
    settle_party(v, party, total, -1);
    return v;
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
      int lines = static_cast<int>(rng.range(1, 4));
      std::vector<char> used(c.stock_items.size());
      for (int k = 0; k < lines; ++k) {
        // Restock what runs lowest most of the time.
        int item = static_cast<int>(rng.range(0, static_cast<std::int64_t>(c.stock_items.size()) - 1));
        if (rng.chance(60)) {
          item = static_cast<int>(std::min_element(stock_on_hand.begin(), stock_on_hand.end()) - stock_on_hand.begin());
          if (used[item]) continue;
        }
        if (used[item]) continue;
        used[item] = 1;
        const StockItem& it = c.stock_items[item];
        std::int64_t qty = (it.unit_decimals ? rng.range(40, 200) : rng.range(10, 40)) * 1000;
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
      Paise taxable = rupees(5000, 150000);
      v.lines.push_back({inter ? purchase_interstate : purchase_local, -taxable});
      total = taxable + add_gst(v, taxable, 18, inter, false);
    }
    settle_party(v, party, total, 1);
    if (rng.chance(15)) {
      // Freight paid in cash along with the bill.
      Paise f = rupees(200, 3000);
      v.lines.push_back({freight, -f});
      v.lines.push_back({cash, f});
    }
    return v;
  }

  int bank_or_cash(int cash_percent) { return rng.chance(cash_percent) ? cash : rng.pick(banks); }

  // A party with something outstanding (`sign` -1: debit, debtors; +1:
  // credit, creditors) and a part of what it owes, or an advance.
  std::pair<int, Paise> settlement(const std::vector<int>& parties, int sign) {
    int party = rng.pick(parties);
    for (int tries = 0; tries < 6 && sign * balance[party] < 100000; ++tries) party = rng.pick(parties);
    Paise due = sign * balance[party];
    if (due < 100000) return {party, rupees(2000, 50000)};
    return {party, std::max<Paise>(100000, due * rng.range(40, 100) / 100 / 100 * 100)};
  }

  Paise cash_in_hand() const { return -balance[cash]; }

  Voucher payment(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Payment";
    int from = bank_or_cash(20);
    if (rng.chance(55)) {
      auto [party, amount] = settlement(creditors, 1);
      if (from == cash && amount > cash_in_hand()) from = rng.pick(banks);
      v.party = party;
      v.lines = {{party, -amount}, {from, amount}};
      v.narration = from == cash ? "Paid in cash" : "Paid by NEFT";
    } else {
      int expense = rng.chance(25) ? salary : rng.pick(indirect_expenses);
      Paise amount = expense == salary ? rupees(15000, 90000) : rupees(300, 25000);
      if (from == cash && amount * 2 > cash_in_hand()) from = rng.pick(banks);
      v.lines.push_back({expense, -amount});
      Paise gst = 0;
      if (expense != salary && rng.chance(40)) {
        gst = percent_of(amount, 18);
        v.lines.push_back({in_cgst, -(gst / 2)});
        v.lines.push_back({in_sgst, -(gst - gst / 2)});
      }
      v.lines.push_back({from, amount + gst});
      v.narration = "Being " + c.ledgers[expense].name + " paid";
    }
    return v;
  }

  Voucher receipt(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Receipt";
    int to = bank_or_cash(15);
    if (rng.chance(92)) {
      auto [party, amount] = settlement(debtors, -1);
      v.party = party;
      v.lines = {{to, -amount}, {party, amount}};
      v.narration = to == cash ? "Received in cash" : "Received by cheque";
    } else {
      Paise amount = rupees(500, 15000);
      v.lines = {{to, -amount}, {rng.chance(50) ? interest_received : discount_received, amount}};
    }
    return v;
  }

  Voucher journal(const Date& d) {
    Voucher v;
    v.date = d;
    v.type = "Journal";
    int kind = static_cast<int>(rng.range(0, 3));
    if (kind == 0) {
      Paise amount = rupees(40000, 250000);
      v.lines = {{salary, -amount}, {salary_payable, amount}};
      v.narration = "Salary provision for the month";
    } else if (kind == 1) {
      int asset = rng.pick(fixed_assets);
      Paise amount = rupees(2000, 30000);
      v.lines = {{depreciation, -amount}, {asset, amount}};
      v.narration = "Depreciation for the month";
    } else if (kind == 2) {
      int party = rng.pick(creditors);
      Paise amount = rupees(500, 8000);
      v.party = party;
      v.lines = {{party, -amount}, {tds_payable, amount}};
      v.narration = "TDS deducted u/s 194C";
    } else {
      Paise amount = rupees(1000, 20000);
      v.lines = {{rng.chance(50) ? wages : freight, -amount}, {audit_fees_payable, amount}};
      v.narration = "Expenses payable";
    }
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
    for (const Slot& s : slots) {
      Date d = Date::from_days(s.day);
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
      for (const auto& l : v.lines) balance[l.ledger] += l.amount;
      for (const auto& i : v.inventory) balance[i.ledger] += i.amount;
      int n = ++counters[s.type];
      if (s.type == 0) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "SI/%02d-%02d/%04d", counter_year % 100, (counter_year + 1) % 100, n);
        v.number = buf;
      } else {
        v.number = std::to_string(n);
      }
      c.vouchers.push_back(std::move(v));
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
  b.balance_capital();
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
