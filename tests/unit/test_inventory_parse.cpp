// The stock answer readers: stock items, categories, godowns and the stock
// movement parser with its direction rule, on hand-written Tally answers.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally/inventory_fetchers.hpp"

namespace tarvelo::tally {
namespace {

// Each voucher type is checked against an outward hint list and an inward hint list. The expected
// values show that outward is checked first, that a hint may appear anywhere in the name and in
// any case ("GST SALE - Local" is outward), and that a name matching neither list, including the
// empty string, gives none.
TEST(InventoryDirection, HintsDecideTheDirectionOutwardFirst) {
  struct Case {
    const char* voucher_type;
    Direction expected;
  };
  const std::vector<Case> cases = {
      {"Sales", Direction::outward},
      {"GST SALE - Local", Direction::outward},
      {"Delivery Note", Direction::outward},
      {"Credit Note", Direction::outward},
      {"Rejection In", Direction::outward},
      {"Material Out", Direction::outward},
      {"Physical Stock", Direction::outward},
      {"Purchase", Direction::inward},
      {"Receipt Note", Direction::inward},
      {"Debit Note", Direction::inward},
      {"Rejection Out", Direction::inward},
      {"Material In", Direction::inward},
      // Matches both lists: outward wins.
      {"Sales Purchase Return", Direction::outward},
      {"Stock Journal", Direction::none},
      {"Receipt", Direction::none},
      {"", Direction::none},
  };
  for (const Case& c : cases) {
    // Every row runs inside one test, so the type name is streamed into the failure message to
    // show which row failed.
    EXPECT_EQ(_movement_direction(c.voucher_type), c.expected) << c.voucher_type;
  }
}

// _parse_rate reads the number before the first slash. Thousands commas are dropped in either
// grouping ("1,00,000.25/Box" gives 100000.25), a leading blank is skipped and no slash is needed
// ("300" gives 300). Text with no leading number, such as "abc/Nos", "/Nos" or the empty string,
// gives 0 and does not fail.
TEST(InventoryRate, NumberBeforeTheSlash) {
  struct Case {
    const char* text;
    double expected;
  };
  const std::vector<Case> cases = {
      {"1,250.00/Nos", 1250.0}, {" 45.50/Kgs", 45.5}, {"300", 300.0},          {"", 0.0},
      {"abc/Nos", 0.0},         {"/Nos", 0.0},        {"1,00,000.25/Box", 100000.25},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(_parse_rate(c.text), c.expected) << c.text;
}

// The first item has entities, signs, a compound quantity and nested GST lists. The second has a
// blank opening balance and both GST rates. The third has no children, so every field must fall
// back to empty text or zero.
TEST(InventoryStockItems, FieldsUnitsSignsAndGstRate) {
  // The answer uses a mixed-case closingBalance tag and puts GSTRATE inside nested lists, so the
  // expected values show that fields are found by tag name, case-insensitively, anywhere inside
  // the STOCKITEM.
  const std::string answer = R"(<ENVELOPE><BODY><DATA><COLLECTION>
<STOCKITEM NAME="Steel Rod &amp; Bar 10mm" RESERVEDNAME="">
 <PARENT>Raw &amp; Materials</PARENT>
 <CATEGORY>Steel</CATEGORY>
 <BASEUNITS>Kgs</BASEUNITS>
 <OPENINGBALANCE> 1,200.500 Kgs</OPENINGBALANCE>
 <OPENINGVALUE>-60,025.00</OPENINGVALUE>
 <closingBalance TYPE="Quantity"> -3 Nos 250 gms</closingBalance>
 <CLOSINGVALUE>12,000.50</CLOSINGVALUE>
 <IGSTRATE></IGSTRATE>
 <GSTDETAILS.LIST><STATEWISEDETAILS.LIST><RATEDETAILS.LIST>
   <GSTRATE> 18</GSTRATE>
 </RATEDETAILS.LIST></STATEWISEDETAILS.LIST></GSTDETAILS.LIST>
 <HSNCODE>7214</HSNCODE>
</STOCKITEM>
<STOCKITEM NAME="Bolt">
 <PARENT>&#4; Primary</PARENT>
 <OPENINGBALANCE/>
 <IGSTRATE>12</IGSTRATE>
 <GSTRATE>28</GSTRATE>
</STOCKITEM>
<STOCKITEM NAME="Blank">
</STOCKITEM>
</COLLECTION></DATA></BODY></ENVELOPE>)";
  auto items = _parse_stock_items(answer);
  // There is one record for each STOCKITEM, in document order, and that includes the item with no
  // child elements.
  ASSERT_EQ(items.size(), 3u);

  // The NAME attribute and element texts come back with XML entities decoded, so "&amp;" becomes
  // "&".
  EXPECT_EQ(items[0].name, "Steel Rod & Bar 10mm");
  EXPECT_EQ(items[0].parent, "Raw & Materials");
  EXPECT_EQ(items[0].category, "Steel");
  EXPECT_EQ(items[0].base_units, "Kgs");
  // " 1,200.500 Kgs" reads as 1200.5: the leading blank and the thousands comma are skipped, and
  // the unit after the number is ignored.
  EXPECT_DOUBLE_EQ(items[0].opening_qty, 1200.5);
  // The opening value keeps the sign Tally sent; stock items are not flipped the way sales
  // movements are.
  EXPECT_DOUBLE_EQ(items[0].opening_value, -60025.0);
  EXPECT_DOUBLE_EQ(items[0].closing_qty, -3.0);  // only the first number of a compound quantity
  EXPECT_DOUBLE_EQ(items[0].closing_value, 12000.5);
  EXPECT_DOUBLE_EQ(items[0].gst_rate, 18.0);  // IGSTRATE empty: GSTRATE
  EXPECT_EQ(items[0].hsn_code, "7214");

  EXPECT_EQ(items[1].parent, "Primary");  // Tally's "&#4;" marker is dropped
  // A self-closing OPENINGBALANCE counts as empty and reads as 0.
  EXPECT_DOUBLE_EQ(items[1].opening_qty, 0.0);
  EXPECT_DOUBLE_EQ(items[1].gst_rate, 12.0);  // IGSTRATE wins over GSTRATE

  // An item with no child elements is still kept under its NAME attribute.
  EXPECT_EQ(items[2].name, "Blank");
  EXPECT_EQ(items[2].parent, "");
  EXPECT_EQ(items[2].hsn_code, "");
  EXPECT_DOUBLE_EQ(items[2].gst_rate, 0.0);
  EXPECT_DOUBLE_EQ(items[2].closing_value, 0.0);
}

TEST(InventoryStockItems, FieldMustBeALeafElement) {
  // The first HSNCODE element holds another element, so the next one whose
  // text runs directly to its closing tag is taken.
  const std::string answer =
      R"(<ENVELOPE><STOCKITEM NAME="X"><HSNCODE><X>1</X></HSNCODE><HSNCODE>8471</HSNCODE></STOCKITEM></ENVELOPE>)";
  auto items = _parse_stock_items(answer);
  ASSERT_EQ(items.size(), 1u);
  // "8471" shows that the search moves past the non-leaf match; it does not stop there or return
  // the nested markup as text.
  EXPECT_EQ(items[0].hsn_code, "8471");
}

// _parse_stock_masters reads whichever master element tag it is given, so categories and godowns
// share one reader that yields name and parent pairs.
TEST(InventoryMasters, CategoriesAndGodownsByNameAndParent) {
  const std::string categories = R"(<ENVELOPE>
<STOCKCATEGORY NAME="Paints &amp; Coatings"><PARENT> Finishes </PARENT></STOCKCATEGORY>
<STOCKCATEGORY NAME="Loose"></STOCKCATEGORY>
</ENVELOPE>)";
  auto parsed = _parse_stock_masters(categories, "STOCKCATEGORY");
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].name, "Paints & Coatings");
  // The parent text is trimmed, so " Finishes " gives "Finishes". A category with no PARENT
  // element gets an empty parent.
  EXPECT_EQ(parsed[0].parent, "Finishes");
  EXPECT_EQ(parsed[1].name, "Loose");
  EXPECT_EQ(parsed[1].parent, "");

  const std::string godowns = R"(<ENVELOPE>
<GODOWN NAME="Main Location"><PARENT></PARENT></GODOWN>
<GODOWN NAME="Shop &amp; Store"><PARENT>Main Location</PARENT></GODOWN>
</ENVELOPE>)";
  auto stores = _parse_stock_masters(godowns, "GODOWN");
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[1].name, "Shop & Store");
  EXPECT_EQ(stores[1].parent, "Main Location");
  // Asking for a tag that is absent from the answer gives an empty list; it never picks up the
  // godowns under another tag.
  EXPECT_TRUE(_parse_stock_masters(godowns, "STOCKCATEGORY").empty());
}

// One voucher with one inventory line, for the table of line cases below.
std::string one_line_voucher(const std::string& type, const std::string& line_body) {
  // The type goes into both VCHTYPE and VOUCHERTYPENAME, while the date, number and party are
  // fixed. Every case below therefore differs only in voucher type and line body, and the shared
  // field checks at the end of the loop hold for all of them.
  return "<ENVELOPE><VOUCHER REMOTEID=\"r1\" VCHTYPE=\"" + type + "\" ACTION=\"Create\">" +
         "<DATE>20250415</DATE><VOUCHERTYPENAME>" + type + "</VOUCHERTYPENAME><VOUCHERNUMBER>7</VOUCHERNUMBER>" +
         "<PARTYLEDGERNAME>Ramesh Traders</PARTYLEDGERNAME><ALLINVENTORYENTRIES.LIST>" + line_body +
         "</ALLINVENTORYENTRIES.LIST></VOUCHER></ENVELOPE>";
}

TEST(InventoryMovements, SignRuleQuantitiesAndBlankValues) {
  struct Case {
    const char* name;
    std::string type;
    std::string line;
    bool stored;
    double qty;
    double amount;
    double rate;
  };
  // For an outward type, quantity and amount are made negative whatever Tally sent: 10 and 5000 on
  // a sale become -10 and -5000, and -1 stays -1. Inward and no-direction types keep Tally's
  // signs. A line is dropped when its item name is blank after trimming, or when quantity and
  // amount are both zero or blank. A quantity alone keeps the line. An empty BILLEDQTY falls back
  // to ACTUALQTY, and a missing or unreadable RATE gives 0.
  const std::vector<Case> cases = {
      {"sale made negative", "Sales",
       "<STOCKITEMNAME>Widget</STOCKITEMNAME><RATE>500.00/Nos</RATE><AMOUNT>5000.00</AMOUNT>"
       "<BILLEDQTY> 10 Nos</BILLEDQTY>",
       true, -10, -5000, 500},
      {"sale already negative stays", "Sales", "<STOCKITEMNAME>Widget</STOCKITEMNAME><AMOUNT>-50</AMOUNT>"
       "<BILLEDQTY>-1 Nos</BILLEDQTY>", true, -1, -50, 0},
      {"purchase keeps Tally's sign", "Purchase",
       "<STOCKITEMNAME>Widget</STOCKITEMNAME><AMOUNT>-5000.00</AMOUNT><BILLEDQTY>10 Nos</BILLEDQTY>", true, 10,
       -5000, 0},
      {"credit note is outward", "Credit Note",
       "<STOCKITEMNAME>Widget</STOCKITEMNAME><AMOUNT>120</AMOUNT><BILLEDQTY>1 Nos</BILLEDQTY>", true, -1, -120, 0},
      {"stock journal keeps signs", "Stock Journal",
       "<STOCKITEMNAME>Widget</STOCKITEMNAME><AMOUNT>300</AMOUNT><ACTUALQTY>3 Nos</ACTUALQTY>", true, 3, 300, 0},
      {"empty billed quantity falls back to actual", "Purchase",
       "<STOCKITEMNAME>Flour</STOCKITEMNAME><BILLEDQTY></BILLEDQTY><ACTUALQTY> 4 Kgs</ACTUALQTY>"
       "<AMOUNT>-100</AMOUNT>",
       true, 4, -100, 0},
      {"rate with thousands separator", "Purchase",
       "<STOCKITEMNAME>Motor</STOCKITEMNAME><RATE>1,250.00/Nos</RATE><AMOUNT>-2,500.00</AMOUNT>"
       "<BILLEDQTY>2 Nos</BILLEDQTY>",
       true, 2, -2500, 1250},
      {"zero quantity and zero amount dropped", "Sales",
       "<STOCKITEMNAME>Widget</STOCKITEMNAME><AMOUNT>0</AMOUNT><BILLEDQTY>0 Nos</BILLEDQTY>", false, 0, 0, 0},
      {"all values blank dropped", "Sales", "<STOCKITEMNAME>Widget</STOCKITEMNAME><AMOUNT></AMOUNT><BILLEDQTY/>",
       false, 0, 0, 0},
      {"quantity without amount kept", "Sales",
       "<STOCKITEMNAME>Sample</STOCKITEMNAME><BILLEDQTY>2 Nos</BILLEDQTY><AMOUNT>0</AMOUNT>", true, -2, 0, 0},
      {"line without item dropped", "Sales",
       "<STOCKITEMNAME>  </STOCKITEMNAME><AMOUNT>10</AMOUNT><BILLEDQTY>1 Nos</BILLEDQTY>", false, 0, 0, 0},
      {"unreadable rate is 0", "Purchase",
       "<STOCKITEMNAME>Widget</STOCKITEMNAME><RATE>n/a</RATE><AMOUNT>-10</AMOUNT><BILLEDQTY>1 Nos</BILLEDQTY>",
       true, 1, -10, 0},
  };
  for (const Case& c : cases) {
    auto movements = _parse_stock_movements(one_line_voucher(c.type, c.line));
    // A dropped case only checks that nothing came back, because there is no movement whose fields
    // could be compared.
    if (!c.stored) {
      EXPECT_TRUE(movements.empty()) << c.name;
      continue;
    }
    // On failure ASSERT_EQ returns from the whole test, so a wrong count ends the remaining cases
    // and never indexes an empty vector.
    ASSERT_EQ(movements.size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(movements[0].qty, c.qty) << c.name;
    EXPECT_DOUBLE_EQ(movements[0].amount, c.amount) << c.name;
    EXPECT_DOUBLE_EQ(movements[0].rate, c.rate) << c.name;
    // The voucher's 20250415 date is stored in dashed form.
    EXPECT_EQ(movements[0].date, "2025-04-15") << c.name;
    EXPECT_EQ(movements[0].voucher_type, c.type) << c.name;
    EXPECT_EQ(movements[0].voucher_number, "7") << c.name;
    EXPECT_EQ(movements[0].party, "Ramesh Traders") << c.name;
  }
}

TEST(InventoryMovements, SeveralLinesGodownsAndListOrder) {
  // Lines come from ALLINVENTORYENTRIES.LIST first, then INVENTORYENTRIES.LIST,
  // INVENTORYENTRIESIN.LIST and INVENTORYENTRIESOUT.LIST, whatever their
  // position in the voucher; a line in two kinds of list is read twice.
  const std::string answer = R"(<ENVELOPE><BODY><DATA>
<VOUCHER VCHTYPE="Stock Journal" ACTION="Create">
 <DATE>20251002</DATE>
 <VOUCHERTYPENAME>Stock Journal</VOUCHERTYPENAME>
 <VOUCHERNUMBER>SJ/12</VOUCHERNUMBER>
 <INVENTORYENTRIESOUT.LIST>
  <STOCKITEMNAME>Paint &amp; Primer</STOCKITEMNAME>
  <AMOUNT>-400.00</AMOUNT><ACTUALQTY>-2 Ltr</ACTUALQTY><BILLEDQTY>-2 Ltr</BILLEDQTY>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>Shop &amp; Store</GODOWNNAME><AMOUNT>-400.00</AMOUNT></BATCHALLOCATIONS.LIST>
 </INVENTORYENTRIESOUT.LIST>
 <INVENTORYENTRIESIN.LIST>
  <STOCKITEMNAME>Mixed Paint</STOCKITEMNAME>
  <RATE>200.00/Ltr</RATE><AMOUNT>400.00</AMOUNT><BILLEDQTY>2 Ltr</BILLEDQTY>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>Main Location</GODOWNNAME></BATCHALLOCATIONS.LIST>
 </INVENTORYENTRIESIN.LIST>
 <INVENTORYENTRIES.LIST>
  <STOCKITEMNAME>Thinner</STOCKITEMNAME><AMOUNT>50</AMOUNT><BILLEDQTY>1 Ltr</BILLEDQTY>
 </INVENTORYENTRIES.LIST>
 <ALLINVENTORYENTRIES.LIST>
  <STOCKITEMNAME>Thinner</STOCKITEMNAME><AMOUNT>50</AMOUNT><BILLEDQTY>1 Ltr</BILLEDQTY>
 </ALLINVENTORYENTRIES.LIST>
</VOUCHER>
<VOUCHER VCHTYPE="Sales" ACTION="Create">
 <DATE>20251003</DATE>
 <VOUCHERNUMBER>S-1</VOUCHERNUMBER>
 <PARTYLEDGERNAME> Gupta &amp; Sons </PARTYLEDGERNAME>
 <ALLINVENTORYENTRIES.LIST>
  <STOCKITEMNAME>Widget</STOCKITEMNAME><RATE>100/Nos</RATE><AMOUNT>300</AMOUNT><BILLEDQTY>3 Nos</BILLEDQTY>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>Main Location</GODOWNNAME><BILLEDQTY>1 Nos</BILLEDQTY></BATCHALLOCATIONS.LIST>
  <BATCHALLOCATIONS.LIST><GODOWNNAME>Shop</GODOWNNAME><BILLEDQTY>2 Nos</BILLEDQTY></BATCHALLOCATIONS.LIST>
 </ALLINVENTORYENTRIES.LIST>
 <ALLINVENTORYENTRIES.LIST>
  <STOCKITEMNAME>Gadget</STOCKITEMNAME><AMOUNT>700</AMOUNT><BILLEDQTY>7 Nos</BILLEDQTY>
 </ALLINVENTORYENTRIES.LIST>
</VOUCHER>
</DATA></BODY></ENVELOPE>)";
  auto m = _parse_stock_movements(answer);
  // The six are Thinner twice (its ALLINVENTORYENTRIES copy, then its INVENTORYENTRIES copy),
  // Mixed Paint from the in-list, Paint & Primer from the out-list, then the sales voucher's
  // Widget and Gadget. Vouchers keep their document order.
  ASSERT_EQ(m.size(), 6u);

  std::vector<std::string> items;
  for (const auto& movement : m) items.push_back(movement.item);
  EXPECT_EQ(items, (std::vector<std::string>{"Thinner", "Thinner", "Mixed Paint", "Paint & Primer", "Widget",
                                             "Gadget"}));

  // Stock journal: no direction, Tally's signs kept.
  EXPECT_DOUBLE_EQ(m[2].qty, 2);
  // The rate 200 comes from "200.00/Ltr" by the same rule before the slash that _parse_rate
  // follows.
  EXPECT_DOUBLE_EQ(m[2].rate, 200);
  EXPECT_EQ(m[2].godown, "Main Location");
  // The out-list line stays at -2 and -400 because a stock journal has no direction, so no sign is
  // forced.
  EXPECT_DOUBLE_EQ(m[3].qty, -2);
  EXPECT_DOUBLE_EQ(m[3].amount, -400);
  EXPECT_EQ(m[3].godown, "Shop & Store");
  EXPECT_EQ(m[3].voucher_number, "SJ/12");
  // A voucher without PARTYLEDGERNAME gets an empty party.
  EXPECT_EQ(m[3].party, "");
  // Thinner has no batch allocation, so its godown is empty.
  EXPECT_EQ(m[0].godown, "");

  // Sales: type from VCHTYPE when VOUCHERTYPENAME is absent; the first
  // godown allocation names the line's godown; the line's own BILLEDQTY
  // comes before those of its allocations.
  EXPECT_EQ(m[4].voucher_type, "Sales");
  EXPECT_EQ(m[4].date, "2025-10-03");
  // The party text is entity-decoded and trimmed.
  EXPECT_EQ(m[4].party, "Gupta & Sons");
  EXPECT_EQ(m[4].godown, "Main Location");
  // The qty is the line's own 3 Nos, not the 1 or 2 in its allocations, and it is negated because
  // the voucher is a sale.
  EXPECT_DOUBLE_EQ(m[4].qty, -3);
  EXPECT_DOUBLE_EQ(m[4].amount, -300);
  // Gadget sits in a second ALLINVENTORYENTRIES list of the same voucher and is read as its own
  // movement under the same sign rule.
  EXPECT_DOUBLE_EQ(m[5].qty, -7);
}

// The voucher with neither VCHTYPE nor VOUCHERTYPENAME is skipped. So is the one whose DATE is
// already dashed, because EFFECTIVEDATE is not used in its place, and so is the one cut off before
// its closing tag. In the kept voucher the first DATE is empty, so the next DATE with text is
// used.
TEST(InventoryMovements, VouchersThatAreNotRead) {
  const std::string answer = R"(<ENVELOPE>
<VOUCHER ACTION="Create"><DATE>20250401</DATE>
 <ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>NoType</STOCKITEMNAME><AMOUNT>1</AMOUNT></ALLINVENTORYENTRIES.LIST>
</VOUCHER>
<VOUCHER VCHTYPE="Sales"><DATE>2025-04-01</DATE><EFFECTIVEDATE>20250401</EFFECTIVEDATE>
 <ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>NoDate</STOCKITEMNAME><AMOUNT>1</AMOUNT></ALLINVENTORYENTRIES.LIST>
</VOUCHER>
<VOUCHER VCHTYPE="Sales &amp; Returns"><DATE></DATE><DATE>20250402</DATE>
 <ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Kept</STOCKITEMNAME><AMOUNT>1</AMOUNT></ALLINVENTORYENTRIES.LIST>
</VOUCHER>
<VOUCHER VCHTYPE="Sales"><DATE>20250403</DATE>
 <ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Cut off</STOCKITEMNAME><AMOUNT>1</AMOUNT>
)";
  auto m = _parse_stock_movements(answer);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].item, "Kept");
  EXPECT_EQ(m[0].date, "2025-04-02");
  EXPECT_EQ(m[0].voucher_type, "Sales & Returns");
  // "Sales & Returns" contains a sales hint, so the amount 1 becomes -1.
  EXPECT_DOUBLE_EQ(m[0].amount, -1);
}

// Each request names a collection ID and object type and puts the company into SVCURRENTCOMPANY
// with "&" escaped.
TEST(InventoryRequests, CollectionsMethodsFetchAndDates) {
  std::string items = _stock_items_request("A & B Traders");
  EXPECT_NE(items.find("<ID>SI</ID>"), std::string::npos);
  EXPECT_NE(items.find("<SVCURRENTCOMPANY>A &amp; B Traders</SVCURRENTCOMPANY>"), std::string::npos);
  EXPECT_NE(items.find("<TYPE>StockItem</TYPE>"), std::string::npos);
  size_t name = items.find("<NATIVEMETHOD>Name</NATIVEMETHOD>");
  size_t hsn = items.find("<NATIVEMETHOD>HSNCode</NATIVEMETHOD>");
  size_t igst = items.find("<NATIVEMETHOD>IGSTRate</NATIVEMETHOD>");
  ASSERT_NE(name, std::string::npos);
  ASSERT_NE(hsn, std::string::npos);
  ASSERT_NE(igst, std::string::npos);
  // Stock item methods must be listed with Name first, then IGSTRate, then HSNCode.
  EXPECT_LT(name, igst);
  EXPECT_LT(igst, hsn);
  EXPECT_NE(items.find("<FETCH>HSNCode"), std::string::npos);
  // Master requests carry no date range.
  EXPECT_EQ(items.find("SVFROMDATE"), std::string::npos);

  EXPECT_NE(_stock_categories_request("X").find("<TYPE>StockCategory</TYPE>"), std::string::npos);
  EXPECT_NE(_godowns_request("X").find("<ID>GD</ID>"), std::string::npos);

  // The movements request carries both dates, asks for the inventory lists by pattern
  // ("InventoryEntriesOut.*") and lists no native methods.
  std::string quarter = _stock_movements_request("X", "1-Apr-2025", "30-Jun-2025");
  EXPECT_NE(quarter.find("<ID>IV</ID>"), std::string::npos);
  EXPECT_NE(quarter.find(">1-Apr-2025</SVFROMDATE>"), std::string::npos);
  EXPECT_NE(quarter.find(">30-Jun-2025</SVTODATE>"), std::string::npos);
  EXPECT_NE(quarter.find("InventoryEntriesOut.*"), std::string::npos);
  EXPECT_EQ(quarter.find("<NATIVEMETHOD>"), std::string::npos);

  std::string one_date = _stock_movements_request("X", "1-Apr-2025", std::nullopt);
  // With no to-date the request leaves out the from-date as well.
  EXPECT_EQ(one_date.find("SVFROMDATE"), std::string::npos);
}

}  // namespace
}  // namespace tarvelo::tally
