// The simulator's answers: well-formed for every request kind, with names
// escaped, and carrying exactly the figures of the books in the places the
// system's fetchers read them.
#include <gtest/gtest.h>

#include "tally-sim/generator.hpp"
#include "tally-sim/tally_xml.hpp"
#include "tally/fetchers.hpp"
#include "tally_sim_support.hpp"

namespace tarvelo::sim {
namespace {

using tarvelo::testing::first_text;
using tarvelo::testing::scan_voucher_lines;
using tarvelo::testing::xml_fault;

// Builds the shared books once, through a function-local static that every test reads. The fixed
// seed and fixed today give the same company on each run. The "&" in the name is what makes each
// COMPANY NAME attribute read "A &amp; B Traders".
const Company& books() {
  static const Company c = [] {
    GeneratorOptions o;
    o.name = "A & B Traders";
    o.seed = 11;
    o.ledgers = 70;
    o.vouchers_per_year = 600;
    o.stock_items = 20;
    o.today = Date{2025, 6, 10};
    return generate_company(o);
  }();
  return c;
}

// Tally leaves zero balances blank.
std::string balance_text(Paise p) { return p == 0 ? "" : format_amount(p); }

// Asks the simulator with a one-company list holding the shared books and returns its raw answer
// text, so tests see what the fetchers would see.
std::string ask(const std::string& request) { return answer_text({&books()}, request); }

// How a name reads after the fetchers' decoding (only "&amp;" is turned back).
std::string as_client_reads(const std::string& name) {
  // Re-escapes only '<', '>' and '"', while '&' and the apostrophe pass through. For example,
  // "\"Shree\" Balaji Stores" becomes "&quot;Shree&quot; Balaji Stores" and "Sharma's Kitchen"
  // stays as written.
  std::string out;
  for (char ch : name) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '"') out += "&quot;";
    else out.push_back(ch);
  }
  return out;
}

// The body of the object `tag` named `name` (NAME attribute as written).
std::string object_body(const std::string& answer, const std::string& tag, const std::string& escaped_name) {
  // The match is on the opening tag with its NAME attribute, so callers must pass the name already
  // escaped the way the answer writes it.
  std::string start = "<" + tag + " NAME=\"" + escaped_name + "\"";
  std::size_t p = answer.find(start);
  // An empty result means the object is absent, which callers check with body.empty() before
  // reading fields.
  if (p == std::string::npos) return "";
  // If no closing tag follows, end is npos, and substr then takes everything from the opening tag
  // to the end of the answer.
  std::size_t end = answer.find("</" + tag + ">", p);
  return answer.substr(p, end - p);
}

// Each case pairs a request with a fragment only that kind of answer carries. Every answer must
// also begin with the envelope and parse without fault.
TEST(TallySimAnswers, EveryRequestKindGetsAWellFormedEnvelope) {
  const std::string co = books().name;
  // April 2025 is the span for the V and VProbe cases; the IV case runs on to the end of June.
  const Date from{2025, 4, 1}, to{2025, 4, 30};
  struct Case {
    std::string request;
    std::string must_contain;
  };
  const Case cases[] = {
      {make_request("C"), "<COMPANY NAME=\"A &amp; B Traders\""},
      {make_request("CL"), "<COMPANY NAME=\"A &amp; B Traders\""},
      {make_request("CompanyFY", co), "<STARTINGFROM TYPE=\"Date\">20240401</STARTINGFROM>"},
      {make_request("GroupBal", co), "<GROUP NAME=\"Sundry Debtors\""},
      {make_request("GroupBal", co, Date{2024, 4, 1}, Date{2025, 3, 31}), "<GROUP NAME=\"Duties &amp; Taxes\""},
      {make_request("LM", co, {}, {}, "Sundry Debtors"), "<LEDGER NAME=\"Gupta &amp; Sons\""},
      {make_request("V", co, from, to), "<ALLLEDGERENTRIES.LIST>"},
      {make_request("PrevLedgers", co, Date{2024, 4, 1}, Date{2025, 3, 31}, "Sales Accounts"), "<CLOSINGBALANCE"},
      {make_request("LedgerMasterDetails", co), "<PARTYGSTIN"},
      {make_request("VProbe", co, from, to), "<VOUCHER VCHTYPE="},
      {make_request("SI", co), "<STOCKITEM NAME="},
      {make_request("SC", co), "<STOCKCATEGORY NAME=\"Branded\""},
      {make_request("GD", co), "<GODOWN NAME=\"Transit &amp; Damaged\""},
      {make_request("IV", co, from, Date{2025, 6, 30}), "<ALLINVENTORYENTRIES.LIST>"},
      {make_request("CompanyAlterIds", co), "<ALTVCHID TYPE=\"Number\">"},
  };
  for (const auto& k : cases) {
    std::string a = ask(k.request);
    // With start position 0, rfind can only find a match at the very start, so this is a prefix
    // check.
    EXPECT_EQ(a.rfind("<ENVELOPE>", 0), 0u) << k.request;
    // An empty string from xml_fault means the answer parsed as well-formed XML.
    EXPECT_EQ(xml_fault(a), "") << k.request;
    // On failure the missing fragment and the request are printed, so the failing case can be told
    // apart in the loop.
    EXPECT_NE(a.find(k.must_contain), std::string::npos) << k.must_contain << " missing for " << k.request;
  }
}

// Looks up debtors and creditors whose names hold quotes, an apostrophe, angle brackets and
// Devanagari text.
TEST(TallySimAnswers, TrickyNamesAreEscapedInAttributesAndText) {
  std::string debtors = ask(make_request("LM", books().name, {}, {}, "Sundry Debtors"));
  // In attributes, double quotes become &quot; while the apostrophe stays raw (next line). The
  // UTF-8 name passes through unescaped.
  EXPECT_NE(debtors.find("NAME=\"&quot;Shree&quot; Balaji Stores\""), std::string::npos);
  EXPECT_NE(debtors.find("NAME=\"Sharma's Kitchen\""), std::string::npos);
  EXPECT_NE(debtors.find("NAME=\"श्री गणेश ट्रेडर्स\""), std::string::npos);
  std::string creditors = ask(make_request("LM", books().name, {}, {}, "Sundry Creditors"));
  // Angle brackets in a name are written as &lt; and &gt;.
  EXPECT_NE(creditors.find("NAME=\"Mehta Agencies &lt;Old A/c&gt;\""), std::string::npos);
  // The same name reads the same in the vouchers' text as in the ledger
  // list's attribute, or a reader decoding only "&amp;" would split the ledger.
  std::string year = ask(make_request("V", books().name, Date{2024, 4, 1}, Date{2025, 3, 31}));
  // Element text escapes the quote just as the attribute does. The line that follows checks that
  // no raw-quote form appears anywhere in the year's vouchers.
  EXPECT_NE(year.find("<LEDGERNAME TYPE=\"String\">&quot;Shree&quot; Balaji Stores</LEDGERNAME>"), std::string::npos);
  EXPECT_EQ(year.find(">\"Shree\" Balaji Stores<"), std::string::npos);
  EXPECT_NE(year.find("<LEDGERNAME TYPE=\"String\">Mehta Agencies &lt;Old A/c&gt;</LEDGERNAME>"), std::string::npos);
  // A group name in CHILDOF arrives escaped and is matched decoded.
  std::string taxes = ask(make_request("LM", books().name, {}, {}, "Duties & Taxes"));
  EXPECT_NE(taxes.find("NAME=\"Output CGST\""), std::string::npos);
  EXPECT_EQ(xml_fault(taxes), "");
}

// Rebuilds, from the books, the lines the scanner should read for May 2025, then compares the two
// in order.
TEST(TallySimAnswers, VoucherLinesReadLikeTheFetchersEqualTheBooks) {
  const Company& c = books();
  const Period month{Date{2025, 5, 1}, Date{2025, 5, 31}};
  std::string a = ask(make_request("V", c.name, month.from, month.to));
  auto scanned = scan_voucher_lines(a);

  std::vector<tarvelo::testing::ScannedLine> expected;
  // vouchers_in gives a half-open index range [first, last) over the date-sorted vouchers.
  auto [first, last] = vouchers_in(c, month);
  bool saw_invoice = false, saw_accounting = false;
  for (std::size_t k = first; k < last; ++k) {
    const Voucher& v = c.vouchers[k];
    (v.inventory.empty() ? saw_accounting : saw_invoice) = true;
    // Zero-amount lines are left out of the expected list, so the answer must not yield them to
    // the scanner either.
    for (const auto& l : voucher_lines(v))
      if (l.amount != 0)
        expected.push_back({v.date.iso(), v.type, v.number, as_client_reads(c.ledgers[l.ledger].name), l.amount});
  }
  EXPECT_TRUE(saw_invoice && saw_accounting);
  ASSERT_FALSE(expected.empty());
  // Vector equality compares element by element, so voucher order and line order must match as
  // well as the values.
  EXPECT_EQ(scanned, expected);
  // The count the fetchers print is the number of "<VOUCHER " in the answer.
  std::size_t count = 0;
  // The trailing space keeps longer tags that begin with "VOUCHER" out of the count, and ++p
  // resumes the search just past each match.
  for (std::size_t p = 0; (p = a.find("<VOUCHER ", p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(count, last - first);
}

// Compares the previous financial year's group and ledger balances in the answers with
// compute_balances on the same books.
TEST(TallySimAnswers, BalancesAppearWithTallysSignsAndGrouping) {
  const Company& c = books();
  const Period prev{Date{2024, 4, 1}, Date{2025, 3, 31}};
  BalanceSheet b = compute_balances(c, prev);
  std::string a = ask(make_request("GroupBal", c.name, prev.from, prev.to));
  int debtors = find_group(c, "Sundry Debtors");
  std::string body = object_body(a, "GROUP", "Sundry Debtors");
  // balance_text maps zero to an empty string, as the answer leaves zero balances blank.
  EXPECT_EQ(first_text(body, "CLOSINGBALANCE"), balance_text(b.groups[debtors].closing));
  EXPECT_EQ(first_text(body, "OPENINGBALANCE"), balance_text(b.groups[debtors].opening));
  // Debits are negative and credits positive, as the sales check at the end of this test also
  // shows.
  EXPECT_LT(b.groups[debtors].closing, 0) << "debtors are a debit";
  EXPECT_EQ(first_text(body, "PARENT"), "Current Assets");
  // Current Assets is a top-level group, so its PARENT text is expected to be empty.
  EXPECT_EQ(first_text(object_body(a, "GROUP", "Current Assets"), "PARENT"), "");

  // Ledgers without dates report the current year: opening at 1 April.
  BalanceSheet now = compute_balances(c, {Date{2025, 4, 1}, Date{2026, 3, 31}});
  std::string lm = ask(make_request("LM", c.name, {}, {}, "Bank Accounts"));
  int bank = find_ledger(c, "State Bank of India");
  std::string led = object_body(lm, "LEDGER", "State Bank of India");
  EXPECT_EQ(first_text(led, "OPENINGBALANCE"), balance_text(now.ledgers[bank].opening));
  EXPECT_EQ(first_text(led, "CLOSINGBALANCE"), balance_text(now.ledgers[bank].closing));

  // Previous-year closings of a profit-and-loss group's ledgers.
  std::string pl = ask(make_request("PrevLedgers", c.name, prev.from, prev.to, "Sales Accounts"));
  int sales = find_ledger(c, "Sales - Local");
  EXPECT_EQ(first_text(object_body(pl, "LEDGER", "Sales - Local"), "CLOSINGBALANCE"),
            balance_text(b.ledgers[sales].closing));
  EXPECT_GT(b.ledgers[sales].closing, 0) << "sales are a credit";
}

TEST(TallySimAnswers, StockItemsAndInventoryLinesCarryQuantitiesWithUnits) {
  const Company& c = books();
  std::string si = ask(make_request("SI", c.name));
  BalanceSheet now = compute_balances(c, {Date{2025, 4, 1}, Date{2026, 3, 31}});
  for (std::size_t s = 0; s < c.stock_items.size(); ++s) {
    const StockItem& it = c.stock_items[s];
    // XmlOut is used only to get the name in its escaped attribute form, as object_body needs.
    XmlOut esc;
    esc.put_attr(it.name);
    std::string body = object_body(si, "STOCKITEM", esc.buffer());
    ASSERT_FALSE(body.empty()) << it.name;
    // The quantity text carries a leading space before the number and unit that format_qty yields.
    EXPECT_EQ(first_text(body, "CLOSINGBALANCE"), " " + format_qty(now.stock_closing_qty_milli[s], it)) << it.name;
    EXPECT_EQ(first_text(body, "BASEUNITS"), it.unit);
    // Either IGSTRATE or, failing that, GSTRATE gives the rate; HSNCODE is always found.
    std::string rate = first_text(body, "IGSTRATE");
    if (rate.empty()) rate = first_text(body, "GSTRATE");
    EXPECT_EQ(rate, std::to_string(it.gst_rate)) << it.name;
    EXPECT_EQ(first_text(body, "HSNCODE"), it.hsn);
  }

  // Asks for the inventory entries of April to June 2025 and counts them against the books.
  std::string iv = ask(make_request("IV", c.name, Date{2025, 4, 1}, Date{2025, 6, 30}));
  auto entries = tarvelo::testing::elements(iv, "ALLINVENTORYENTRIES.LIST");
  std::size_t expected = 0;
  auto [first, last] = vouchers_in(c, {Date{2025, 4, 1}, Date{2025, 6, 30}});
  // Each inventory line of each voucher in range should appear as exactly one
  // ALLINVENTORYENTRIES.LIST element.
  for (std::size_t k = first; k < last; ++k) expected += c.vouchers[k].inventory.size();
  ASSERT_EQ(entries.size(), expected);
  for (auto e : entries) {
    std::string qty = first_text(e, "BILLEDQTY");
    // The quantity must hold a digit, the rate must contain '/' (an amount per unit), and a godown
    // must be named.
    EXPECT_NE(qty.find_first_of("0123456789"), std::string::npos);
    EXPECT_NE(first_text(e, "RATE").find('/'), std::string::npos);
    EXPECT_FALSE(first_text(e, "GODOWNNAME").empty());
    // The entry's own amount comes first; its allocation repeats it.
    EXPECT_EQ(first_text(e, "AMOUNT"), first_text(tarvelo::testing::elements(e, "ACCOUNTINGALLOCATIONS.LIST")[0], "AMOUNT"));
  }
}

TEST(TallySimAnswers, UnknownCompanyAndUnknownRequestsGetTallysRefusals) {
  // An unknown company still gets a well-formed envelope, but with a LINEERROR and no groups.
  std::string a = ask(make_request("GroupBal", "No Such Company"));
  EXPECT_NE(a.find("<LINEERROR>"), std::string::npos);
  EXPECT_EQ(a.find("<GROUP "), std::string::npos);
  EXPECT_EQ(xml_fault(a), "");
  // Text that is not an envelope gets a reply without an ENVELOPE, carrying "Unknown Request".
  std::string junk = ask("hello");
  EXPECT_EQ(junk.find("<ENVELOPE>"), std::string::npos);
  EXPECT_NE(junk.find("Unknown Request"), std::string::npos);
  // A company list with nothing open is an empty collection, not an error.
  std::string none = answer_text({}, make_request("CL"));
  EXPECT_NE(none.find("<ENVELOPE>"), std::string::npos);
  EXPECT_EQ(none.find("<COMPANY "), std::string::npos);
}

// The alter IDs as the sync reads them: a voucher entered moves the voucher
// ID on (and only it) and changes the books; an answer without both IDs
// says nothing about changes.
TEST(TallySimAnswers, AlterIdsMoveOnWithEveryVoucherEntered) {
  // Copies the shared books so alter_books changes only this test's company.
  Company c = books();
  // The lambda asks again on each call, so it reflects any alteration made in between.
  auto marks = [&] { return tally::parse_change_marks(answer_text({&c}, make_request("CompanyAlterIds", c.name))); };
  const auto before = marks();
  ASSERT_TRUE(before);
  EXPECT_GT(before->masters, 0);
  // The voucher alter ID runs ahead of the master ID, and the last voucher date is the date of the
  // final voucher in the books.
  EXPECT_GT(before->vouchers, before->masters);
  EXPECT_EQ(before->last_voucher_date, c.vouchers.back().date.iso());
  const Period year{current_fy_start(c), current_fy_end(c)};
  // The current year's balances are snapshotted so that the voucher's effect can be measured
  // afterwards.
  const BalanceSheet balances_before = compute_balances(c, year);

  alter_books(c);
  const auto after = marks();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->masters, before->masters);
  EXPECT_GT(after->vouchers, before->vouchers);
  // The new voucher is dated today.
  EXPECT_EQ(after->last_voucher_date, c.today.iso());
  const BalanceSheet balances_after = compute_balances(c, year);
  Paise moved = 0;
  for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
    // Sums the absolute change of every ledger's closing. The expected 246912 is twice 123456, as
    // when one debit and one credit of 123456 paise move two ledgers.
    moved += std::abs(balances_after.ledgers[i].closing - balances_before.ledgers[i].closing);
  }
  EXPECT_EQ(moved, 2 * 123456);

  // A leading space in an ID is accepted. A missing, empty or non-numeric voucher ID, a negative
  // master ID, or no COMPANY at all gives no marks.
  const std::pair<const char*, bool> answers[] = {
      {"<ENVELOPE><COMPANY><ALTMSTID> 12</ALTMSTID><ALTVCHID> 40</ALTVCHID></COMPANY></ENVELOPE>", true},
      {"<ENVELOPE><COMPANY><ALTMSTID>12</ALTMSTID></COMPANY></ENVELOPE>", false},
      {"<ENVELOPE><COMPANY><ALTMSTID>12</ALTMSTID><ALTVCHID></ALTVCHID></COMPANY></ENVELOPE>", false},
      {"<ENVELOPE><COMPANY><ALTMSTID>12</ALTMSTID><ALTVCHID>4x</ALTVCHID></COMPANY></ENVELOPE>", false},
      {"<ENVELOPE><COMPANY><ALTMSTID>-1</ALTMSTID><ALTVCHID>4</ALTVCHID></COMPANY></ENVELOPE>", false},
      {"<ENVELOPE></ENVELOPE>", false},
  };
  for (const auto& [answer, known] : answers) EXPECT_EQ(tally::parse_change_marks(answer).has_value(), known) << answer;
}

TEST(TallySimRequests, ReadsTheEnvelopeTheSystemSends) {
  // The company and group names hold "&"; both come back decoded.
  TallyRequest r = parse_request(make_request("PrevLedgers", "A & B Traders", Date{2024, 4, 1}, Date{2025, 3, 31},
                                              "Duties & Taxes"));
  EXPECT_EQ(r.kind, RequestKind::prev_ledgers);
  EXPECT_EQ(r.company.value_or(""), "A & B Traders");
  EXPECT_EQ(r.child_of, "Duties & Taxes");
  EXPECT_EQ(r.from, (Date{2024, 4, 1}));
  EXPECT_EQ(r.to, (Date{2025, 3, 31}));
  // Indented layout, upper-case header and an unfamiliar collection name.
  TallyRequest s = parse_request(
      "<ENVELOPE>\n <HEADER>\n  <TALLYREQUEST>EXPORT</TALLYREQUEST>\n  <ID>MyLedgers</ID>\n </HEADER>\n <BODY><DESC>"
      "<TDL><TDLMESSAGE><COLLECTION NAME=\"MyLedgers\" ISINITIALIZE=\"Yes\">\n   <TYPE>Ledger</TYPE>\n"
      "</COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
  // An unfamiliar collection ID whose TYPE is Ledger is read as a masters request. Without a
  // company element, no company is selected.
  EXPECT_EQ(s.kind, RequestKind::masters);
  EXPECT_FALSE(s.company.has_value());

  // Both D-Mon-YYYY with a capitalized month and YYYYMMDD are read. 29 February passes in the leap
  // year 2024, while 31 February, a lower-case month and empty text give no date.
  const std::pair<const char*, std::optional<Date>> dates[] = {
      {"1-Apr-2025", Date{2025, 4, 1}}, {"29-Feb-2024", Date{2024, 2, 29}}, {"20250331", Date{2025, 3, 31}},
      {"31-Feb-2025", std::nullopt},    {"1-apr-2025", std::nullopt},       {"", std::nullopt}};
  for (const auto& [text, date] : dates) EXPECT_EQ(parse_tally_date(text), date) << text;
}

}  // namespace
}  // namespace tarvelo::sim
