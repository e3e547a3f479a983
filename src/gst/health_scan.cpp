/*
 * Runs a GST health scan over one company's synced books and stores the result.
 * run_gst_health_scan loads ledger masters, then the period's voucher lines grouped into vouchers,
 * then stock items, all into one Books value. It then picks each voucher's party once and runs a
 * fixed sequence of checks that append JSON findings. Repeated findings are dropped, the rest are
 * scored, and the result is upserted per company and period label. Lines and parties point into
 * Books and its vouchers, so Books must not change while the checks run. The other public
 * functions read the latest stored scan, list ledgers whose GSTIN fails is_gstin, and list or
 * parse the periods a scan can cover.
 */
#include "gst/health_scan.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "common/local_time.hpp"
#include "format/indian.hpp"
#include "gst/gstin.hpp"
#include "gst/tax_ledgers.hpp"
#include "reports/figures.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

using reports::lower_ascii;

// --- What the scan reads ------------------------------------------------------

// What the checks read from a ledger's name, worked out once per name.
struct LedgerName {
  // The lower_ascii form of the ledger name, computed once; every keyword check searches this
  // rather than the raw name.
  std::string lower;
  bool tax = false;        // igst, cgst, sgst, utgst or cess
  bool igst = false;       // igst, and neither cgst nor sgst
  bool cgst_sgst = false;  // cgst, sgst or utgst
};

// One voucher_ledger_entries row; amount keeps the sign it has in the table, and the checks rely
// on that sign, for example negative tax lines counting as claimed credit.
struct Line {
  std::string date;
  std::string ledger;
  double amount = 0;
  // Points into Books::names. Map nodes do not move when the map rehashes, so the pointer stays
  // valid as long as Books does.
  const LedgerName* name = nullptr;
};

// Lines grouped by (voucher type, voucher number): lines of different
// vouchers that share both, an empty number included, form one group.
struct Voucher {
  std::string type;
  // COALESCEd to '' on read, so a NULL number and an empty one land in the same group.
  std::string number;
  // Lines in query order: by date, then voucher number, then row id.
  std::vector<Line> lines;
};

// One ledger_masters row, keyed in Books::masters by ledger name; NULL columns read as empty
// strings.
struct Master {
  std::string primary_group;
  std::string state;
  std::string gstin;  // trimmed, as typed
  std::string registration;
};

struct StockItem {
  std::string name;
  std::string hsn;  // trimmed
  double rate = 0;
};

// Filled in a fixed order: read_masters, then read_vouchers, then read_stock. The vouchers vector
// must not grow once parties are chosen, because Party and ScannedVoucher hold pointers into it.
struct Books {
  std::unordered_map<std::string, LedgerName> names;  // by ledger name; nodes stay put
  std::string company_gstin;
  std::string company_state;
  std::vector<Voucher> vouchers;
  // Keyed by ledger name; when the table holds two rows for one name, the later row read wins.
  std::unordered_map<std::string, Master> masters;
  std::unordered_map<std::string, std::string> ledger_groups;  // ledger name -> primary group
  std::vector<StockItem> items;
  // Names of stock items that have at least one stock_movements row; this may stay empty if that
  // table cannot be read.
  std::unordered_set<std::string> moved_items;
  // Every ledger name that appears on at least one line in the scanned range, used by the no-HSN
  // check.
  std::unordered_set<std::string> ledgers_with_lines;
};

// The party of a voucher and what the scan knows of it.
struct Party {
  std::string name;
  std::string gstin;         // empty unless it has a GSTIN's shape
  std::string state;         // master's state name, else its GSTIN's state, else empty
  std::string registration;  // as in the master
  const Line* first_line = nullptr;  // the party's first line, if one is its own
};

// "FY 2025-26" for the financial year starting 1 April 2025, as the reports name it.
std::string year_name_of(int start_year) { return fmt::format("FY {}-{:02d}", start_year, (start_year + 1) % 100); }

// Plain substring search, case-sensitive, so callers pass lower_ascii text and lowercase words.
bool has(const std::string& lower_text, const char* word) { return lower_text.find(word) != std::string::npos; }

bool is_tax_name(const std::string& lower_name) {
  return has(lower_name, "igst") || has(lower_name, "cgst") || has(lower_name, "sgst") || has(lower_name, "utgst") ||
         has(lower_name, "cess");
}
// "igst" must appear and neither "cgst" nor "sgst" may; "utgst" contains "sgst", so a UTGST name
// is never IGST here.
bool is_igst_name(const std::string& lower_name) {
  return has(lower_name, "igst") && !has(lower_name, "cgst") && !has(lower_name, "sgst");
}
bool is_cgst_sgst_name(const std::string& lower_name) {
  return has(lower_name, "cgst") || has(lower_name, "sgst") || has(lower_name, "utgst");
}

// Strips spaces, tabs, CR and LF from both ends; text made only of these yields "".
std::string trim(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Reads a nullable column as text, with NULL read as "".
std::string text_of(SQLite::Statement& statement, int column) {
  const SQLite::Column c = statement.getColumn(column);
  return c.isNull() ? std::string() : c.getString();
}

// The bounds of the financial year holding the company's latest line; none
// when it has no lines (or the latest date does not read as a date).
std::optional<std::pair<std::string, std::string>> latest_financial_year(SQLite::Database& db, int64_t company_id) {
  // MAX(date) works on the stored text, so for ISO dates it picks the latest date.
  auto row = store::query_one(db, "SELECT MAX(date) AS latest FROM voucher_ledger_entries WHERE company_id = ?",
                              company_id);
  // With no lines, MAX returns NULL, which the row does not carry as a string, so no range is
  // returned.
  if (!row["latest"].is_string()) return std::nullopt;
  auto latest = Date::parse(row["latest"].get<std::string>());
  if (!latest) return std::nullopt;
  const int y = latest->financial_year_start();
  // Spans 1 April of the start year through 31 March of the next; for example, a start of 2024
  // gives 2024-04-01 to 2025-03-31.
  return std::make_pair(Date{y, 4, 1}.iso(), Date{y + 1, 3, 31}.iso());
}

// Prefers a non-empty primary_group from ledger_masters, falls back to the ledgers table, and
// returns "" when the ledger is in neither.
std::string primary_group_of(const Books& books, const std::string& ledger) {
  auto m = books.masters.find(ledger);
  if (m != books.masters.end() && !m->second.primary_group.empty()) return m->second.primary_group;
  auto l = books.ledger_groups.find(ledger);
  return l == books.ledger_groups.end() ? "" : l->second;
}

// Must run after read_masters, because deciding whether a ledger is a tax ledger calls
// primary_group_of. Without a range, every line of the company is read.
void read_vouchers(SQLite::Database& db, int64_t company_id, const std::optional<std::pair<std::string, std::string>>& range,
                   Books& books) {
  const std::string columns =
      "SELECT date, ledger_name, amount, COALESCE(voucher_type, ''), COALESCE(voucher_number, '') "
      "FROM voucher_ledger_entries WHERE company_id = ?";
  // The range is appended only when present, so placeholders 2 and 3 exist only in the bounded
  // form.
  SQLite::Statement statement(db, columns + (range ? " AND date BETWEEN ? AND ?" : "") +
                                      " ORDER BY date, voucher_number, id");
  statement.bind(1, company_id);
  if (range) {
    statement.bind(2, range->first);
    statement.bind(3, range->second);
  }
  std::unordered_map<std::string, size_t> index;
  while (statement.executeStep()) {
    std::string type = statement.getColumn(3).getString();
    std::string number = statement.getColumn(4).getString();
    // The key joins type and number with the unit separator '\x1f', so ("AB","C") and ("A","BC")
    // stay as separate keys.
    std::string key = type;
    key.push_back('\x1f');
    key += number;
    // index maps each key to the voucher's position, so vouchers keep the order in which they were
    // first seen.
    auto [it, fresh] = index.try_emplace(std::move(key), books.vouchers.size());
    if (fresh) books.vouchers.push_back(Voucher{std::move(type), std::move(number), {}});
    Line line{statement.getColumn(0).getString(), statement.getColumn(1).getString(), statement.getColumn(2).getDouble()};
    // Each distinct ledger name is classified only once; later lines reuse the same LedgerName.
    auto [name, unseen] = books.names.try_emplace(line.ledger);
    if (unseen) {
      // A GST ledger under Duties & Taxes (or one the company does not list):
      // "Sales - IGST 18%" under Sales Accounts is a sales ledger.
      LedgerName& n = name->second;
      n.lower = lower_ascii(line.ledger);
      const std::string group = primary_group_of(books, line.ledger);
      // A ledger counts as tax only if its name has a GST word, is_gst_ledger accepts it, and its
      // group is unknown or passes is_duty_group.
      n.tax = is_tax_name(n.lower) && is_gst_ledger(line.ledger) && (group.empty() || is_duty_group(group));
      n.igst = n.tax && is_igst_name(n.lower);
      n.cgst_sgst = n.tax && is_cgst_sgst_name(n.lower);
    }
    // Taken after try_emplace, so it points at the map's own node and not at a temporary.
    line.name = &name->second;
    books.ledgers_with_lines.insert(line.ledger);
    books.vouchers[it->second].lines.push_back(std::move(line));
  }
}

// Fills both name-to-group sources that primary_group_of consults, with masters checked first.
void read_masters(SQLite::Database& db, int64_t company_id, Books& books) {
  SQLite::Statement masters(db,
      "SELECT ledger_name, primary_group, state_name, gstin, gst_registration_type FROM ledger_masters "
      "WHERE company_id = ?");
  masters.bind(1, company_id);
  while (masters.executeStep()) {
    books.masters[masters.getColumn(0).getString()] =
        Master{text_of(masters, 1), text_of(masters, 2), trim(text_of(masters, 3)), text_of(masters, 4)};
  }
  SQLite::Statement ledgers(db, "SELECT name, primary_group FROM ledgers WHERE company_id = ?");
  ledgers.bind(1, company_id);
  while (ledgers.executeStep()) books.ledger_groups[ledgers.getColumn(0).getString()] = text_of(ledgers, 1);
}

// Stock tables are keyed by company name, unlike the voucher and ledger tables, which use the
// company id.
void read_stock(SQLite::Database& db, const std::string& company_name, Books& books) {
  SQLite::Statement items(db, "SELECT name, hsn_code, COALESCE(gst_rate, 0) FROM stock_items WHERE company_name = ? ORDER BY id");
  items.bind(1, company_name);
  while (items.executeStep()) {
    // HSN is trimmed so that a code of only blanks counts as missing; a NULL gst_rate reads as 0.
    books.items.push_back(StockItem{items.getColumn(0).getString(), trim(text_of(items, 1)), items.getColumn(2).getDouble()});
  }
  // An unreadable movements table only narrows the no-HSN check.
  try {
    SQLite::Statement moved(db, "SELECT DISTINCT item FROM stock_movements WHERE company_name = ?");
    moved.bind(1, company_name);
    while (moved.executeStep()) books.moved_items.insert(moved.getColumn(0).getString());
  } catch (const SQLite::Exception&) {
  }
}

// --- Parties ------------------------------------------------------------------

// The first debtor or creditor line; else the largest non-tax line (the first
// on a tie); else, when every line is a tax line, the first line.
std::optional<Party> party_of(const Books& books, const Voucher& voucher) {
  // A voucher with no lines has no party; every check skips such vouchers.
  if (voucher.lines.empty()) return std::nullopt;
  const Line* chosen = nullptr;
  for (const Line& line : voucher.lines) {
    // The group is matched as a lower_ascii substring, so "Sundry Debtors" and "Sundry Creditors"
    // both qualify.
    const std::string group = lower_ascii(primary_group_of(books, line.ledger));
    if (has(group, "debtor") || has(group, "creditor")) {
      chosen = &line;
      break;
    }
  }
  if (!chosen) {
    for (const Line& line : voucher.lines) {
      if (line.name->tax) continue;
      // The strict > keeps the earlier line on a tie; for example, lines of -500 and 500 keep the
      // first.
      if (!chosen || std::fabs(line.amount) > std::fabs(chosen->amount)) chosen = &line;
    }
  }
  // Reached only when every line is a tax line.
  if (!chosen) chosen = &voucher.lines.front();
  Party party;
  party.name = chosen->ledger;
  // The chosen line is itself in the voucher, so this loop always sets first_line, to that line or
  // an earlier line of the same ledger.
  for (const Line& line : voucher.lines) {
    if (line.ledger == party.name) {
      party.first_line = &line;
      break;
    }
  }
  auto m = books.masters.find(party.name);
  if (m != books.masters.end()) {
    // A master GSTIN that fails is_gstin is dropped, so the party is treated as unregistered.
    if (is_gstin(m->second.gstin)) party.gstin = normalise_gstin(m->second.gstin);
    party.state = trim(m->second.state);
    party.registration = m->second.registration;
  }
  // When the master has no state, the first two characters of the GSTIN are looked up with
  // state_of_code.
  if (party.state.empty() && !party.gstin.empty()) party.state = state_of_code(party.gstin.substr(0, 2));
  return party;
}

// Trims, applies lower_ascii and spells '&' as "and"; for example, "Jammu & Kashmir" becomes
// "jammu and kashmir", matching that spelling.
std::string normalised_state(std::string state) {
  state = lower_ascii(trim(state));
  std::string out;
  for (char c : state) {
    if (c == '&') out += "and";
    else out.push_back(c);
  }
  return out;
}

// Both this and is_same_state are false when either state is unknown, so an unknown party is
// neither inter-state nor same-state.
bool is_inter_state(const Books& books, const Party& party) {
  return !books.company_state.empty() && !party.state.empty() &&
         normalised_state(books.company_state) != normalised_state(party.state);
}

bool is_same_state(const Books& books, const Party& party) {
  return !books.company_state.empty() && !party.state.empty() &&
         normalised_state(books.company_state) == normalised_state(party.state);
}

// The value of a sale: the absolute amount of the party's own line (the
// invoice total), 0 without one.
double party_value(const Party& party) { return party.first_line ? std::fabs(party.first_line->amount) : 0.0; }

// The taxable value of a sale: its value less the GST it charges, never
// below 0.
double taxable_value(const Voucher& voucher, const Party& party) {
  // Tax amounts are summed with their signs. For example, a party line of -118000 with tax lines
  // of 9000 and 9000 gives 118000 - 18000 = 100000.
  double tax = 0;
  for (const Line& line : voucher.lines) {
    if (line.name->tax) tax += line.amount;
  }
  return std::max(0.0, party_value(party) - tax);
}

// --- Findings -----------------------------------------------------------------

std::string inr(double amount) { return "\u20B9" + format::_fmt_inr(amount); }

// Every check builds its findings through this one shape; deduplicated reads code, voucher_no and
// party, and scan_result reads severity.
json finding(const char* severity, const char* category, const char* code, std::string title, std::string detail,
             std::string voucher_no, std::string party, double amount, std::string fix) {
  json f = json::object();
  f["severity"] = severity;
  f["category"] = category;
  f["code"] = code;
  f["title"] = std::move(title);
  f["detail"] = std::move(detail);
  f["voucher_no"] = std::move(voucher_no);
  f["party"] = std::move(party);
  f["amount"] = amount;
  f["fix"] = std::move(fix);
  return f;
}

// Pairs a voucher with the party chosen once by party_of, so every check sees the same party.
struct ScannedVoucher {
  const Voucher* voucher;
  std::optional<Party> party;
};

void check_b2c_large(const Books& books, const std::vector<ScannedVoucher>& scanned, json& out) {
  for (const auto& [v, party] : scanned) {
    // Only Sales vouchers whose party has no valid GSTIN are checked here.
    if (v->type != "Sales" || !party || !party->gstin.empty()) continue;
    const double value = party_value(*party);
    // The limit is strict, so a sale of exactly 100000 passes, and the party's state must be known
    // and differ from the company's.
    if (value <= 100000 || !is_inter_state(books, *party)) continue;
    out.push_back(finding(
        "CRITICAL", "Invoicing", "A1a",
        "B2CL invoice " + v->number + " \u2014 inter-state sale > \u20B91L without buyer GSTIN",
        "Invoice to " + party->name + " for " + inr(value) + " is inter-state (Company: " + books.company_state +
            ", Party: " + (party->state.empty() ? "unknown" : party->state) +
            ") and exceeds \u20B91,00,000 without a buyer GSTIN. Must be reported invoice-wise in GSTR-1.",
        v->number, party->name, value, "Add the buyer GSTIN in Tally under the party ledger, then re-sync."));
  }
}

// Totals each party's Sales values in the order the parties first appear. Because voucher_no is ""
// here, these findings never collapse with A1a findings during deduplication.
void check_repeated_sales(const std::vector<ScannedVoucher>& scanned, json& out) {
  std::vector<std::string> order;
  std::unordered_map<std::string, double> totals;
  std::unordered_map<std::string, bool> registered;
  for (const auto& [v, party] : scanned) {
    if (v->type != "Sales" || !party) continue;
    if (!totals.count(party->name)) order.push_back(party->name);
    totals[party->name] += party_value(*party);
    // The GSTIN comes from the party's master by name, so it is the same on every voucher of that
    // party.
    registered[party->name] = !party->gstin.empty();
  }
  for (const std::string& name : order) {
    const double total = totals[name];
    if (total <= 100000 || registered[name]) continue;
    out.push_back(finding("WARNING", "Invoicing", "A1b",
                          "Repeated sales to " + name + " totalling " + inr(total) + " \u2014 no GSTIN",
                          "Aggregate sales to " + name + " total " + inr(total) +
                              " but no GSTIN on record. Likely a regular business customer \u2014 add GSTIN in Tally.",
                          "", name, total,
                          "Open the party ledger in Tally \u2192 Statutory Details \u2192 enter GSTIN, then re-sync."));
  }
}

// An item without HSN is reported only when it is in use. It counts as used when it has stock
// movements, or when a ledger of the same name sits in a sales or purchase group and has lines in
// range.
void check_missing_hsn(const Books& books, json& out) {
  for (const StockItem& item : books.items) {
    if (!item.hsn.empty()) continue;
    bool used = books.moved_items.count(item.name) > 0;
    if (!used) {
      auto l = books.ledger_groups.find(item.name);
      if (l != books.ledger_groups.end()) {
        const std::string group = lower_ascii(l->second);
        used = (has(group, "sales") || has(group, "purchase")) && books.ledgers_with_lines.count(item.name) > 0;
      }
    }
    if (!used) continue;
    out.push_back(finding("WARNING", "Invoicing", "A2", "Stock item \"" + item.name + "\" has no HSN code",
                          "Required for GST invoicing. Item is used in transactions but has no HSN/SAC code.", "", "", 0,
                          "Open Tally \u2192 Stock Item \"" + item.name + "\" \u2192 set HSN/SAC code, then re-sync."));
  }
}

void check_duplicate_numbers(const std::vector<ScannedVoucher>& scanned, json& out) {
  for (const auto& [v, party] : scanned) {
    // Vouchers with empty numbers are skipped, because all of one type's unnumbered vouchers share
    // a single group.
    if (v->number.empty()) continue;
    const bool one_date = std::all_of(v->lines.begin(), v->lines.end(),
                                      [&](const Line& line) { return line.date == v->lines.front().date; });
    if (one_date) continue;
    std::set<std::string> dates;
    for (const Line& line : v->lines) dates.insert(line.date);
    if (dates.size() < 2) continue;
    std::string list;
    // Dates come from a std::set, so they are listed in sorted order without repeats.
    for (const std::string& d : dates) list += (list.empty() ? "" : ", ") + d;
    out.push_back(finding("CRITICAL", "Invoicing", "A3", "Duplicate " + v->type + " number: " + v->number,
                          v->type + " #" + v->number + " appears on " + std::to_string(dates.size()) +
                              " different dates: " + list + ".",
                          v->number, "", 0, "Check Tally for duplicate voucher numbers and correct or re-number."));
  }
}

void check_negative_sales(const std::vector<ScannedVoucher>& scanned, json& out) {
  for (const auto& [v, party] : scanned) {
    // The value tested is the signed amount of the party's own line. Only amounts above 100 are
    // reported, so every negative amount and anything up to 100 passes.
    if (v->type != "Sales" || !party || !party->first_line) continue;
    const double amount = party->first_line->amount;
    if (amount <= 100) continue;
    out.push_back(finding("WARNING", "Invoicing", "A4", "Negative sales invoice " + v->number,
                          "Sales invoice " + v->number + " has a negative party amount (" + inr(amount) +
                              "). This should typically be a Credit Note instead.",
                          v->number, party->name, std::fabs(amount),
                          "Convert this to a Credit Note voucher in Tally if it represents a return/refund."));
  }
}


void check_tax_types(const Books& books, const std::vector<ScannedVoucher>& scanned, json& out) {
  // Without a company state, neither mismatch can be decided.
  if (books.company_state.empty()) return;
  for (const auto& [v, party] : scanned) {
    if ((v->type != "Sales" && v->type != "Purchase") || !party) continue;
    double igst = 0, cgst_sgst = 0;
    bool any_igst = false, any_cgst_sgst = false;
    for (const Line& line : v->lines) {
      // Tax amounts are summed as absolute values, so the reported amount ignores debit or credit
      // sign.
      if (line.name->igst) any_igst = true, igst += std::fabs(line.amount);
      if (line.name->cgst_sgst) any_cgst_sgst = true, cgst_sgst += std::fabs(line.amount);
    }
    // B1 needs the same state and B2 needs different states, so one voucher raises at most one of
    // the two.
    if (any_igst && is_same_state(books, *party)) {
      out.push_back(finding("CRITICAL", "Tax Type Mismatch", "B1",
                            "IGST on intra-state " + lower_ascii(v->type) + " " + v->number,
                            "IGST of " + inr(igst) + " charged in " + v->type + " " + v->number + " to " + party->name +
                                ". Both are in " + party->state + ". Should be CGST+SGST.",
                            v->number, party->name, igst,
                            "Correct the tax type in Tally \u2014 use CGST+SGST for intra-state supplies."));
    }
    if (any_cgst_sgst && is_inter_state(books, *party)) {
      out.push_back(finding("CRITICAL", "Tax Type Mismatch", "B2",
                            "CGST/SGST on inter-state " + lower_ascii(v->type) + " " + v->number,
                            "CGST/SGST of " + inr(cgst_sgst) + " charged in " + v->type + " " + v->number +
                                ". Company: " + books.company_state + ", Party (" + party->name + "): " + party->state +
                                ". Should be IGST.",
                            v->number, party->name, cgst_sgst,
                            "Correct the tax type in Tally \u2014 use IGST for inter-state supplies."));
    }
  }
}

// Shortest decimal form with at least one decimal: 5.0, 12.5.
std::string rate_text(double rate) {
  // fmt's "{}" gives the shortest form that round-trips, so 5 prints as "5" and becomes "5.0",
  // while 12.5 stays as it is.
  std::string text = fmt::format("{}", rate);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

void check_hsn_rates(const Books& books, json& out) {
  std::vector<std::string> order;
  std::map<std::string, std::set<double>> rates;
  // Items keep the HSN order of their first appearance. Rates of 0 or less, which includes a NULL
  // rate, are ignored, and std::set merges equal rates.
  for (const StockItem& item : books.items) {
    if (item.hsn.empty()) continue;
    if (!rates.count(item.hsn)) order.push_back(item.hsn);
    auto& set = rates[item.hsn];
    if (item.rate > 0) set.insert(item.rate);
  }
  for (const std::string& hsn : order) {
    const auto& set = rates[hsn];
    // A finding needs at least two distinct positive rates under one HSN; they are listed in
    // ascending order.
    if (set.size() < 2) continue;
    std::string list;
    for (double r : set) list += (list.empty() ? "" : ", ") + rate_text(r) + "%";
    out.push_back(finding("WARNING", "Tax Type Mismatch", "B3", "HSN " + hsn + " has multiple tax rates",
                          "HSN " + hsn + " has items with different GST rates: " + list + ". Verify which rate is correct.",
                          "", "", 0, "Open Tally \u2192 Stock Items with this HSN \u2192 verify and correct the GST rate."));
  }
}

// One blocked-credit keyword and the category it reports; words are lowercase because names are
// searched in lower_ascii form.
struct Keyword {
  const char* word;
  const char* category;
};

// Searched in this order as substrings; the first word that matches a ledger decides its category.
constexpr Keyword kBlockedItcKeywords[] = {
    {"motor vehicle", "Motor Vehicle"}, {"car expense", "Motor Vehicle"}, {"vehicle", "Motor Vehicle"},
    {"car repair", "Motor Vehicle"},    {"petrol", "Fuel"},               {"diesel", "Fuel"},
    {"fuel", "Fuel"},                   {"food", "Food & Beverage"},      {"restaurant", "Food & Beverage"},
    {"hotel", "Food & Beverage"},       {"catering", "Food & Beverage"},  {"canteen", "Food & Beverage"},
    {"club", "Club / Membership"},      {"membership", "Club / Membership"}, {"gym", "Club / Membership"},
    {"beauty", "Personal Care"},        {"salon", "Personal Care"},       {"spa", "Personal Care"},
    {"gift", "Gifts / Personal"},       {"personal", "Gifts / Personal"}, {"staff welfare gift", "Gifts / Personal"},
};

constexpr const char* kRcmKeywords[] = {"legal", "advocate", "lawyer", "security", "manpower", "transport", "freight", "gta"};

// Only Purchase and Journal vouchers that carry at least one tax line are checked. Each non-tax
// line yields at most one finding, and its amount is the voucher's whole absolute tax.
void check_blocked_credit(const std::vector<ScannedVoucher>& scanned, json& out) {
  for (const auto& [v, party] : scanned) {
    if (v->type != "Purchase" && v->type != "Journal") continue;
    double tax_total = 0;
    bool any_tax = false;
    for (const Line& line : v->lines) {
      if (line.name->tax) any_tax = true, tax_total += std::fabs(line.amount);
    }
    if (!any_tax) continue;
    for (const Line& line : v->lines) {
      if (line.name->tax) continue;
      const std::string& name = line.name->lower;
      for (const Keyword& k : kBlockedItcKeywords) {
        if (!has(name, k.word)) continue;
        // Every C2 finding of one voucher shares the code, the number and an empty party, so
        // deduplicated keeps only the first of them.
        out.push_back(finding("WARNING", "Input Tax Credit", "C2", std::string("Possible blocked ITC \u2014 ") + k.category,
                              "Ledger \"" + line.ledger + "\" in " + v->type + " " + v->number +
                                  " matches blocked ITC category (" + k.category + "). Tax amount " + inr(tax_total) +
                                  ". Verify ITC eligibility under Sec 17(5).",
                              v->number, "", tax_total,
                              "Review if this expense qualifies for ITC. If blocked, reverse the ITC claim."));
        break;
      }
    }
  }
}

void check_purchase_without_tax(const std::vector<ScannedVoucher>& scanned, json& out) {
  for (const auto& [v, party] : scanned) {
    // Only purchases from parties with a valid GSTIN and a registration type containing "regular"
    // are checked.
    if (v->type != "Purchase" || !party || party->gstin.empty()) continue;
    if (!has(lower_ascii(party->registration), "regular")) continue;
    double other = 0;
    bool any_tax = false;
    for (const Line& line : v->lines) {
      if (line.name->tax) any_tax = true;
      else if (line.ledger != party->name) other += std::fabs(line.amount);
    }
    if (any_tax) continue;
    // The possible credit is estimated at 18% of that sum and rounded; for example, 50000 gives
    // 9000.
    const double itc = std::round(other * 0.18);
    out.push_back(finding("WARNING", "Input Tax Credit", "C3", "Purchase from " + party->name + " without GST charged",
                          "Purchase " + v->number + " from " + party->name + " (GSTIN: " + party->gstin +
                              ", registered dealer) has no GST ledger entry. Possible missed ITC of " + inr(itc) + ".",
                          v->number, party->name, itc,
                          "Check if GST was charged on this purchase. If yes, add tax ledger entries in Tally."));
  }
}

void check_reverse_charge(const std::vector<ScannedVoucher>& scanned, json& out) {
  for (const auto& [v, party] : scanned) {
    // Only purchases from parties without a valid GSTIN are checked, and any line named with "rcm"
    // or "reverse charge" clears the whole voucher.
    if (v->type != "Purchase" || !party || !party->gstin.empty()) continue;
    bool applied = false;
    for (const Line& line : v->lines) {
      const std::string& name = line.name->lower;
      if (has(name, "rcm") || has(name, "reverse charge")) applied = true;
    }
    if (applied) continue;
    for (const Line& line : v->lines) {
      const std::string& name = line.name->lower;
      if (line.ledger == party->name || line.name->tax) continue;
      const char* keyword = nullptr;
      // Keywords are matched as substrings in list order, and the first match is the one reported.
      for (const char* k : kRcmKeywords) {
        if (has(name, k)) {
          keyword = k;
          break;
        }
      }
      if (!keyword) continue;
      out.push_back(finding("CRITICAL", "Reverse Charge", "C4", "RCM not applied \u2014 " + party->name + " (unregistered)",
                            "Purchase " + v->number + " from " + party->name + " (no GSTIN). Service ledger \"" +
                                line.ledger + "\" matches RCM keyword \"" + keyword +
                                "\". RCM may apply under Sec 9(3)/(4).",
                            v->number, party->name, std::fabs(line.amount),
                            "Apply Reverse Charge Mechanism in Tally for this purchase if applicable."));
      // This ends the line loop, so each voucher gives at most one C4 finding.
      break;
    }
  }
}

// Input tax booked on purchases from a party that cannot charge GST: no
// GSTIN in its ledger master, or marked there as a composition dealer. One
// finding per party, with the credit of all its purchases.
void check_credit_from_unregistered(const Books& books, const std::vector<ScannedVoucher>& scanned, json& out) {
  struct Claim {
    double credit = 0;
    int vouchers = 0;
    bool composition = false;
  };
  std::vector<std::string> order;
  std::unordered_map<std::string, Claim> claims;
  for (const auto& [v, party] : scanned) {
    // The party must also sit in a creditor or debtor group, so vouchers whose party was chosen by
    // largest amount alone are skipped unless that ledger is in such a group.
    if (v->type != "Purchase" || !party || !party->first_line) continue;
    const std::string group = lower_ascii(primary_group_of(books, party->name));
    if (!has(group, "creditor") && !has(group, "debtor")) continue;
    const bool composition = has(lower_ascii(party->registration), "composition");
    if (!party->gstin.empty() && !composition) continue;
    double credit = 0;
    for (const Line& line : v->lines) {
      // Only tax lines with negative amounts count, summed as positive; for example, lines of -900
      // and -900 give 1800.
      if (line.name->tax && line.amount < 0) credit += -line.amount;
    }
    if (credit <= 0) continue;
    auto [it, fresh] = claims.try_emplace(party->name);
    if (fresh) order.push_back(party->name);
    it->second.credit += credit;
    it->second.vouchers += 1;
    // Registration comes from the party's master by name, so every voucher of one party sets the
    // same value.
    it->second.composition = composition;
  }
  for (const std::string& name : order) {
    const Claim& c = claims[name];
    const std::string why = c.composition ? "composition dealer" : "no GSTIN";
    const std::string master = c.composition ? "is marked as a composition dealer in its ledger master"
                                             : "has no GSTIN in its ledger master";
    out.push_back(finding("CRITICAL", "Input Tax Credit", "C5", "ITC claimed on purchases from " + name + " (" + why + ")",
                          "Input tax of " + inr(c.credit) + " is claimed on " + std::to_string(c.vouchers) +
                              " purchase(s) from " + name + ", which " + master +
                              ". Such a supplier cannot charge GST, so no credit is available.",
                          "", name, c.credit,
                          "Check the supplier's registration in Tally; if it is right, reverse this credit in "
                          "GSTR-3B and book the tax as part of the cost."));
  }
}

// Characters of UTF-8 text.
size_t char_count(const std::string& text) {
  // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), so each multi-byte character
  // counts once.
  size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

void check_e_invoicing(const Books& books, double turnover, json& out) {
  // Turnover in crore to one decimal; for example, 52340000 gives "5.2".
  const std::string cr = fmt::format("{:.1f}", turnover / 10000000.0);
  // Above 50000000 (5 crore) the finding is a WARNING; above 40000000 and up to 5 crore it is
  // INFO; below that there is no D1.
  if (turnover > 50000000) {
    out.push_back(finding("WARNING", "E-invoicing", "D1", "E-invoice mandatory (turnover \u20B9" + cr + " Cr)",
                          "Taxable sales turnover is " + inr(turnover) + " (\u20B9" + cr +
                              " Cr). E-invoicing is mandatory \u2014 verify all B2B invoices have IRN.",
                          "", "", turnover,
                          "Ensure e-invoicing is enabled in Tally and all B2B invoices have valid IRN numbers."));
  } else if (turnover > 40000000) {
    out.push_back(finding("INFO", "E-invoicing", "D1", "E-invoice threshold approaching (\u20B9" + cr + " Cr)",
                          "Taxable sales turnover is " + inr(turnover) + " (\u20B9" + cr +
                              " Cr). E-invoice becomes mandatory at \u20B95 Cr. Plan ahead.",
                          "", "", turnover, "Start setting up e-invoicing integration before the threshold is crossed."));
  }
  // HSN digits on invoices: 4 up to Rs 5 Cr of turnover, 6 above.
  const size_t digits = turnover > 50000000 ? 6 : 4;
  const char* bracket = turnover > 50000000 ? "> \u20B95 Cr" : "up to \u20B95 Cr";
  size_t short_codes = 0;
  for (const StockItem& item : books.items) {
    // Length is counted in characters and the characters are not checked to be digits; blank codes
    // are left to the A2 check.
    if (!item.hsn.empty() && char_count(item.hsn) < digits) ++short_codes;
  }
  if (short_codes == 0) return;
  const std::string d = std::to_string(digits), n = std::to_string(short_codes);
  out.push_back(finding("WARNING", "E-invoicing", "D2", n + " stock items have HSN shorter than " + d + " digits",
                        std::string("For turnover bracket ") + bracket + ", HSN codes must be at least " + d +
                            " digits. " + n + " item(s) need correction.",
                        "", "", 0, "Update HSN codes in Tally to at least " + d + " digits for all stock items."));
}

// Keeps the first finding of each (code, voucher_no, party).
json deduplicated(const json& findings) {
  // Findings with neither a voucher number nor a party share one key per code, so for codes such
  // as A2 and B3 only the first finding survives.
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  json out = json::array();
  for (const json& f : findings) {
    if (seen.emplace(f["code"].get<std::string>(), f["voucher_no"].get<std::string>(), f["party"].get<std::string>()).second) {
      out.push_back(f);
    }
  }
  return out;
}

// Bands: 80 to 100 Good, 60 to 79 Needs Attention, 40 to 59 At Risk, below 40 Critical.
const char* grade(int score) {
  if (score >= 80) return "Good";
  if (score >= 60) return "Needs Attention";
  if (score >= 40) return "At Risk";
  return "Critical";
}

json scan_result(const json& checks, const std::string& company_state, const std::string& company_gstin,
                 double turnover) {
  int critical = 0, warning = 0, info = 0;
  for (const json& f : checks) {
    // Any severity other than CRITICAL or WARNING is counted as info.
    const std::string& s = f["severity"].get_ref<const std::string&>();
    if (s == "CRITICAL") ++critical;
    else if (s == "WARNING") ++warning;
    else ++info;
  }
  // For example, 2 critical, 5 warnings and 1 info give 100 - 20 - 15 - 1 = 64, which is Needs
  // Attention; large counts are held at 0.
  const int score = std::clamp(100 - 10 * critical - 3 * warning - info, 0, 100);
  json result = json::object();
  result["score"] = score;
  result["label"] = grade(score);
  result["critical_count"] = critical;
  result["warning_count"] = warning;
  result["info_count"] = info;
  result["total_count"] = checks.size();
  result["checks"] = checks;
  result["company_state"] = company_state;
  result["company_gstin"] = company_gstin;
  result["turnover"] = turnover;
  result["scan_date"] = local_iso_now();
  return result;
}

// The UNIQUE pair is what lets save update an existing row for a company and period instead of
// adding another.
const char* const kCreateResultsTable =
    "CREATE TABLE IF NOT EXISTS gst_health_results ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " company_id INTEGER NOT NULL,"
    " period_label TEXT,"
    " scan_date TEXT DEFAULT CURRENT_TIMESTAMP,"
    " score INTEGER,"
    " critical_count INTEGER,"
    " warning_count INTEGER,"
    " info_count INTEGER,"
    " results_json TEXT,"
    " UNIQUE(company_id, period_label))";

// One statement: the row is written wholly or left as it was.
void save(SQLite::Database& db, int64_t company_id, const std::string& label, const json& result) {
  // The table is created on first use, so save works on a database that has never held a scan.
  db.exec(kCreateResultsTable);
  store::execute(db,
                 "INSERT INTO gst_health_results (company_id, period_label, scan_date, score, critical_count, "
                 "warning_count, info_count, results_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT(company_id, period_label) DO UPDATE SET scan_date = excluded.scan_date, "
                 "score = excluded.score, critical_count = excluded.critical_count, "
                 "warning_count = excluded.warning_count, info_count = excluded.info_count, "
                 "results_json = excluded.results_json",
                 company_id, label, result["scan_date"].get<std::string>(), result["score"].get<int>(),
                 result["critical_count"].get<int>(), result["warning_count"].get<int>(),
                 result["info_count"].get<int>(), result.dump());
}

}  // namespace

// Both bounds are parsed only when both are given; if only one is given, the scan falls back to
// the latest financial year.
json run_gst_health_scan(int64_t company_id, const std::optional<std::string>& period_start,
                         const std::optional<std::string>& period_end) {
  const bool bounded = period_start && period_end;
  if (bounded) {
    reports::parse_report_date(*period_start, "period_start");
    reports::parse_report_date(*period_end, "period_end");
  }
  auto db = store::get_db();
  auto company = store::query_one(db, "SELECT id, name FROM companies WHERE id = ?", company_id);
  // An unknown company gets an empty result, scored 100 and Good, which is not saved.
  if (company.is_null()) return scan_result(json::array(), "", "", 0);

  Books books;
  books.company_gstin = read_company_gstin(db, company_id);
  // The company's state comes from the first two characters of its GSTIN; without a GSTIN it stays
  // empty, which turns off every state comparison.
  if (books.company_gstin.size() >= 2) books.company_state = state_of_code(books.company_gstin.substr(0, 2));
  const auto range = bounded ? std::make_optional(std::make_pair(*period_start, *period_end))
                             : latest_financial_year(db, company_id);
  // A whole financial year is stored and shown under its name.
  std::string label = bounded ? *period_start + "_" + *period_end : "full_year";
  std::string year_name;
  if (range) {
    year_name = year_name_of(Date::parse(range->first)->financial_year_start());
    if (reports::is_whole_financial_year(range->first, range->second)) label = year_name;
  }
  // Masters must load before vouchers, because read_vouchers classifies tax ledgers by their
  // group.
  read_masters(db, company_id, books);
  read_vouchers(db, company_id, range, books);
  read_stock(db, company["name"].get<std::string>(), books);

  // scanned holds pointers into books.vouchers, which no longer changes from here on.
  std::vector<ScannedVoucher> scanned;
  scanned.reserve(books.vouchers.size());
  double turnover = 0;
  for (const Voucher& v : books.vouchers) {
    scanned.push_back(ScannedVoucher{&v, party_of(books, v)});
    // Turnover is the sum of taxable values of Sales vouchers that have a party; check_e_invoicing
    // reads it.
    if (v.type == "Sales" && scanned.back().party) turnover += taxable_value(v, *scanned.back().party);
  }

  json findings = json::array();
  // This order fixes the order of findings and decides which copy survives deduplication.
  check_b2c_large(books, scanned, findings);
  check_repeated_sales(scanned, findings);
  check_missing_hsn(books, findings);
  check_duplicate_numbers(scanned, findings);
  check_negative_sales(scanned, findings);
  check_tax_types(books, scanned, findings);
  check_hsn_rates(books, findings);
  check_blocked_credit(scanned, findings);
  check_purchase_without_tax(scanned, findings);
  check_reverse_charge(scanned, findings);
  check_credit_from_unregistered(books, scanned, findings);
  check_e_invoicing(books, turnover, findings);

  json result = scan_result(deduplicated(findings), books.company_state, books.company_gstin, turnover);
  result["financial_year"] = year_name;
  result["period_label"] = label;
  save(db, company_id, label, result);
  return result;
}

json get_latest_scan(int64_t company_id) {
  auto db = store::get_db();
  // Returns null, not an error, when no scan has ever been saved.
  if (!db.tableExists("gst_health_results")) return nullptr;
  json row = store::query_one(db,
                              "SELECT id, company_id, period_label, scan_date, score, critical_count, warning_count, "
                              "info_count, results_json FROM gst_health_results WHERE company_id = ? "
                              "ORDER BY scan_date DESC, id DESC LIMIT 1",
                              company_id);
  if (row.is_null()) return nullptr;
  json results = json::object();
  if (row["results_json"].is_string()) {
    // Parsing without exceptions gives a discarded value on malformed text, which is not an
    // object, so results falls back to an empty object.
    json parsed = json::parse(row["results_json"].get<std::string>(), nullptr, false);
    if (parsed.is_object()) results = std::move(parsed);
  }
  row["results"] = std::move(results);
  return row;
}

json gstins_to_correct(int64_t company_id) {
  auto db = store::get_db();
  json out = json::array();
  for (const json& row : store::query(db,
                                      "SELECT ledger_name, gstin FROM ledger_masters WHERE company_id = ? "
                                      "AND TRIM(COALESCE(gstin, '')) <> '' ORDER BY ledger_name",
                                      company_id)) {
    // The stored value is passed to is_gstin as typed, without the trim that read_masters applies.
    if (!is_gstin(row["gstin"].get<std::string>())) out.push_back(row);
  }
  return out;
}

json scan_years(int64_t company_id) {
  auto db = store::get_db();
  auto row = store::query_one(db,
                              "SELECT MIN(date) AS first, MAX(date) AS last FROM voucher_ledger_entries WHERE company_id = ?",
                              company_id);
  json years = json::array();
  if (!row["first"].is_string() || !row["last"].is_string()) return years;
  auto first = Date::parse(row["first"].get<std::string>());
  auto last = Date::parse(row["last"].get<std::string>());
  if (!first || !last) return years;
  // Lists years from newest to oldest; for example, first and last dates in the years starting
  // 2023 and 2025 give "FY 2025-26", "FY 2024-25" and "FY 2023-24".
  for (int y = last->financial_year_start(); y >= first->financial_year_start(); --y) {
    years.push_back(year_name_of(y));
  }
  return years;
}

std::optional<ScanPeriod> parse_scan_period(const std::string& period) {
  if (period == "full_year") return ScanPeriod{};
  // Accepts the "FY 2025-26" form: ten characters, "FY " prefix and '-' at index 7.
  if (period.size() == 10 && period.rfind("FY ", 0) == 0 && period[7] == '-') {
    const std::string start = period.substr(3, 4);
    // Checking all digits first means std::stoi cannot fail on these four characters.
    if (!std::all_of(start.begin(), start.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const int year = std::stoi(start);
    // Rebuilding the name rejects a wrong second year, such as "FY 2025-27".
    if (year < 2000 || year > 2099 || period != year_name_of(year)) return std::nullopt;
    return ScanPeriod{Date{year, 4, 1}.iso(), Date{year + 1, 3, 31}.iso()};
  }
  // Otherwise only "YYYY-MM" is accepted; "-01" is appended so Date::parse can validate it as a
  // date.
  if (period.size() != 7 || period[4] != '-') return std::nullopt;
  auto first = Date::parse(period + "-01");
  if (!first) return std::nullopt;
  // The period ends on the month's last day as given by days_in_month; for example, "2024-02"
  // spans 2024-02-01 to 2024-02-29.
  const Date last{first->year, first->month, days_in_month(first->year, first->month)};
  return ScanPeriod{first->iso(), last.iso()};
}

}  // namespace tarvelo::gst
