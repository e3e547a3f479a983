/*
 * Loads companies' books from a JSON document, computes balances over a date period, formats
 * amounts and quantities as text, and writes the books back out as JSON. load_books_file parses
 * the file and hands it to books_from_json, which builds each Company through company_from_json:
 * the standard group tree first, then the file's groups, ledgers, stock masters and vouchers, with
 * vouchers stably sorted by date. That date order is shared state the rest depends on: vouchers_in
 * binary-searches it, compute_balances splits vouchers into before-period and in-period by it, and
 * alter_books inserts in a way that keeps it. Amounts are integer paise and quantities integer
 * thousandths of a unit; books_to_json converts both back to decimal numbers and leaves out the
 * standard groups, which loading adds again.
 */
#include "tally-sim/books.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

namespace tarvelo::sim {

// The financial year runs from 1 April of the year Date::financial_year_start gives for today to
// 31 March of the year after.
Date current_fy_start(const Company& c) { return Date{c.today.financial_year_start(), 4, 1}; }
Date current_fy_end(const Company& c) { return Date{c.today.financial_year_start() + 1, 3, 31}; }

// Exact, case-sensitive match against the six primary income and expense groups; compute_balances
// uses it to make ledgers under these groups restart at zero each financial year.
bool is_profit_and_loss_group(const std::string& g) {
  return g == "Sales Accounts" || g == "Purchase Accounts" || g == "Direct Incomes" ||
         g == "Indirect Incomes" || g == "Direct Expenses" || g == "Indirect Expenses";
}

// Fifteen primary groups (empty parent) followed by thirteen sub-groups, each naming a primary as
// parent. company_from_json starts every company with this list and skips any file group whose
// name is already present, so these can't be redefined.
std::vector<Group> standard_groups() {
  return {
      {"Capital Account", ""},
      {"Loans (Liability)", ""},
      {"Current Liabilities", ""},
      {"Fixed Assets", ""},
      {"Investments", ""},
      {"Current Assets", ""},
      {"Branch / Divisions", ""},
      {"Misc. Expenses (ASSET)", ""},
      {"Suspense A/c", ""},
      {"Sales Accounts", ""},
      {"Purchase Accounts", ""},
      {"Direct Incomes", ""},
      {"Indirect Incomes", ""},
      {"Direct Expenses", ""},
      {"Indirect Expenses", ""},
      {"Reserves & Surplus", "Capital Account"},
      {"Bank OD A/c", "Loans (Liability)"},
      {"Secured Loans", "Loans (Liability)"},
      {"Unsecured Loans", "Loans (Liability)"},
      {"Duties & Taxes", "Current Liabilities"},
      {"Provisions", "Current Liabilities"},
      {"Sundry Creditors", "Current Liabilities"},
      {"Bank Accounts", "Current Assets"},
      {"Cash-in-Hand", "Current Assets"},
      {"Deposits (Asset)", "Current Assets"},
      {"Loans & Advances (Asset)", "Current Assets"},
      {"Stock-in-Hand", "Current Assets"},
      {"Sundry Debtors", "Current Assets"},
  };
}

// Linear scan returning the index of the first group with that name, or -1 when there is none.
int find_group(const Company& c, const std::string& name) {
  for (std::size_t i = 0; i < c.groups.size(); ++i)
    if (c.groups[i].name == name) return static_cast<int>(i);
  return -1;
}

int find_ledger(const Company& c, const std::string& name) {
  for (std::size_t i = 0; i < c.ledgers.size(); ++i)
    if (c.ledgers[i].name == name) return static_cast<int>(i);
  return -1;
}

// Climbs parent links to the top-level group and returns its index. An unknown group gives -1; a
// parent name that matches no group stops the climb at the last group found; after 64 steps the
// current group is returned as is.
int primary_group_of(const Company& c, const std::string& group) {
  int g = find_group(c, group);
  // The depth bound guards against a books file whose groups form a cycle.
  for (int depth = 0; g >= 0 && depth < 64; ++depth) {
    const std::string& parent = c.groups[g].parent;
    if (parent.empty()) return g;
    int p = find_group(c, parent);
    if (p < 0) return g;
    g = p;
  }
  return g;
}

// Account lines come first, then inventory lines, each reduced to its ledger index and amount.
std::vector<FlatLine> voucher_lines(const Voucher& v) {
  std::vector<FlatLine> out;
  out.reserve(v.lines.size() + v.inventory.size());
  for (const auto& l : v.lines) out.push_back({l.ledger, l.amount});
  for (const auto& i : v.inventory) out.push_back({i.ledger, i.amount});
  return out;
}

// Needs c.vouchers sorted by date ascending. Returns the half-open index range of vouchers dated
// from..to inclusive; for dates 1, 5, 5, 9 and a period 5..5 the result is [1, 3). When from is
// after to, the upper search starts at first and the range is empty.
std::pair<std::size_t, std::size_t> vouchers_in(const Company& c, const Period& period) {
  auto first = std::lower_bound(c.vouchers.begin(), c.vouchers.end(), period.from,
                                [](const Voucher& v, const Date& d) { return v.date < d; });
  auto last = std::upper_bound(first, c.vouchers.end(), period.to,
                               [](const Date& d, const Voucher& v) { return d < v.date; });
  return {static_cast<std::size_t>(first - c.vouchers.begin()),
          static_cast<std::size_t>(last - c.vouchers.begin())};
}

// Both counters are derived from counts, not stored. With 28 groups and 3 ledgers and no stock
// masters, masters is 31; with 10 vouchers and 0 alterations, vouchers is 41, and each alter_books
// call adds one voucher and one alteration, so 43 after one call.
AlterIds alter_ids(const Company& c) {
  AlterIds ids;
  ids.masters = static_cast<std::int64_t>(c.groups.size() + c.ledgers.size() + c.stock_items.size() +
                                          c.stock_categories.size() + c.godowns.size());
  ids.vouchers = ids.masters + static_cast<std::int64_t>(c.vouchers.size()) + c.alterations;
  return ids;
}

// Adds a two-line journal of 1,234.56 dated today, numbered ALT/n from the new alteration count.
// The lines sum to zero; by the sign rule of compute_balances the negative line is the debit.
void alter_books(Company& c) {
  if (c.ledgers.size() < 2) throw std::runtime_error("'" + c.name + "' has too few ledgers to enter a voucher");
  // Returns the first ledger whose top-level group has the given name, or -1.
  auto first_under = [&](const char* primary) {
    for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
      const int g = primary_group_of(c, c.ledgers[i].parent);
      if (g >= 0 && c.groups[static_cast<std::size_t>(g)].name == primary) return static_cast<int>(i);
    }
    return -1;
  };
  int expense = first_under("Indirect Expenses");
  int cash = first_under("Cash-in-Hand");
  // If either search fails or both find the same ledger, the first two ledgers are used, which the
  // size check above guarantees exist.
  if (expense < 0 || cash < 0 || expense == cash) {
    expense = 0;
    cash = 1;
  }
  ++c.alterations;
  Voucher v;
  v.date = c.today;
  v.type = "Journal";
  v.number = "ALT/" + std::to_string(c.alterations);
  v.lines = {{expense, -123456}, {cash, 123456}};
  // upper_bound places the new voucher after every voucher of the same date, keeping the date
  // order that vouchers_in and compute_balances rely on.
  auto at = std::upper_bound(c.vouchers.begin(), c.vouchers.end(), v.date,
                             [](const Date& d, const Voucher& x) { return d < x.date; });
  c.vouchers.insert(at, std::move(v));
}

// Thousandths of a unit times a paise rate is in thousandths of a paisa; the 128-bit product can't
// overflow. Example: 2500 (2.5 units) at 1999 gives 4997500, plus 500 is 4998000, divided by 1000
// is 4998 paise; -1500 at 3 gives -4500, minus 500 is -5000, so -5.
static Paise stock_value(std::int64_t qty_milli, Paise rate) {
  // Rounded to the paisa, half away from zero.
  __int128 v = static_cast<__int128>(qty_milli) * rate;
  __int128 q = (v >= 0 ? v + 500 : v - 500) / 1000;
  return static_cast<Paise>(q);
}

// Opening balances start from each ledger's stored opening (zero for income and expense ledgers)
// plus every voucher line before the period; closing adds the period's lines to the opening.
// Ledger balances and stock value are then summed into their group and every ancestor group.
BalanceSheet compute_balances(const Company& c, const Period& period) {
  BalanceSheet out;
  out.ledgers.resize(c.ledgers.size());
  out.groups.resize(c.groups.size());
  out.stock_opening_qty_milli.resize(c.stock_items.size());

  // Which ledgers restart at 0 every financial year.
  std::vector<char> pnl(c.ledgers.size());
  std::vector<int> ledger_group(c.ledgers.size());
  std::vector<int> group_parent(c.groups.size(), -1);
  // Parent indices are resolved once so add_up can climb without name lookups; an unknown parent
  // gives -1.
  for (std::size_t g = 0; g < c.groups.size(); ++g) group_parent[g] = find_group(c, c.groups[g].parent);
  // emplace keeps the first index for a repeated name, matching find_group's first-match rule.
  std::unordered_map<std::string, int> group_index;
  for (std::size_t g = 0; g < c.groups.size(); ++g) group_index.emplace(c.groups[g].name, static_cast<int>(g));
  for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
    auto it = group_index.find(c.ledgers[i].parent);
    // A ledger whose group is unknown gets -1, and add_up then adds it to no group.
    ledger_group[i] = it == group_index.end() ? -1 : it->second;
    int p = primary_group_of(c, c.ledgers[i].parent);
    pnl[i] = p >= 0 && is_profit_and_loss_group(c.groups[p].name);
    out.ledgers[i].opening = pnl[i] ? 0 : c.ledgers[i].opening;
  }
  for (std::size_t s = 0; s < c.stock_items.size(); ++s)
    out.stock_opening_qty_milli[s] = c.stock_items[s].opening_qty_milli;

  const Date fy_of_from{period.from.financial_year_start(), 4, 1};
  // Inward vouchers raise the item's quantity and all others lower it.
  auto stock_move = [](const Voucher& v, const InventoryLine& i) {
    return v.stock_inward ? i.qty_milli : -i.qty_milli;
  };

  // Lines before the period build the opening balances.
  auto [first, last] = vouchers_in(c, period);
  for (std::size_t k = 0; k < first; ++k) {
    const Voucher& v = c.vouchers[k];
    // True for vouchers on or after 1 April of the period's financial year. Earlier-year lines of
    // income and expense ledgers are left out of the opening, while balance-sheet ledgers carry
    // every earlier line.
    bool same_fy = !(v.date < fy_of_from);
    for (const auto& l : v.lines)
      if (!pnl[l.ledger] || same_fy) out.ledgers[l.ledger].opening += l.amount;
    for (const auto& i : v.inventory) {
      if (!pnl[i.ledger] || same_fy) out.ledgers[i.ledger].opening += i.amount;
      // Stock quantities take every earlier voucher, whatever its year.
      out.stock_opening_qty_milli[i.item] += stock_move(v, i);
    }
  }
  for (auto& b : out.ledgers) b.closing = b.opening;
  out.stock_closing_qty_milli = out.stock_opening_qty_milli;
  // Lines inside the period go into closing for every ledger, income and expense ledgers included.
  for (std::size_t k = first; k < last; ++k) {
    const Voucher& v = c.vouchers[k];
    for (const auto& l : v.lines) out.ledgers[l.ledger].closing += l.amount;
    for (const auto& i : v.inventory) {
      out.ledgers[i.ledger].closing += i.amount;
      out.stock_closing_qty_milli[i.item] += stock_move(v, i);
    }
  }

  // Roll ledgers (and stock) up through the group tree.
  auto add_up = [&](int g, Paise opening, Paise closing) {
    // Adds to group g and each ancestor until -1; the depth bound stops a parent cycle from
    // looping forever.
    for (int depth = 0; g >= 0 && depth < 64; ++depth) {
      out.groups[g].opening += opening;
      out.groups[g].closing += closing;
      g = group_parent[g];
    }
  };
  for (std::size_t i = 0; i < c.ledgers.size(); ++i)
    add_up(ledger_group[i], out.ledgers[i].opening, out.ledgers[i].closing);
  // Stock value goes only into the Stock-in-Hand group and its ancestors, never into a ledger, and
  // only when that group exists and there are stock items.
  int stock_group = find_group(c, "Stock-in-Hand");
  if (stock_group >= 0 && !c.stock_items.empty()) {
    Paise opening = 0, closing = 0;
    for (std::size_t s = 0; s < c.stock_items.size(); ++s) {
      // Each item is rounded before summing, so the total can differ from rounding the unrounded
      // sum.
      opening += stock_value(out.stock_opening_qty_milli[s], c.stock_items[s].cost_rate);
      closing += stock_value(out.stock_closing_qty_milli[s], c.stock_items[s].cost_rate);
    }
    // Stock on hand is an asset: a debit, so negative.
    add_up(stock_group, -opening, -closing);
  }
  return out;
}

// ---- text forms ---------------------------------------------------------

std::string format_amount(Paise amount) {
  bool negative = amount < 0;
  // Negation is done in unsigned arithmetic so the most negative value still gets a magnitude.
  unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(amount)
                                  : static_cast<unsigned long long>(amount);
  std::string rupees = std::to_string(a / 100);
  std::string grouped;
  int n = static_cast<int>(rupees.size());
  // Indian grouping: the last three digits, then pairs.
  for (int i = 0; i < n; ++i) {
    grouped.push_back(rupees[i]);
    int left = n - 1 - i;
    // Example: 1234567890 paise gives rupees 12345678; commas follow the digits with 7, 5 and 3
    // digits left, giving 1,23,45,678.90.
    if (left > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) grouped.push_back(',');
  }
  unsigned paise = static_cast<unsigned>(a % 100);
  std::string out;
  out.reserve(grouped.size() + 4);
  if (negative) out.push_back('-');
  out += grouped;
  out.push_back('.');
  // Paise always print as two digits, so -5 prints as -0.05.
  out.push_back(static_cast<char>('0' + paise / 10));
  out.push_back(static_cast<char>('0' + paise % 10));
  return out;
}

std::string format_qty(std::int64_t qty_milli, const StockItem& item) {
  bool negative = qty_milli < 0;
  std::int64_t a = negative ? -qty_milli : qty_milli;
  std::string out = negative ? "-" : "";
  // Any positive unit_decimals prints exactly three decimals: 2500 in Kgs prints as 2.500 Kgs,
  // while 2500 in Nos with zero decimals prints as 2 Nos.
  if (item.unit_decimals > 0) {
    char frac[8];
    std::snprintf(frac, sizeof frac, "%03lld", static_cast<long long>(a % 1000));
    out += std::to_string(a / 1000) + "." + frac;
  } else {
    // Whole units; a fraction (only possible from a books file) is cut.
    out += std::to_string(a / 1000);
  }
  out += " " + item.unit;
  return out;
}

// ---- books files -----------------------------------------------------------

namespace {

// Every loading error is a runtime_error whose text starts with "books file:" and names where in
// the document it was found.
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw std::runtime_error("books file: " + where + ": " + what);
}

// A missing key reaches here as null (the callers pass an empty json as default) and counts as
// zero. The 1e15 bound keeps the value times 100 within 64 bits; 12.5 becomes 1250.
Paise to_paise(const nlohmann::json& v, const std::string& where) {
  if (v.is_null()) return 0;
  if (!v.is_number()) bad(where, "expected a number");
  double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > 1e15) bad(where, "amount out of range");
  return static_cast<Paise>(std::llround(d * 100.0));
}

// Same rules as to_paise in thousandths: 1.25 becomes 1250, and the 1e12 bound keeps the product
// within 64 bits.
std::int64_t to_milli(const nlohmann::json& v, const std::string& where) {
  if (v.is_null()) return 0;
  if (!v.is_number()) bad(where, "expected a number");
  double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > 1e12) bad(where, "quantity out of range");
  return static_cast<std::int64_t>(std::llround(d * 1000.0));
}

// A missing or null key gives an empty string unless required; a present empty string passes even
// when required.
std::string text(const nlohmann::json& obj, const char* key, const std::string& where,
                 bool required = false) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) {
    if (required) bad(where, std::string("missing \"") + key + "\"");
    return "";
  }
  if (!it->is_string()) bad(where, std::string("\"") + key + "\" must be text");
  return it->get<std::string>();
}

// Dates are always required.
Date date_of(const nlohmann::json& obj, const char* key, const std::string& where) {
  auto d = Date::parse(text(obj, key, where, true));
  if (!d) bad(where, std::string("\"") + key + "\" is not a date YYYY-MM-DD");
  return *d;
}

// Case-insensitive substring test, so "Purchase Order" counts as inward and "Sales" does not. This
// is only the default for a voucher without its own stock_inward.
bool is_inward_type(const std::string& type) {
  std::string t = type;
  for (auto& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t.find("purchase") != std::string::npos || t.find("receipt note") != std::string::npos ||
         t.find("material in") != std::string::npos || t.find("rejection out") != std::string::npos;
}

const nlohmann::json& list(const nlohmann::json& obj, const char* key, const std::string& where) {
  // Returning a reference to a static empty array lets callers loop over a missing list with no
  // special case.
  static const nlohmann::json empty = nlohmann::json::array();
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return empty;
  if (!it->is_array()) bad(where, std::string("\"") + key + "\" must be a list");
  return *it;
}

// Builds one company; vouchers may refer only to ledgers, stock items and godowns defined before
// them in this object or created by godown_of. A value of the wrong type given to value(), such as
// text in decimals or gst_rate, raises a json exception, which load_books_file rewraps.
Company company_from_json(const nlohmann::json& j, std::size_t index) {
  std::string where = "companies[" + std::to_string(index) + "]";
  if (!j.is_object()) bad(where, "expected an object");
  Company c;
  c.name = text(j, "name", where, true);
  if (c.name.empty()) bad(where, "empty company name");
  // today defaults to the current date; books_from defaults to 1 April of the year before the
  // current financial year's start year.
  c.today = j.contains("today") ? date_of(j, "today", where) : today();
  c.books_from = j.contains("books_from") ? date_of(j, "books_from", where)
                                          : Date{c.today.financial_year_start() - 1, 4, 1};
  c.groups = standard_groups();
  for (const auto& g : list(j, "groups", where)) {
    std::string w = where + ".groups";
    Group grp{text(g, "name", w, true), text(g, "parent", w)};
    // A group whose name already exists, standard or earlier in the file, is skipped without
    // error.
    if (find_group(c, grp.name) >= 0) continue;
    c.groups.push_back(std::move(grp));
  }
  // Parents are checked only after all groups are added, so a group may name a parent listed later
  // in the file.
  for (const auto& g : c.groups)
    if (!g.parent.empty() && find_group(c, g.parent) < 0) bad(where, "group \"" + g.name + "\" has an unknown parent");

  std::unordered_map<std::string, int> ledger_index;
  for (const auto& l : list(j, "ledgers", where)) {
    std::string w = where + ".ledgers";
    Ledger led;
    led.name = text(l, "name", w, true);
    led.parent = text(l, "parent", w, true);
    if (find_group(c, led.parent) < 0) bad(w, "ledger \"" + led.name + "\" names unknown group \"" + led.parent + "\"");
    led.opening = to_paise(l.value("opening", nlohmann::json()), w + "." + led.name + ".opening");
    if (auto p = l.find("party"); p != l.end() && p->is_object()) {
      auto& d = led.party;
      for (const auto& a : list(*p, "address", w)) {
        if (!a.is_string()) bad(w, "address lines must be text");
        d.address.push_back(a.get<std::string>());
      }
      d.state = text(*p, "state", w);
      d.country = text(*p, "country", w);
      d.gst_registration_type = text(*p, "gst_registration_type", w);
      d.gstin = text(*p, "gstin", w);
      d.pan = text(*p, "pan", w);
      d.phone = text(*p, "phone", w);
      d.mobile = text(*p, "mobile", w);
      d.contact = text(*p, "contact", w);
      d.email = text(*p, "email", w);
      d.credit_period = text(*p, "credit_period", w);
      d.credit_limit = to_paise(p->value("credit_limit", nlohmann::json()), w);
      d.bank_name = text(*p, "bank_name", w);
      d.account_number = text(*p, "account_number", w);
      d.ifsc = text(*p, "ifsc", w);
    }
    // Ledger names must be unique; their indices are what voucher lines store.
    if (!ledger_index.emplace(led.name, static_cast<int>(c.ledgers.size())).second)
      bad(w, "duplicate ledger \"" + led.name + "\"");
    c.ledgers.push_back(std::move(led));
  }

  // Categories and godowns are taken as given: their names are not checked for duplicates and
  // their parents not checked at all.
  for (const auto& s : list(j, "stock_categories", where))
    c.stock_categories.push_back({text(s, "name", where, true), text(s, "parent", where)});
  for (const auto& s : list(j, "godowns", where))
    c.godowns.push_back({text(s, "name", where, true), text(s, "parent", where)});
  std::unordered_map<std::string, int> item_index;
  for (const auto& s : list(j, "stock_items", where)) {
    std::string w = where + ".stock_items";
    StockItem it;
    it.name = text(s, "name", w, true);
    it.parent = text(s, "parent", w);
    it.category = text(s, "category", w);
    it.unit = text(s, "unit", w);
    if (it.unit.empty()) it.unit = "Nos";
    // Without "decimals", Kgs and Ltr get 3 and every other unit gets 0; the unit defaults to Nos.
    it.unit_decimals = s.value("decimals", (it.unit == "Kgs" || it.unit == "Ltr") ? 3 : 0);
    it.opening_qty_milli = to_milli(s.value("opening_qty", nlohmann::json()), w);
    it.cost_rate = to_paise(s.value("cost_rate", nlohmann::json()), w);
    it.sale_rate = to_paise(s.value("sale_rate", nlohmann::json()), w);
    it.gst_rate = s.value("gst_rate", 18);
    it.hsn = text(s, "hsn", w);
    if (!item_index.emplace(it.name, static_cast<int>(c.stock_items.size())).second)
      bad(w, "duplicate stock item \"" + it.name + "\"");
    c.stock_items.push_back(std::move(it));
  }

  // Maps a ledger name to its index, failing for any name not in the ledgers list.
  auto ledger_of = [&](const std::string& name, const std::string& w) {
    auto it = ledger_index.find(name);
    if (it == ledger_index.end()) bad(w, "unknown ledger \"" + name + "\"");
    return it->second;
  };
  // An inventory line without a godown uses "Main Location", created on first use; a named godown
  // that doesn't exist is an error, even when that name is "Main Location".
  auto godown_of = [&](const std::string& name, const std::string& w) {
    std::string n = name.empty() ? "Main Location" : name;
    for (std::size_t g = 0; g < c.godowns.size(); ++g)
      if (c.godowns[g].name == n) return static_cast<int>(g);
    if (!name.empty()) bad(w, "unknown godown \"" + name + "\"");
    c.godowns.push_back({n, ""});
    return static_cast<int>(c.godowns.size() - 1);
  };
  std::size_t vi = 0;
  for (const auto& v : list(j, "vouchers", where)) {
    std::string w = where + ".vouchers[" + std::to_string(vi++) + "]";
    Voucher vch;
    vch.date = date_of(v, "date", w);
    vch.type = text(v, "type", w, true);
    vch.number = text(v, "number", w);
    vch.narration = text(v, "narration", w);
    std::string party = text(v, "party", w);
    if (!party.empty()) vch.party = ledger_of(party, w);
    vch.stock_inward = v.value("stock_inward", is_inward_type(vch.type));
    for (const auto& l : list(v, "lines", w))
      vch.lines.push_back({ledger_of(text(l, "ledger", w, true), w), to_paise(l.value("amount", nlohmann::json()), w)});
    for (const auto& i : list(v, "inventory", w)) {
      InventoryLine line;
      auto it = item_index.find(text(i, "item", w, true));
      if (it == item_index.end()) bad(w, "unknown stock item \"" + text(i, "item", w) + "\"");
      line.item = it->second;
      line.qty_milli = to_milli(i.value("qty", nlohmann::json()), w);
      line.rate = to_paise(i.value("rate", nlohmann::json()), w);
      line.amount = to_paise(i.value("amount", nlohmann::json()), w);
      line.godown = godown_of(text(i, "godown", w), w);
      line.ledger = ledger_of(text(i, "ledger", w, true), w);
      vch.inventory.push_back(line);
    }
    c.vouchers.push_back(std::move(vch));
  }
  // stable_sort keeps vouchers of the same date in file order.
  std::stable_sort(c.vouchers.begin(), c.vouchers.end(),
                   [](const Voucher& a, const Voucher& b) { return a.date < b.date; });
  return c;
}

// Converts back to decimal units for writing; reading these back rounds to the nearest paisa or
// thousandth again.
double rupees(Paise p) { return static_cast<double>(p) / 100.0; }
double units(std::int64_t milli) { return static_cast<double>(milli) / 1000.0; }

}  // namespace

std::vector<Company> books_from_json(const nlohmann::json& doc) {
  if (!doc.is_object() || !doc.contains("companies") || !doc["companies"].is_array())
    throw std::runtime_error("books file: expected an object with a \"companies\" list");
  std::vector<Company> out;
  // Each new company is checked against those before it, so a repeated name fails at its second
  // occurrence.
  for (std::size_t i = 0; i < doc["companies"].size(); ++i) {
    out.push_back(company_from_json(doc["companies"][i], i));
    for (std::size_t k = 0; k + 1 < out.size(); ++k)
      if (out[k].name == out.back().name) throw std::runtime_error("books file: duplicate company \"" + out.back().name + "\"");
  }
  if (out.empty()) throw std::runtime_error("books file: no companies");
  return out;
}

// Both JSON syntax errors and json exceptions raised while converting values come out as
// runtime_error with the "books file:" prefix.
std::vector<Company> load_books_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("books file: cannot open " + path);
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error("books file: " + path + " is not valid JSON: " + e.what());
  }
  try {
    return books_from_json(doc);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("books file: ") + e.what());
  }
}

nlohmann::json books_to_json(const std::vector<Company>& companies) {
  nlohmann::json out = {{"companies", nlohmann::json::array()}};
  const auto standard = standard_groups();
  for (const auto& c : companies) {
    nlohmann::json j = {{"name", c.name}, {"today", c.today.iso()}, {"books_from", c.books_from.iso()}};
    j["groups"] = nlohmann::json::array();
    for (const auto& g : c.groups) {
      // Standard groups are left out because company_from_json always adds them back.
      bool is_standard = std::any_of(standard.begin(), standard.end(), [&](const Group& s) { return s.name == g.name; });
      if (!is_standard) j["groups"].push_back({{"name", g.name}, {"parent", g.parent}});
    }
    j["ledgers"] = nlohmann::json::array();
    for (const auto& l : c.ledgers) {
      nlohmann::json led = {{"name", l.name}, {"parent", l.parent}, {"opening", rupees(l.opening)}};
      const auto& d = l.party;
      // Party details are written only when address, state, GSTIN, email, phone, mobile or bank
      // name is set.
      if (!d.address.empty() || !d.state.empty() || !d.gstin.empty() || !d.email.empty() || !d.phone.empty() ||
          !d.mobile.empty() || !d.bank_name.empty()) {
        led["party"] = {{"address", d.address}, {"state", d.state}, {"country", d.country},
                        {"gst_registration_type", d.gst_registration_type}, {"gstin", d.gstin},
                        {"pan", d.pan}, {"phone", d.phone}, {"mobile", d.mobile}, {"contact", d.contact},
                        {"email", d.email}, {"credit_period", d.credit_period},
                        {"credit_limit", rupees(d.credit_limit)}, {"bank_name", d.bank_name},
                        {"account_number", d.account_number}, {"ifsc", d.ifsc}};
      }
      j["ledgers"].push_back(std::move(led));
    }
    j["stock_categories"] = nlohmann::json::array();
    for (const auto& s : c.stock_categories) j["stock_categories"].push_back({{"name", s.name}, {"parent", s.parent}});
    j["godowns"] = nlohmann::json::array();
    for (const auto& s : c.godowns) j["godowns"].push_back({{"name", s.name}, {"parent", s.parent}});
    j["stock_items"] = nlohmann::json::array();
    for (const auto& s : c.stock_items)
      j["stock_items"].push_back({{"name", s.name}, {"parent", s.parent}, {"category", s.category},
                                  {"unit", s.unit}, {"decimals", s.unit_decimals},
                                  {"opening_qty", units(s.opening_qty_milli)}, {"cost_rate", rupees(s.cost_rate)},
                                  {"sale_rate", rupees(s.sale_rate)}, {"gst_rate", s.gst_rate}, {"hsn", s.hsn}});
    j["vouchers"] = nlohmann::json::array();
    for (const auto& v : c.vouchers) {
      nlohmann::json vj = {{"date", v.date.iso()}, {"type", v.type}, {"number", v.number}};
      // A party of -1 means the voucher names none, and then no "party" key is written.
      if (v.party >= 0) vj["party"] = c.ledgers[v.party].name;
      if (!v.narration.empty()) vj["narration"] = v.narration;
      // Written even when it matches the type-based default, so reloading never re-derives it from
      // the type.
      vj["stock_inward"] = v.stock_inward;
      vj["lines"] = nlohmann::json::array();
      for (const auto& l : v.lines) vj["lines"].push_back({{"ledger", c.ledgers[l.ledger].name}, {"amount", rupees(l.amount)}});
      if (!v.inventory.empty()) {
        vj["inventory"] = nlohmann::json::array();
        for (const auto& i : v.inventory)
          vj["inventory"].push_back({{"item", c.stock_items[i.item].name}, {"qty", units(i.qty_milli)},
                                     {"rate", rupees(i.rate)}, {"amount", rupees(i.amount)},
                                     {"godown", c.godowns[i.godown].name}, {"ledger", c.ledgers[i.ledger].name}});
      }
      j["vouchers"].push_back(std::move(vj));
    }
    out["companies"].push_back(std::move(j));
  }
  return out;
}

}  // namespace tarvelo::sim
