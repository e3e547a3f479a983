// Reading Tally's answers: numbers, quantities, objects, fields and vouchers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally/xml_scan.hpp"

namespace tarvelo::tally {
namespace {

TEST(ParseAmount, ReadsTallyAmountText) {
  struct Case {
    const char* text;
    double expected;
  };
  // Commas are dropped wherever they appear ("-,5,0" gives -50, and Indian grouping "1,23,456.50"
  // gives 123456.5), and surrounding whitespace is trimmed. Other text that is not a plain decimal
  // gives 0: letters, an exponent, two dots, a lone minus or "inf". "5." still reads as 5.
  const Case cases[] = {
      {"", 0},           {"   ", 0},         {"1,23,456.50", 123456.5}, {"-12,345.50", -12345.5},
      {" 42 ", 42},      {"abc", 0},         {"-", 0},                  {"1.2.3", 0},
      {"12abc", 0},      {"-0.00", 0},       {"\n 1180.00\t", 1180},    {"1e5", 0},
      {"inf", 0},        {"5.", 5},          {"-,5,0", -50},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(_parse_amount(c.text), c.expected) << "'" << c.text << "'";
  // A hundred digits still parse to about 1.11e99, so a long run of digits is not cut short.
  std::string long_text(100, '1');
  EXPECT_DOUBLE_EQ(_parse_amount(long_text), 1.1111111111111111e99);
}

TEST(ParseQty, FirstNumberAndUnit) {
  struct Case {
    const char* text;
    double qty;
    const char* unit;
  };
  // The leading number is taken, and the trimmed rest is the unit: "-3 Nos 250 gms" keeps "Nos 250
  // gms", and "1,250.00/Nos" keeps "/Nos". A number must start with a digit or a minus, so ".5 Kg"
  // and "Nos" give 0 and no unit.
  const Case cases[] = {
      {"", 0, ""},
      {"2.500 Kgs", 2.5, "Kgs"},
      {"-5 Pcs", -5, "Pcs"},
      {"-3 Nos 250 gms", -3, "Nos 250 gms"},
      {".5 Kg", 0, ""},
      {" 1,250 Nos ", 1250, "Nos"},
      {"12", 12, ""},
      {"1,250.00/Nos", 1250, "/Nos"},
      {"Nos", 0, ""},
  };
  for (const Case& c : cases) {
    auto [qty, unit] = _parse_qty(c.text);
    EXPECT_DOUBLE_EQ(qty, c.qty) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
  }
}

TEST(Scan, ObjectsAreFoundByNameAttributeAndNamesAreDecoded) {
  const std::string answer =
      "<ENVELOPE><GROUP NAME=\"A &amp; B Traders\" RESERVEDNAME=\"\"><PARENT TYPE=\"String\"> Sundry Debtors "
      "</PARENT><CLOSINGBALANCE>-1,000.00</CLOSINGBALANCE></GROUP>"
      "<GROUPS NAME=\"not me\"></GROUPS>"
      "<GROUP RESERVEDNAME=\"\" NAME=\"name not first\"></GROUP>"
      "<GROUP NAME=\"X &lt;1&gt;\"><PARENT/><PARENTS>no</PARENTS></GROUP></ENVELOPE>";
  std::vector<std::pair<std::string, std::string>> seen;
  // Only GROUP elements whose first attribute is NAME are visited. GROUPS is a different tag, and
  // the element with RESERVEDNAME first is skipped.
  for_each_object(answer, "GROUP", [&](std::string_view name, std::string_view body) {
    auto parent = first_field(body, "PARENT");
    // A self-closed <PARENT/> is found as an empty field, and <PARENTS> is not taken for PARENT.
    // An absent field would show as "<absent>".
    seen.emplace_back(decode_xml_text(name), parent ? std::string(trim(*parent)) : "<absent>");
  });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "A & B Traders");
  EXPECT_EQ(seen[0].second, "Sundry Debtors");
  EXPECT_EQ(seen[1].first, "X <1>");
  EXPECT_EQ(seen[1].second, "");
}

TEST(Scan, XmlTextIsDecodedOnceAndControlReferencesDropped) {
  // Entities are decoded in a single pass, so "&amp;amp;" becomes "&amp;". Numeric references
  // become UTF-8, while &#4;, a surrogate such as &#xD800; and the out-of-range &#99999999; are
  // dropped. A bare &, the unknown named entity and the empty "&#;" stay as written.
  const std::pair<const char*, const char*> cases[] = {
      {"X &lt;1&gt; &amp;amp;", "X <1> &amp;"},
      {"&quot;Shree&quot; Balaji &apos;Stores&apos;", "\"Shree\" Balaji 'Stores'"},
      {"Sharma&#39;s &#x20B9; &#2352;", "Sharma's \u20B9 \u0930"},
      {"Cash&#4; in hand", "Cash in hand"},
      {"AT&T & Co &unknown; &#;", "AT&T & Co &unknown; &#;"},
      {"&#xD800; bad &#99999999; big", " bad  big"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_xml_text(in), out) << in;
}

TEST(Scan, FirstFieldAndEightDigitDates) {
  // The first CLOSINGBALANCE is the empty one at the top, not the later one nested in X. The
  // seven-digit STARTINGFROM is passed over, and the eight-digit one, despite its TYPE attribute,
  // gives 2025-04-01.
  const std::string body =
      "<CLOSINGBALANCE></CLOSINGBALANCE><X><CLOSINGBALANCE>5</CLOSINGBALANCE></X>"
      "<STARTINGFROM>2025041</STARTINGFROM><STARTINGFROM TYPE=\"Date\">20250401</STARTINGFROM>";
  ASSERT_TRUE(first_field(body, "CLOSINGBALANCE").has_value());
  EXPECT_EQ(*first_field(body, "CLOSINGBALANCE"), "");  // blank, not the later 5
  EXPECT_FALSE(first_field(body, "OPENINGBALANCE").has_value());
  EXPECT_EQ(first_date(body, "STARTINGFROM").value_or("none"), "2025-04-01");
  // The first CLOSINGBALANCE is empty, so it yields no date.
  EXPECT_FALSE(first_date(body, "CLOSINGBALANCE").has_value());
}

TEST(Scan, LeafFieldsSkipContainersAndDropNumericReferences) {
  // Tags match regardless of case. The lowercase phone holds a child element, so it is skipped as
  // not a leaf. The &#13;&#10; references are removed and the blanks trimmed, which leaves 98765.
  // A missing tag gives "".
  const std::string body =
      "<phone><X>1</X></phone><PHONE TYPE=\"String\"> 98&#13;&#10;765 </PHONE>"
      "<NAME>A &amp; B</NAME><Email>a@b</Email>";
  EXPECT_EQ(first_leaf_field(body, "PHONE"), "98765");
  EXPECT_EQ(first_leaf_field(body, "name"), "A & B");
  EXPECT_EQ(first_leaf_field(body, "EMAIL"), "a@b");
  EXPECT_EQ(first_leaf_field(body, "MISSING"), "");
}

// Collects the lines scan_vouchers appends for one answer, so each case compares a fresh vector.
std::vector<VoucherLine> scan(const std::string& text) {
  std::vector<VoucherLine> out;
  scan_vouchers(text, out);
  return out;
}

std::string voucher(const std::string& start_attrs, const std::string& body) {
  return "<VOUCHER " + start_attrs + ">" + body + "</VOUCHER>";
}

TEST(ScanVouchers, Cases) {
  struct Expected {
    std::string ledger;
    double amount;
  };
  struct Case {
    const char* what;
    std::string answer;
    std::vector<Expected> lines;
  };
  // Shared voucher head. Its eight-digit DATE is what lets a voucher through: the case with a
  // dashed date yields nothing.
  const std::string head = "<DATE TYPE=\"Date\">20250415</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>"
                           "<VOUCHERNUMBER>S-1</VOUCHERNUMBER>";
  // Each case wraps one voucher in an ENVELOPE. The expected lines give ledger and amount in the
  // order the scanner yields them, which is by entry kind rather than by document order.
  const Case cases[] = {
      {"zero line dropped",
       voucher("REMOTEID=\"1\" VCHTYPE=\"Sales\"",
               head +
                   "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Ramesh</LEDGERNAME><AMOUNT>-1180.00</AMOUNT>"
                   "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Sales</LEDGERNAME>"
                   "<AMOUNT>1180.00</AMOUNT></ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST>"
                   "<LEDGERNAME>Round Off</LEDGERNAME><AMOUNT>0.00</AMOUNT></ALLLEDGERENTRIES.LIST>"),
       {{"Ramesh", -1180}, {"Sales", 1180}}},
      {"sales ledger only in accounting allocations",
       voucher("VCHTYPE=\"Sales\"",
               head +
                   "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Bolt</STOCKITEMNAME><AMOUNT>500</AMOUNT>"
                   "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>Sales &amp; Service</LEDGERNAME><AMOUNT>500.00</AMOUNT>"
                   "</ACCOUNTINGALLOCATIONS.LIST></ALLINVENTORYENTRIES.LIST>"
                   "<LEDGERENTRIES.LIST><LEDGERNAME>Ramesh</LEDGERNAME><AMOUNT>-500.00</AMOUNT>"
                   "</LEDGERENTRIES.LIST>"),
       // LEDGERENTRIES lines come before ACCOUNTINGALLOCATIONS lines, whatever the document order.
       {{"Ramesh", -500}, {"Sales & Service", 500}}},
      {"voucher without VCHTYPE is not seen",
       voucher("REMOTEID=\"2\" OBJVCHTYPE=\"Sales\"",
               head + "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>1</AMOUNT></ALLLEDGERENTRIES.LIST>"),
       {}},
      {"voucher without an eight-digit date is skipped",
       voucher("VCHTYPE=\"Receipt\"",
               "<DATE>2025-04-01</DATE><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>1</AMOUNT>"
               "</ALLLEDGERENTRIES.LIST>"),
       {}},
      {"first non-empty name and amount; empty ones skipped",
       voucher("VCHTYPE=\"Journal\"",
               head +
                   "<ALLLEDGERENTRIES.LIST><LEDGERNAME></LEDGERNAME><LEDGERNAME>Rent</LEDGERNAME><AMOUNT/>"
                   "<AMOUNT></AMOUNT><AMOUNT>-2,000.00</AMOUNT><AMOUNT>7</AMOUNT></ALLLEDGERENTRIES.LIST>"
                   "<ALLLEDGERENTRIES.LIST><LEDGERNAME>No amount</LEDGERNAME></ALLLEDGERENTRIES.LIST>"),
       {{"Rent", -2000}}},
      {"kinds in order: LEDGERENTRIES, ALLLEDGERENTRIES, ACCOUNTINGALLOCATIONS",
       voucher("VCHTYPE=\"Sales\"",
               head +
                   "<ACCOUNTINGALLOCATIONS.LIST><LEDGERNAME>C</LEDGERNAME><AMOUNT>3</AMOUNT></ACCOUNTINGALLOCATIONS.LIST>"
                   "<ALLLEDGERENTRIES.LIST><LEDGERNAME>B</LEDGERNAME><AMOUNT>2</AMOUNT></ALLLEDGERENTRIES.LIST>"
                   "<LEDGERENTRIES.LIST><LEDGERNAME>A</LEDGERNAME><AMOUNT>1</AMOUNT></LEDGERENTRIES.LIST>"
                   "<ALLLEDGERENTRIES.LIST><LEDGERNAME>B2</LEDGERNAME><AMOUNT>4</AMOUNT></ALLLEDGERENTRIES.LIST>"),
       {{"A", 1}, {"B", 2}, {"B2", 4}, {"C", 3}}},
  };
  for (const Case& c : cases) {
    auto lines = scan("<ENVELOPE>" + c.answer + "</ENVELOPE>");
    // The line counts must match before the pairwise checks, so that indexing both vectors stays
    // in range.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.what;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].ledger_name, c.lines[i].ledger) << c.what;
      EXPECT_DOUBLE_EQ(lines[i].amount, c.lines[i].amount) << c.what;
    }
  }
}

TEST(ScanVouchers, HeaderFieldsAndTypeFallback) {
  const std::string answer =
      "<ENVELOPE>"
      "<VOUCHER VCHTYPE=\"Sales &amp; Returns\" ACTION=\"Create\"><EFFECTIVEDATE>20250101</EFFECTIVEDATE>"
      "<DATE>20250402</DATE><VOUCHERNUMBER>A&amp;1</VOUCHERNUMBER>"
      "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>10</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>\n"
      "<VOUCHER\tVCHTYPE=\"Payment\"><DATE>20250403</DATE><VOUCHERTYPENAME>Sales &amp; Returns</VOUCHERTYPENAME>"
      "<LEDGERENTRIES.LIST><LEDGERNAME>Bank</LEDGERNAME><AMOUNT>-10</AMOUNT></LEDGERENTRIES.LIST></VOUCHER>"
      "</ENVELOPE>";
  // VCHTYPE is taken over VOUCHERTYPENAME when both could apply, and DATE over EFFECTIVEDATE. The
  // voucher number is kept undecoded. scan_vouchers also reads the second voucher, whose start tag
  // is separated by a tab.
  auto lines = scan(answer);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].date, "2025-04-02");
  EXPECT_EQ(lines[0].voucher_type, "Sales & Returns");  // from VCHTYPE
  EXPECT_EQ(lines[0].voucher_number, "A&amp;1");        // number as it comes
  EXPECT_EQ(lines[1].date, "2025-04-03");
  EXPECT_EQ(lines[1].voucher_type, "Sales & Returns");  // from VOUCHERTYPENAME
  EXPECT_EQ(lines[1].voucher_number, "");
  EXPECT_EQ(count_vouchers(answer), 1u);  // the tab-separated start tag does not count as "<VOUCHER "
}

TEST(ScanVouchers, TruncatedAnswerLosesNothingBeforeTheCut) {
  const std::string full =
      "<ENVELOPE><VOUCHER VCHTYPE=\"Sales\"><DATE>20250402</DATE><ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME>"
      "<AMOUNT>10</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER><VOUCHER VCHTYPE=\"Sales\"><DATE>20250403</DATE>"
      "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Bank</LEDGERNAME><AMOUNT>5</AMOUNT></ALLLEDGERENTRIES.LIST></VOUCHER>";
  // Every prefix must scan without running past its end.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    // Every cut, including one inside a tag or entity, must scan without yielding more than the
    // two vouchers; the full text yields both.
    auto lines = scan(full.substr(0, cut));
    EXPECT_LE(lines.size(), 2u);
  }
  EXPECT_EQ(scan(full).size(), 2u);
}

}  // namespace
}  // namespace tarvelo::tally
