/*
 * Parses request envelopes into a TallyRequest and writes Tally-shaped XML answers from a
 * company's books. parse_request classifies a body by its collection ID, looked up in
 * kCollections, or else by the TDL object type, and picks up the company, the date range and
 * CHILDOF. write_answer then chooses the company among those open and calls one writer per kind.
 * Writers emit through XmlOut, which escapes text and attributes and, when it has a sink, can hand
 * its buffer over in pieces. make_request builds envelopes from the same kCollections table, so a
 * request it builds parses back to the same kind.
 */
#include "tally-sim/tally_xml.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace tarvelo::sim {

namespace {

// One row per collection the simulator knows: parse_request maps a request's ID to its kind
// through it, and make_request uses object_type, methods, fetch and upper_header to build that
// request.
struct KnownCollection {
  const char* id;
  RequestKind kind;
  const char* object_type;
  const char* methods;  // NATIVEMETHOD values, "," separated
  const char* fetch;    // FETCH text or nullptr
  bool upper_header;    // "EXPORT"/"COLLECTION" and ISINITIALIZE="Yes"
};

// IDs are compared exactly and case-sensitively; parse_request takes the first matching row and
// make_request the last, so each ID must appear only once.
constexpr KnownCollection kCollections[] = {
    {"C", RequestKind::probe, "Company", "Name", nullptr, false},
    {"CL", RequestKind::companies, "Company", "Name", nullptr, false},
    {"CompanyFY", RequestKind::company_fy, "Company", "Name,StartingFrom,BooksCloseDate", nullptr, true},
    {"GroupBal", RequestKind::groups, "Group", "Name,Parent,ClosingBalance,OpeningBalance", nullptr, false},
    {"LM", RequestKind::ledgers, "Ledger", "Name,Parent,OpeningBalance,ClosingBalance", nullptr, false},
    {"V", RequestKind::vouchers, "Voucher", "Date,VoucherTypeName,VoucherNumber,PartyLedgerName,Amount", nullptr,
     false},
    {"PrevLedgers", RequestKind::prev_ledgers, "Ledger", "Name,ClosingBalance", nullptr, false},
    {"LedgerMasterDetails", RequestKind::masters, "Ledger",
     "Name,Parent,Address,LedStateName,CountryOfResidence,GSTRegistrationType,PartyGSTIN,IncomeTaxNumber,"
     "LedgerPhone,LedgerMobile,LedgerContact,Email,CreditPeriod,CreditLimit,PaymentDetails",
     nullptr, true},
    {"VProbe", RequestKind::fy_probe, "Voucher", "Date", nullptr, false},
    {"SI", RequestKind::stock_items, "StockItem",
     "Name,Parent,Category,BaseUnits,OpeningBalance,OpeningValue,OpeningRate,ClosingBalance,ClosingValue,"
     "ClosingRate,GSTApplicable,IGSTRate,HSNCode",
     "HSNCode, GSTDetails", false},
    {"SC", RequestKind::categories, "StockCategory", "Name,Parent", nullptr, false},
    {"GD", RequestKind::godowns, "Godown", "Name,Parent", nullptr, false},
    {"IV", RequestKind::inventory, "Voucher", "",
     "Date, VoucherTypeName, VoucherNumber, PartyLedgerName, AllInventoryEntries.*, InventoryEntries.*, "
     "InventoryEntriesIn.*, InventoryEntriesOut.*",
     false},
    {"CompanyAlterIds", RequestKind::alter_ids, "Company", "Name,AltMstId,AltVchId,LastVoucherDate", nullptr, true},
};

// kind_name indexes this by RequestKind's numeric value and kind_from_name casts an index back, so
// the order must follow the enum's. "unknown" is a real entry, so a fault can name it too.
constexpr std::array<const char*, kRequestKindCount> kKindNames = {
    "probe",   "companies",   "company-fy", "groups",  "ledgers",   "vouchers",  "prev-ledgers",
    "masters", "fy-probe",    "stock-items", "categories", "godowns", "inventory", "alter-ids", "unknown"};

// Index m is month m + 1; parse_tally_date compares against these exactly, so "apr" does not
// match.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Replaces only the five named entities, in one pass, so "&amp;lt;" becomes "&lt;" and not "<";
// numeric references and any other '&' are copied as they are.
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      struct E { const char* name; char ch; };
      static constexpr E entities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
      bool done = false;
      for (const auto& e : entities) {
        std::size_t n = std::strlen(e.name);
        if (s.compare(i, n, e.name) == 0) {
          out.push_back(e.ch);
          // n - 1 because the loop's ++i then steps past the entity's last character.
          i += n - 1;
          done = true;
          break;
        }
      }
      if (done) continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Text of the first element `tag` (attributes allowed), or nothing.
std::optional<std::string_view> element_text(std::string_view doc, std::string_view tag) {
  // A match counts only when it follows '<' and is followed by '>', whitespace or '/'. So
  // searching "ID" skips "<SVID" and "</ID>", and "TYPE" skips "<TYPES" and TYPE attributes. The
  // text runs to the next '<', so for an element with children it is only the text before the
  // first child; a self-closing tag gives empty text.
  std::size_t pos = 0;
  while (true) {
    pos = doc.find(tag, pos);
    if (pos == std::string_view::npos) return std::nullopt;
    if (pos == 0 || doc[pos - 1] != '<') {
      pos += tag.size();
      continue;
    }
    std::size_t after = pos + tag.size();
    if (after >= doc.size()) return std::nullopt;
    char c = doc[after];
    if (c != '>' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '/') {
      pos = after;
      continue;
    }
    std::size_t close = doc.find('>', after);
    if (close == std::string_view::npos) return std::nullopt;
    if (doc[close - 1] == '/') return std::string_view{};
    std::size_t end = doc.find('<', close + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return doc.substr(close + 1, end - close - 1);
  }
}

// The COLLECTION element of the TDL part; its TYPE and CHILDOF live inside.
std::string_view collection_part(std::string_view doc) {
  // Returns everything from "<TDL" to the end, not just COLLECTION. The HEADER holds a TYPE
  // element of its own, so TYPE and CHILDOF are searched only here; an empty view makes every
  // search fail.
  std::size_t tdl = doc.find("<TDL");
  if (tdl == std::string_view::npos) return {};
  return doc.substr(tdl);
}

std::string_view header_part(std::string_view doc) {
  std::size_t start = doc.find("<HEADER");
  std::size_t end = doc.find("</HEADER>");
  // Runs from "<HEADER" up to, not including, "</HEADER>"; empty when either is missing or they
  // are out of order.
  if (start == std::string_view::npos || end == std::string_view::npos || end < start) return {};
  return doc.substr(start, end - start);
}

void put_date(XmlOut& out, const Date& d) {
  char buf[16];
  // Tally's compact date form, e.g. 1 April 2024 as "20240401".
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  out.put(buf);
}

// Zero balances are written as empty text, as Tally leaves them blank.
void put_balance(XmlOut& out, const char* tag, Paise amount) {
  // The amount is written through format_amount without escaping, and no newline follows, so
  // callers add one.
  out.put("<");
  out.put(tag);
  out.put(" TYPE=\"Amount\">");
  if (amount != 0) out.put(format_amount(amount));
  out.put("</");
  out.put(tag);
  out.put(">");
}

// The value is escaped by put_text; type defaults to "String", so callers pass "Number", "Date",
// "Logical", "Quantity" or "Rate" where Tally types the field otherwise.
void put_field(XmlOut& out, const char* tag, std::string_view value, const char* type = "String") {
  out.put("<");
  out.put(tag);
  out.put(" TYPE=\"");
  out.put(type);
  out.put("\">");
  out.put_text(value);
  out.put("</");
  out.put(tag);
  out.put(">\n");
}

// An empty reserved name still writes RESERVEDNAME=""; both attributes are escaped.
void open_object(XmlOut& out, const char* tag, std::string_view name, std::string_view reserved = "") {
  out.put(" <");
  out.put(tag);
  out.put(" NAME=\"");
  out.put_attr(name);
  out.put("\" RESERVEDNAME=\"");
  out.put_attr(reserved);
  out.put("\">\n");
}

void close_object(XmlOut& out, const char* tag) {
  out.put(" </");
  out.put(tag);
  out.put(">\n");
  // Each object ends with out.boundary(), so XmlOut is told where every whole object ends.
  out.boundary();
}

void begin_envelope(XmlOut& out) {
  // STATUS 1 marks success; write_company_error writes 0 instead, with a LINEERROR and no
  // COLLECTION.
  out.put("<ENVELOPE>\n <HEADER>\n  <VERSION>1</VERSION>\n  <STATUS>1</STATUS>\n </HEADER>\n"
          " <BODY>\n  <DESC>\n  </DESC>\n  <DATA>\n   <COLLECTION>\n");
}

void end_envelope(XmlOut& out) { out.put("   </COLLECTION>\n  </DATA>\n </BODY>\n</ENVELOPE>\n"); }

// Defaults to the company's current financial year; SVFROMDATE and SVTODATE each override one end,
// so a request with only a from-date keeps the year's end.
Period period_of(const Company& c, const TallyRequest& r) {
  Period p{current_fy_start(c), current_fy_end(c)};
  if (r.from) p.from = *r.from;
  if (r.to) p.to = *r.to;
  return p;
}

// ---- answers by kind ------------------------------------------------------------

void write_companies(const std::vector<const Company*>& open, XmlOut& out) {
  begin_envelope(out);
  // Lists only open companies, in the order of companies_; an empty list still gives a whole
  // envelope with no COMPANY.
  for (const Company* c : open) {
    open_object(out, "COMPANY", c->name);
    put_field(out, "NAME", c->name);
    close_object(out, "COMPANY");
  }
  end_envelope(out);
}

void write_company_fy(const Company& c, XmlOut& out) {
  begin_envelope(out);
  open_object(out, "COMPANY", c.name);
  put_field(out, "NAME", c.name);
  out.put("<STARTINGFROM TYPE=\"Date\">");
  // STARTINGFROM is books_from, while the close date is the current financial year's end.
  put_date(out, c.books_from);
  out.put("</STARTINGFROM>\n<BOOKSCLOSEDATE TYPE=\"Date\">");
  put_date(out, current_fy_end(c));
  out.put("</BOOKSCLOSEDATE>\n");
  close_object(out, "COMPANY");
  end_envelope(out);
}

// The company's alteration counters: the last alter ID given to a master and
// to a voucher, and the date of its latest voucher.
void write_alter_ids(const Company& c, XmlOut& out) {
  const AlterIds ids = alter_ids(c);
  begin_envelope(out);
  open_object(out, "COMPANY", c.name);
  put_field(out, "NAME", c.name);
  // Alter IDs are Number fields with a leading space; LASTVOUCHERDATE is the date of the last
  // element of c.vouchers and is left out when there are none.
  put_field(out, "ALTMSTID", " " + std::to_string(ids.masters), "Number");
  put_field(out, "ALTVCHID", " " + std::to_string(ids.vouchers), "Number");
  if (!c.vouchers.empty()) {
    out.put("<LASTVOUCHERDATE TYPE=\"Date\">");
    put_date(out, c.vouchers.back().date);
    out.put("</LASTVOUCHERDATE>\n");
  }
  close_object(out, "COMPANY");
  end_envelope(out);
}

void write_groups(const Company& c, const TallyRequest& r, XmlOut& out) {
  // Balances cover the requested period; b.groups is indexed like c.groups.
  BalanceSheet b = compute_balances(c, period_of(c, r));
  begin_envelope(out);
  const auto standard = standard_groups();
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    // A group is reserved only if it sits at the same index as the standard group of that name, so
    // standard groups must come first, in standard_groups() order.
    bool reserved = g < standard.size() && standard[g].name == c.groups[g].name;
    open_object(out, "GROUP", c.groups[g].name, reserved ? c.groups[g].name : "");
    put_field(out, "PARENT", c.groups[g].parent);
    put_balance(out, "CLOSINGBALANCE", b.groups[g].closing);
    out.put("\n");
    put_balance(out, "OPENINGBALANCE", b.groups[g].opening);
    out.put("\n");
    close_object(out, "GROUP");
  }
  end_envelope(out);
}

// Ledgers filed directly under CHILDOF, as Tally lists a group's children.
void write_ledgers(const Company& c, const TallyRequest& r, bool with_opening, XmlOut& out) {
  // Lists only ledgers whose parent equals CHILDOF exactly, so a missing CHILDOF lists only
  // ledgers with an empty parent; prev_ledgers passes with_opening false and gets closing balances
  // only.
  BalanceSheet b = compute_balances(c, period_of(c, r));
  begin_envelope(out);
  for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
    const Ledger& l = c.ledgers[i];
    if (l.parent != r.child_of) continue;
    open_object(out, "LEDGER", l.name);
    put_field(out, "PARENT", l.parent);
    if (with_opening) {
      put_balance(out, "OPENINGBALANCE", b.ledgers[i].opening);
      out.put("\n");
    }
    put_balance(out, "CLOSINGBALANCE", b.ledgers[i].closing);
    out.put("\n");
    close_object(out, "LEDGER");
  }
  end_envelope(out);
}

// Lists every ledger, regardless of CHILDOF or period; fields with empty text are left out, and
// the address list appears only when it has lines.
void write_masters(const Company& c, XmlOut& out) {
  begin_envelope(out);
  for (const Ledger& l : c.ledgers) {
    const PartyDetails& d = l.party;
    open_object(out, "LEDGER", l.name);
    if (!d.address.empty()) {
      out.put("<ADDRESS.LIST TYPE=\"String\">\n");
      for (const auto& line : d.address) put_field(out, "ADDRESS", line);
      out.put("</ADDRESS.LIST>\n");
    }
    put_field(out, "PARENT", l.parent);
    auto optional_field = [&](const char* tag, const std::string& value) {
      if (!value.empty()) put_field(out, tag, value);
    };
    optional_field("LEDSTATENAME", d.state);
    optional_field("COUNTRYOFRESIDENCE", d.country);
    optional_field("GSTREGISTRATIONTYPE", d.gst_registration_type);
    optional_field("PARTYGSTIN", d.gstin);
    optional_field("INCOMETAXNUMBER", d.pan);
    optional_field("LEDGERPHONE", d.phone);
    optional_field("LEDGERMOBILE", d.mobile);
    optional_field("LEDGERCONTACT", d.contact);
    optional_field("EMAIL", d.email);
    optional_field("CREDITPERIOD", d.credit_period);
    // A zero credit limit is left out rather than written blank.
    if (d.credit_limit != 0) {
      put_balance(out, "CREDITLIMIT", d.credit_limit);
      out.put("\n");
    }
    // Any one bank field brings the whole PAYMENTDETAILS list with all three fields, empty ones
    // included, in favour of the ledger's own name.
    if (!d.bank_name.empty() || !d.account_number.empty() || !d.ifsc.empty()) {
      out.put("<PAYMENTDETAILS.LIST>\n");
      put_field(out, "IFSCODE", d.ifsc);
      put_field(out, "BANKNAME", d.bank_name);
      put_field(out, "ACCOUNTNUMBER", d.account_number);
      put_field(out, "PAYMENTFAVOURING", l.name);
      out.put("</PAYMENTDETAILS.LIST>\n");
    }
    close_object(out, "LEDGER");
  }
  end_envelope(out);
}

// The formatted amount, a slash and the item's unit, e.g. a "Nos" item gives the amount followed
// by "/Nos".
std::string rate_text(Paise rate, const StockItem& item) { return format_amount(rate) + "/" + item.unit; }

void write_stock_items(const Company& c, XmlOut& out) {
  // Always the current financial year: SVFROMDATE and SVTODATE are ignored for stock.
  BalanceSheet b = compute_balances(c, Period{current_fy_start(c), current_fy_end(c)});
  begin_envelope(out);
  for (std::size_t s = 0; s < c.stock_items.size(); ++s) {
    const StockItem& it = c.stock_items[s];
    auto value = [&](std::int64_t qty) {
      // Quantities are in thousandths, so value is qty × cost_rate / 1000, done in 128 bits to
      // avoid overflow, rounded half away from zero, then negated. E.g. 2500 (2.5 units) at
      // cost_rate 12000 gives 30,000,000, then 30000, returned as -30000.
      __int128 v = static_cast<__int128>(qty) * it.cost_rate;
      return -static_cast<Paise>((v >= 0 ? v + 500 : v - 500) / 1000);
    };
    open_object(out, "STOCKITEM", it.name);
    put_field(out, "PARENT", it.parent);
    put_field(out, "CATEGORY", it.category);
    put_field(out, "BASEUNITS", it.unit);
    put_field(out, "OPENINGBALANCE", " " + format_qty(b.stock_opening_qty_milli[s], it), "Quantity");
    put_balance(out, "OPENINGVALUE", value(b.stock_opening_qty_milli[s]));
    out.put("\n");
    put_field(out, "OPENINGRATE", rate_text(it.cost_rate, it), "Rate");
    put_field(out, "CLOSINGBALANCE", " " + format_qty(b.stock_closing_qty_milli[s], it), "Quantity");
    put_balance(out, "CLOSINGVALUE", value(b.stock_closing_qty_milli[s]));
    out.put("\n");
    put_field(out, "CLOSINGRATE", rate_text(it.cost_rate, it), "Rate");
    out.put("<GSTAPPLICABLE TYPE=\"Logical\">&#4; Applicable</GSTAPPLICABLE>\n");
    // Some items carry the rate only in their GST details, as older Tally
    // data does; the HSN code then also sits only there.
    bool rate_in_details = s % 5 == 4;
    put_field(out, "IGSTRATE", rate_in_details ? "" : std::to_string(it.gst_rate), "Number");
    if (!rate_in_details) put_field(out, "HSNCODE", it.hsn);
    out.put("<GSTDETAILS.LIST>\n");
    // Every item gets one GST details entry with a fixed applicable-from date; HSNCODE is always
    // written here.
    put_field(out, "APPLICABLEFROM", "20170701", "Date");
    put_field(out, "HSNCODE", it.hsn);
    put_field(out, "TAXABILITY", "Taxable");
    if (rate_in_details) put_field(out, "GSTRATE", std::to_string(it.gst_rate), "Number");
    out.put("</GSTDETAILS.LIST>\n");
    close_object(out, "STOCKITEM");
  }
  end_envelope(out);
}

// Stock categories and godowns share this writer: one object per item, with only its parent.
void write_named_parents(const std::vector<NamedParent>& items, const char* tag, XmlOut& out) {
  begin_envelope(out);
  for (const auto& i : items) {
    open_object(out, tag, i.name);
    put_field(out, "PARENT", i.parent);
    close_object(out, tag);
  }
  end_envelope(out);
}

// ISDEEMEDPOSITIVE is "Yes" for a negative amount. Only the party line of a voucher with inventory
// gets a bill allocation: a "New Ref" named after the voucher number, for the same amount.
void put_ledger_entry(XmlOut& out, const char* list_tag, const Company& c, const LedgerLine& l, bool party,
                      const Voucher& v) {
  out.put("<");
  out.put(list_tag);
  out.put(">\n");
  put_field(out, "LEDGERNAME", c.ledgers[l.ledger].name);
  put_field(out, "ISDEEMEDPOSITIVE", l.amount < 0 ? "Yes" : "No", "Logical");
  put_field(out, "ISPARTYLEDGER", party ? "Yes" : "No", "Logical");
  out.put("<AMOUNT TYPE=\"Amount\">");
  out.put(format_amount(l.amount));
  out.put("</AMOUNT>\n");
  if (party && !v.inventory.empty()) {
    out.put("<BILLALLOCATIONS.LIST>\n");
    put_field(out, "NAME", v.number);
    put_field(out, "BILLTYPE", "New Ref");
    out.put("<AMOUNT TYPE=\"Amount\">");
    out.put(format_amount(l.amount));
    out.put("</AMOUNT>\n</BILLALLOCATIONS.LIST>\n");
  }
  out.put("</");
  out.put(list_tag);
  out.put(">\n");
}

// Each inventory line becomes one batch allocation in "Primary Batch" of its godown and one
// accounting allocation to its ledger, with the same amount in all three places and the same
// quantity as actual and billed.
void put_inventory_entry(XmlOut& out, const Company& c, const InventoryLine& i) {
  const StockItem& it = c.stock_items[i.item];
  std::string qty = " " + format_qty(i.qty_milli, it);
  std::string amount = format_amount(i.amount);
  out.put("<ALLINVENTORYENTRIES.LIST>\n");
  put_field(out, "STOCKITEMNAME", it.name);
  put_field(out, "ISDEEMEDPOSITIVE", i.amount < 0 ? "Yes" : "No", "Logical");
  put_field(out, "RATE", rate_text(i.rate, it), "Rate");
  out.put("<AMOUNT TYPE=\"Amount\">");
  out.put(amount);
  out.put("</AMOUNT>\n");
  put_field(out, "ACTUALQTY", qty, "Quantity");
  put_field(out, "BILLEDQTY", qty, "Quantity");
  out.put("<BATCHALLOCATIONS.LIST>\n");
  put_field(out, "GODOWNNAME", c.godowns[i.godown].name);
  put_field(out, "BATCHNAME", "Primary Batch");
  out.put("<AMOUNT TYPE=\"Amount\">");
  out.put(amount);
  out.put("</AMOUNT>\n");
  put_field(out, "ACTUALQTY", qty, "Quantity");
  put_field(out, "BILLEDQTY", qty, "Quantity");
  out.put("</BATCHALLOCATIONS.LIST>\n<ACCOUNTINGALLOCATIONS.LIST>\n");
  put_field(out, "LEDGERNAME", c.ledgers[i.ledger].name);
  put_field(out, "ISDEEMEDPOSITIVE", i.amount < 0 ? "Yes" : "No", "Logical");
  out.put("<AMOUNT TYPE=\"Amount\">");
  out.put(amount);
  out.put("</AMOUNT>\n</ACCOUNTINGALLOCATIONS.LIST>\n</ALLINVENTORYENTRIES.LIST>\n");
}

void put_voucher(XmlOut& out, const Company& c, const Voucher& v, std::size_t index) {
  // A voucher with inventory lines is written as an invoice; its view name and its ledger list tag
  // both follow from this.
  bool invoice = !v.inventory.empty();
  const char* view = invoice ? "Invoice Voucher View" : "Accounting Voucher View";
  char guid[64];
  // The first group depends only on the length of the company name; the last 12 hex digits are the
  // voucher's index in c.vouchers, e.g. index 26 gives "00000000001a". The same text is written as
  // both REMOTEID and GUID.
  std::snprintf(guid, sizeof guid, "%08zx-7a1e-4c2b-9d3f-%012zx", c.name.size() * 2654435761u % 0xffffffffu, index);
  out.put("<VOUCHER REMOTEID=\"");
  out.put(guid);
  out.put("\" VCHTYPE=\"");
  out.put_attr(v.type);
  out.put("\" ACTION=\"Create\" OBJVIEW=\"");
  out.put(view);
  out.put("\">\n<DATE TYPE=\"Date\">");
  put_date(out, v.date);
  out.put("</DATE>\n");
  put_field(out, "GUID", guid);
  if (!v.narration.empty()) put_field(out, "NARRATION", v.narration);
  put_field(out, "VOUCHERTYPENAME", v.type);
  put_field(out, "VOUCHERNUMBER", v.number);
  // A negative party means no party, and no PARTYLEDGERNAME is written.
  if (v.party >= 0) put_field(out, "PARTYLEDGERNAME", c.ledgers[v.party].name);
  put_field(out, "PERSISTEDVIEW", view);
  Paise total = 0;
  // The voucher amount is the party line's, the last one if the party has several lines; when that
  // is zero or no line matches, the first line's amount is used.
  for (const auto& l : v.lines)
    if (l.ledger == v.party) total = l.amount;
  if (total == 0 && !v.lines.empty()) total = v.lines.front().amount;
  out.put("<AMOUNT TYPE=\"Amount\">");
  out.put(format_amount(total));
  out.put("</AMOUNT>\n");
  const char* list_tag = invoice ? "LEDGERENTRIES.LIST" : "ALLLEDGERENTRIES.LIST";
  for (const auto& l : v.lines) put_ledger_entry(out, list_tag, c, l, l.ledger == v.party, v);
  for (const auto& i : v.inventory) put_inventory_entry(out, c, i);
  out.put("</VOUCHER>\n");
  out.boundary();
}

void write_vouchers(const Company& c, const TallyRequest& r, XmlOut& out) {
  // The loop treats [first, last) as a half-open index range over c.vouchers; k is the index in
  // the whole list, so a voucher's GUID does not depend on the period asked for.
  auto [first, last] = vouchers_in(c, period_of(c, r));
  begin_envelope(out);
  for (std::size_t k = first; k < last; ++k) put_voucher(out, c, c.vouchers[k], k);
  end_envelope(out);
}

// The April probe asks only for dates; Tally answers the bare vouchers.
void write_voucher_dates(const Company& c, const TallyRequest& r, XmlOut& out) {
  // Uses the same period range as write_vouchers, but each voucher carries only its type and date,
  // with no REMOTEID or entries.
  auto [first, last] = vouchers_in(c, period_of(c, r));
  begin_envelope(out);
  for (std::size_t k = first; k < last; ++k) {
    const Voucher& v = c.vouchers[k];
    out.put("<VOUCHER VCHTYPE=\"");
    out.put_attr(v.type);
    out.put("\" ACTION=\"Create\">\n<DATE TYPE=\"Date\">");
    put_date(out, v.date);
    out.put("</DATE>\n</VOUCHER>\n");
    out.boundary();
  }
  end_envelope(out);
}

// STATUS 0 with a LINEERROR naming the company; the name is escaped and wrapped in &apos; entities
// written literally.
void write_company_error(const std::string& company, XmlOut& out) {
  out.put("<ENVELOPE>\n <HEADER>\n  <VERSION>1</VERSION>\n  <STATUS>0</STATUS>\n </HEADER>\n <BODY>\n  <DATA>\n"
          "   <LINEERROR>Could not set &apos;SVCurrentCompany&apos; to &apos;");
  out.put_text(company);
  out.put("&apos;</LINEERROR>\n  </DATA>\n </BODY>\n</ENVELOPE>\n");
}

}  // namespace

// kind must be one of RequestKind's kRequestKindCount values, since it indexes kKindNames
// directly.
const char* kind_name(RequestKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

// A linear scan over the names; "unknown" matches too, and anything else gives nullopt.
std::optional<RequestKind> kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i)
    if (name == kKindNames[i]) return static_cast<RequestKind>(i);
  return std::nullopt;
}

// Takes two forms: 8 digits, e.g. "20240401", and day-Mon-year, e.g. "1-Apr-2024". Both become
// "2024-04-01" for Date::parse, which does any range checks; whitespace around the text is
// trimmed.
std::optional<Date> parse_tally_date(std::string_view text) {
  text = trim(text);
  if (text.size() == 8 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    auto n = [&](std::size_t p, std::size_t len) { return std::stoi(std::string(text.substr(p, len))); };
    char iso[11];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", n(0, 4), n(4, 2), n(6, 2));
    return Date::parse(iso);
  }
  std::size_t d1 = text.find('-');
  std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('-', d1 + 1);
  // Fewer than two '-' means neither form.
  if (d2 == std::string_view::npos) return std::nullopt;
  // The day may have 1 or 2 digits, the year must have exactly 4, and the month must be one of
  // kMonths.
  std::string_view day = text.substr(0, d1), month = text.substr(d1 + 1, d2 - d1 - 1), year = text.substr(d2 + 1);
  if (day.empty() || day.size() > 2 || year.size() != 4 ||
      day.find_first_not_of("0123456789") != std::string_view::npos ||
      year.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  for (int m = 0; m < 12; ++m) {
    if (month == kMonths[m]) {
      char iso[16];
      std::snprintf(iso, sizeof iso, "%s-%02d-%02d", std::string(year).c_str(), m + 1, std::stoi(std::string(day)));
      return Date::parse(iso);
    }
  }
  return std::nullopt;
}

TallyRequest parse_request(std::string_view body) {
  TallyRequest r;
  // Without an ENVELOPE the TallyRequest is returned with its initial values only.
  if (body.find("<ENVELOPE") == std::string_view::npos) return r;
  std::string_view header = header_part(body);
  // ID is read only from the HEADER; company and dates are searched in the whole body, TYPE and
  // CHILDOF only in the TDL part.
  if (auto id = element_text(header, "ID")) r.id = decode_entities(trim(*id));
  std::string_view tdl = collection_part(body);
  if (auto t = element_text(tdl, "TYPE")) r.object_type = std::string(trim(*t));
  if (auto c = element_text(body, "SVCURRENTCOMPANY")) r.company = decode_entities(trim(*c));
  // An unreadable date leaves from or to empty, so period_of falls back to the financial year for
  // that end.
  if (auto f = element_text(body, "SVFROMDATE")) r.from = parse_tally_date(*f);
  if (auto t = element_text(body, "SVTODATE")) r.to = parse_tally_date(*t);
  if (auto ch = element_text(tdl, "CHILDOF")) r.child_of = decode_entities(trim(*ch));

  // A known collection ID decides the kind outright, whatever TYPE says.
  for (const auto& k : kCollections)
    if (r.id == k.id) {
      r.kind = k.kind;
      return r;
    }
  // A collection of another name: answer by the object type, as Tally would.
  const std::string& t = r.object_type;
  bool has_fetch = element_text(tdl, "FETCH").has_value();
  // For other IDs: Company is company_fy when a company is named, else companies; Ledger without
  // CHILDOF is masters, with it ledgers; Voucher with FETCH is inventory. Any other type keeps the
  // default kind.
  if (t == "Company") r.kind = r.company ? RequestKind::company_fy : RequestKind::companies;
  else if (t == "Group") r.kind = RequestKind::groups;
  else if (t == "Ledger") r.kind = r.child_of.empty() ? RequestKind::masters : RequestKind::ledgers;
  else if (t == "Voucher") r.kind = has_fetch ? RequestKind::inventory : RequestKind::vouchers;
  else if (t == "StockItem") r.kind = RequestKind::stock_items;
  else if (t == "StockCategory") r.kind = RequestKind::categories;
  else if (t == "Godown") r.kind = RequestKind::godowns;
  return r;
}

// With a sink, the buffer is sized for flush_at plus a quarter, e.g. 65536 reserves 81920; without
// one it starts at 4096.
XmlOut::XmlOut(Sink sink, std::size_t flush_at) : sink_(std::move(sink)), flush_at_(flush_at) {
  buf_.reserve(sink_ ? flush_at_ + flush_at_ / 4 : 4096);
}

// Hands the whole buffer to the sink in one call and empties it; an empty buffer is not passed on.
void XmlOut::flush() {
  if (buf_.empty()) return;
  sink_(buf_);
  buf_.clear();
}

// Text and attributes escape the same characters, so that a name reads the
// same from a NAME attribute and from a LEDGERNAME element to a reader that
// decodes only some entities.
void XmlOut::put_text(std::string_view text) { put_attr(text); }

// Escapes &, <, > and ", but not the apostrophe; all other bytes, UTF-8 included, pass through.
// E.g. A&B "X" becomes A&amp;B &quot;X&quot;.
void XmlOut::put_attr(std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&': buf_ += "&amp;"; break;
      case '<': buf_ += "&lt;"; break;
      case '>': buf_ += "&gt;"; break;
      case '"': buf_ += "&quot;"; break;
      default: buf_.push_back(ch);
    }
  }
}

void write_answer(const std::vector<const Company*>& open, const TallyRequest& r, XmlOut& out) {
  // Unknown requests get a bare RESPONSE with no ENVELOPE, the same text as the no_envelope fault.
  if (r.kind == RequestKind::unknown) {
    out.put("<RESPONSE>Unknown Request, cannot be processed</RESPONSE>\n");
    return;
  }
  // probe and companies list the open companies and need no SVCURRENTCOMPANY.
  if (r.kind == RequestKind::probe || r.kind == RequestKind::companies) {
    write_companies(open, out);
    return;
  }
  // Without SVCURRENTCOMPANY Tally answers for its first open company.
  const Company* company = nullptr;
  if (!r.company) {
    if (!open.empty()) company = open.front();
  } else {
    // The named company must be open and match exactly; among duplicate names the last open one
    // wins.
    for (const Company* c : open)
      if (c->name == *r.company) company = c;
  }
  if (!company) {
    // Reached when no company was chosen, because none is open or the named one is not; the error
    // names what was asked for, empty if nothing was.
    write_company_error(r.company.value_or(""), out);
    return;
  }
  const Company& c = *company;
  switch (r.kind) {
    case RequestKind::company_fy: write_company_fy(c, out); break;
    case RequestKind::alter_ids: write_alter_ids(c, out); break;
    case RequestKind::groups: write_groups(c, r, out); break;
    case RequestKind::ledgers: write_ledgers(c, r, true, out); break;
    case RequestKind::prev_ledgers: write_ledgers(c, r, false, out); break;
    case RequestKind::masters: write_masters(c, out); break;
    case RequestKind::vouchers:
    case RequestKind::inventory: write_vouchers(c, r, out); break;
    case RequestKind::fy_probe: write_voucher_dates(c, r, out); break;
    case RequestKind::stock_items: write_stock_items(c, out); break;
    case RequestKind::categories: write_named_parents(c.stock_categories, "STOCKCATEGORY", out); break;
    case RequestKind::godowns: write_named_parents(c.godowns, "GODOWN", out); break;
    // Kinds already handled above, and any without a writer, write nothing more.
    default: break;
  }
}

// An XmlOut without a sink keeps the whole answer in its buffer, which is moved out as the result;
// handle_tally uses this for faults that need the complete text.
std::string answer_text(const std::vector<const Company*>& open, std::string_view body) {
  XmlOut out;
  write_answer(open, parse_request(body), out);
  return std::move(out.buffer());
}

std::string make_request(const std::string& id, const std::string& company, std::optional<Date> from,
                         std::optional<Date> to, const std::string& child_of) {
  // An unknown ID gets TYPE Company, lower-case header words, and no NATIVEMETHOD or FETCH.
  const KnownCollection* k = nullptr;
  for (const auto& c : kCollections)
    if (id == c.id) k = &c;
  // Company and CHILDOF go through put_text's escaping; id and type are inserted as they are.
  auto esc = [](const std::string& s) {
    XmlOut o;
    o.put_text(s);
    return std::move(o.buffer());
  };
  std::string type = k ? k->object_type : "Company";
  bool upper = k && k->upper_header;
  std::string x = "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>";
  x += upper ? "EXPORT" : "Export";
  x += "</TALLYREQUEST><TYPE>";
  x += upper ? "COLLECTION" : "Collection";
  x += "</TYPE><ID>" + id + "</ID></HEADER><BODY><DESC><STATICVARIABLES>";
  x += "<SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT>";
  // Each optional static variable appears only when given; dates use the text from Date::tally().
  if (!company.empty()) x += "<SVCURRENTCOMPANY>" + esc(company) + "</SVCURRENTCOMPANY>";
  if (from) x += "<SVFROMDATE TYPE=\"Date\">" + from->tally() + "</SVFROMDATE>";
  if (to) x += "<SVTODATE TYPE=\"Date\">" + to->tally() + "</SVTODATE>";
  x += "</STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION NAME=\"" + id + "\"";
  if (upper) x += " ISINITIALIZE=\"Yes\"";
  x += "><TYPE>" + type + "</TYPE>";
  if (!child_of.empty()) x += "<CHILDOF>" + esc(child_of) + "</CHILDOF>";
  if (k) {
    std::string_view methods = k->methods;
    // One NATIVEMETHOD per comma-separated name, e.g. "Name,Parent" gives two; an empty list gives
    // none.
    while (!methods.empty()) {
      std::size_t comma = methods.find(',');
      x += "<NATIVEMETHOD>" + std::string(methods.substr(0, comma)) + "</NATIVEMETHOD>";
      if (comma == std::string_view::npos) break;
      methods.remove_prefix(comma + 1);
    }
    if (k->fetch) x += std::string("<FETCH>") + k->fetch + "</FETCH>";
  }
  x += "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
  return x;
}

}  // namespace tarvelo::sim
