// The GST health scan on hand-made books: each check at its boundaries, the
// GSTIN shape rule, the financial year of a full-year scan, de-duplication,
// score and grade, and the stored result.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gst/gstin.hpp"
#include "gst/health_scan.hpp"
#include "gst_books.hpp"

namespace tarvelo {
namespace {

using gst::json;
using testing::Lines;

// Tests the GST health scan against small hand-built books. The fixture freezes the clock and
// creates parties with set states and GSTINs, the six GST tax ledgers and a sales ledger. Each
// test adds vouchers through `sale` or `voucher`, runs `scan`, and picks findings out of `checks`
// by code with `with_code`. The same result carries the counts, score, label and turnover, and
// each scan also stores a row in `gst_health_results`, which `get_latest_scan` reads back. Two
// stand-alone tests cover the GSTIN shape check and the parsing of scan periods.
class GstHealth : public testing::GstTest {
 protected:
  // Freezing on 2025-12-14 puts a scan with no dates in FY 2025-26, the year later tests expect by
  // name. The buyers cover four cases against a Maharashtra company: same state, no GSTIN in
  // another state, state known only from the GSTIN, and a non-GSTIN value.
  void SetUp() override {
    GstTest::SetUp();
    testing::freeze_on("2025-12-14");
    party("Delhi Cash Buyer", "Sundry Debtors", "Delhi", "");
    party("Local Buyer", "Sundry Debtors", "Maharashtra", "27AAAPL1234C1Z5");
    party("Delhi Dealer", "Sundry Debtors", "", "07AAAPD1234C1ZX");  // state only from the GSTIN
    party("URP Buyer", "Sundry Debtors", "Delhi", "URP");            // not a GSTIN
    party("Regular Supplier", "Sundry Creditors", "Maharashtra", "27AAAPR1234C1Z1", "Regular");
    party("Unregistered Supplier", "Sundry Creditors", "Maharashtra", "", "Unregistered");
    for (const char* tax : {"Output CGST", "Output SGST", "Output IGST", "Input CGST", "Input SGST", "Input IGST"})
      tax_ledger(tax);
    add_ledger("Sales - Local", "Sales Accounts", 0);
  }

  // With neither date given, the scan covers the financial year of the frozen clock. The GSTIN
  // test shows this: moving the clock to December 2025 gives "FY 2025-26".
  json scan(std::optional<std::string> from = std::nullopt, std::optional<std::string> to = std::nullopt) {
    return gst::run_gst_health_scan(company_id_, from, to);
  }

  // Findings keep the order of `checks`, and tests index `[0]` and `[1]` relying on that order.
  static std::vector<json> with_code(const json& result, const std::string& code) {
    std::vector<json> out;
    for (const json& f : result["checks"]) {
      if (f["code"] == code) out.push_back(f);
    }
    return out;
  }

  // The lines balance to zero. For 295000 with 45000 of IGST, the party gets -295000, "Sales -
  // Local" 250000 and "Output IGST" 45000. Turnover later counts the 250000.
  void sale(const std::string& date, const std::string& number, const std::string& party, double total,
            const std::string& tax_ledger = "", double tax = 0) {
    Lines lines = {{party, -total}, {"Sales - Local", total - tax}};
    if (!tax_ledger.empty()) lines.push_back({tax_ledger, tax});
    voucher(date, "Sales", number, lines);
  }
};

// The cases show the rules: 15 characters after trimming, lower case allowed, a state code from
// the table, letters and digits in fixed places, and an alphanumeric last character. A code
// missing from the table, such as 28, maps to an empty name.
TEST(GstinShape, OnlyFifteenCharactersOfStatePanAndThreeMore) {
  const std::pair<const char*, bool> cases[] = {
      {"27ABCDE1234F1Z5", true},   {" 27abcde1234f1z5 ", true}, {"NA", false},  {"URP", false},
      {"27ABCDE1234F1Z", false},   {"25ABCDE1234F1Z5", false},  // 25 is no state of the table
      {"27ABCD01234F1Z5", false},  {"27ABCDE12345FZ5", false},   {"27ABCDE1234F1Z-", false},
      {"", false},
  };
  for (const auto& [gstin, ok] : cases) EXPECT_EQ(gst::is_gstin(gstin), ok) << "'" << gstin << "'";
  EXPECT_EQ(gst::state_of_code("26"), "Dadra & Nagar Haveli and Daman & Diu");
  EXPECT_EQ(gst::state_of_code("28"), "");
}

// A month scan runs from the first to the last day of that month, so February 2024 ends on the
// 29th. An "FY" label needs its second year to follow the first. Lower case, one-digit months,
// months 00 and 13, and full dates are all refused.
TEST(GstScanPeriod, FullYearOrARealMonth) {
  auto full = gst::parse_scan_period("full_year");
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->start);
  auto feb = gst::parse_scan_period("2024-02");
  ASSERT_TRUE(feb);
  EXPECT_EQ(*feb->start, "2024-02-01");
  EXPECT_EQ(*feb->end, "2024-02-29");
  auto year = gst::parse_scan_period("FY 2024-25");
  ASSERT_TRUE(year);
  EXPECT_EQ(*year->start, "2024-04-01");
  EXPECT_EQ(*year->end, "2025-03-31");
  for (const char* bad : {"2025-13", "2025-00", "2025-4", "", "2025-04-01", "abcd-ef", "FULL_YEAR", "FY 2024-26",
                          "FY 2024-2", "fy 2024-25", "FY 20x4-25"}) {
    EXPECT_FALSE(gst::parse_scan_period(bad)) << bad;
  }
}

TEST_F(GstHealth, InterStateSalesWithoutBuyerGstin) {
  company_gstin("27ABCDE1234F1Z5");
  sale("2025-04-05", "1", "Delhi Cash Buyer", 100000);  // exactly one lakh: not above
  json r = scan();
  EXPECT_TRUE(with_code(r, "A1a").empty());
  EXPECT_TRUE(with_code(r, "A1b").empty());

  // The invoice is worth the party's line, not party plus income line.
  sale("2025-04-06", "2", "Delhi Cash Buyer", 295000, "Output IGST", 45000);
  sale("2025-04-07", "3", "URP Buyer", 150000);     // "URP" is no GSTIN
  sale("2025-04-08", "4", "Delhi Dealer", 500000);  // registered, state from its GSTIN
  // Two A1a findings are expected: invoice 2 to the Delhi buyer and the 150000 sale to URP Buyer.
  // Delhi Dealer has a GSTIN, and invoice 1 is not above one lakh. The A1b total for the Delhi
  // buyer is 100000 + 295000 = 395000.
  r = scan();
  auto a1a = with_code(r, "A1a");
  ASSERT_EQ(a1a.size(), 2u) << r["checks"].dump(1);
  EXPECT_EQ(a1a[0]["title"], "B2CL invoice 2 \u2014 inter-state sale > \u20B91L without buyer GSTIN");
  EXPECT_EQ(a1a[0]["detail"],
            "Invoice to Delhi Cash Buyer for \u20B92,95,000 is inter-state (Company: Maharashtra, Party: Delhi) and "
            "exceeds \u20B91,00,000 without a buyer GSTIN. Must be reported invoice-wise in GSTR-1.");
  EXPECT_DOUBLE_EQ(a1a[0]["amount"], 295000);
  EXPECT_EQ(a1a[1]["party"], "URP Buyer");
  auto a1b = with_code(r, "A1b");
  ASSERT_EQ(a1b.size(), 2u);
  EXPECT_EQ(a1b[0]["title"], "Repeated sales to Delhi Cash Buyer totalling \u20B93,95,000 \u2014 no GSTIN");
  EXPECT_EQ(a1b[1]["party"], "URP Buyer");
  EXPECT_EQ(r["company_state"], "Maharashtra");
  // Taxable turnover: the invoice of 2,95,000 carries 45,000 of IGST.
  EXPECT_DOUBLE_EQ(r["turnover"], 100000 + 250000 + 150000 + 500000);
}

// With no company GSTIN the company state is empty, so the inter-state (A1a) and tax-type (B1)
// checks have nothing to compare. A1b still reports the Delhi buyer, and Local Buyer is skipped
// because it has a GSTIN.
TEST_F(GstHealth, WithoutCompanyGstinTheStateChecksAreOff) {
  sale("2025-04-06", "2", "Delhi Cash Buyer", 295000);
  sale("2025-04-07", "3", "Local Buyer", 11800, "Output IGST", 1800);
  json r = scan();
  EXPECT_TRUE(with_code(r, "A1a").empty());
  EXPECT_TRUE(with_code(r, "B1").empty());
  EXPECT_EQ(with_code(r, "A1b").size(), 1u);  // no state needed
  EXPECT_EQ(r["company_state"], "");
  EXPECT_EQ(r["company_gstin"], "");
}

// S7 charges IGST inside one state (B1). S8 charges CGST across states to Delhi Dealer (B2). S9
// matches its states and yields nothing.
TEST_F(GstHealth, TaxTypeAgainstStates) {
  company_gstin("27ABCDE1234F1Z5");
  sale("2025-04-07", "S7", "Local Buyer", 11800, "Output IGST", 1800);
  sale("2025-04-08", "S8", "Delhi Dealer", 11800, "Output CGST", 900);
  sale("2025-04-09", "S9", "Local Buyer", 11800, "Output CGST", 900);  // right: nothing
  json r = scan();
  auto b1 = with_code(r, "B1");
  ASSERT_EQ(b1.size(), 1u);
  EXPECT_EQ(b1[0]["title"], "IGST on intra-state sales S7");
  EXPECT_EQ(b1[0]["detail"],
            "IGST of \u20B91,800 charged in Sales S7 to Local Buyer. Both are in Maharashtra. Should be CGST+SGST.");
  auto b2 = with_code(r, "B2");
  ASSERT_EQ(b2.size(), 1u);
  EXPECT_EQ(b2[0]["detail"],
            "CGST/SGST of \u20B9900 charged in Sales S8. Company: Maharashtra, Party (Delhi Dealer): Delhi. Should be IGST.");
}

// A3 flags a number only when it appears on different dates in the scanned year. Number 12 does
// this; 13 appears twice on one date, and the 2024 vouchers fall in FY 2024-25.
TEST_F(GstHealth, DuplicateNumbersWithinTheScannedYear) {
  sale("2025-04-03", "12", "Local Buyer", 1000);
  sale("2025-05-10", "12", "Local Buyer", 1000);
  sale("2025-06-01", "13", "Local Buyer", 1000);
  sale("2025-06-01", "13", "Local Buyer", 2000);  // one date: no finding
  // Numbers restart in April: last year's 12 and 13 are not duplicates.
  sale("2024-04-20", "12", "Local Buyer", 1000);
  sale("2024-05-20", "13", "Local Buyer", 1000);
  json r = scan();
  auto a3 = with_code(r, "A3");
  ASSERT_EQ(a3.size(), 1u) << r["checks"].dump(1);
  EXPECT_EQ(a3[0]["title"], "Duplicate Sales number: 12");
  EXPECT_EQ(a3[0]["detail"], "Sales #12 appears on 2 different dates: 2025-04-03, 2025-05-10.");
  // This financial year only; a group of vouchers sharing a number counts
  // its first party line once.
  EXPECT_DOUBLE_EQ(r["turnover"], 1000 + 1000);

  // A month's scan sees only that month.
  EXPECT_TRUE(with_code(scan("2025-04-01", "2025-04-30"), "A3").empty());
}

// N1 and N2 have the party line reversed, yet A4 flags only N1 at 150. C2's tax of 1,800 is the
// two 900 input lines. C3's missed ITC of 1,800 is 18% of 10000. Only P3 gets C4; P4 differs by
// carrying an "RCM Liability" line.
TEST_F(GstHealth, NegativeSalesAndPurchaseChecks) {
  voucher("2025-04-10", "Sales", "N1", {{"Local Buyer", 150}, {"Sales - Local", -150}});
  voucher("2025-04-10", "Sales", "N2", {{"Local Buyer", 100}, {"Sales - Local", -100}});
  // "spa" in "Spare Parts": Personal Care, by the keyword list.
  voucher("2025-04-11", "Purchase", "P1",
          {{"Regular Supplier", 11800}, {"Spare Parts", -10000}, {"Input CGST", -900}, {"Input SGST", -900}});
  voucher("2025-04-12", "Purchase", "P2", {{"Regular Supplier", 10000}, {"Purchase - Local", -10000}});
  voucher("2025-04-13", "Purchase", "P3", {{"Unregistered Supplier", 5000}, {"Freight Charges", -5000}});
  voucher("2025-04-14", "Purchase", "P4",
          {{"Unregistered Supplier", 5000}, {"Freight Charges", -5000}, {"RCM Liability", 0}});
  json r = scan();
  auto a4 = with_code(r, "A4");
  ASSERT_EQ(a4.size(), 1u);
  EXPECT_EQ(a4[0]["voucher_no"], "N1");
  EXPECT_DOUBLE_EQ(a4[0]["amount"], 150);

  auto c2 = with_code(r, "C2");
  ASSERT_EQ(c2.size(), 1u);
  EXPECT_EQ(c2[0]["title"], "Possible blocked ITC \u2014 Personal Care");
  EXPECT_EQ(c2[0]["detail"],
            "Ledger \"Spare Parts\" in Purchase P1 matches blocked ITC category (Personal Care). Tax amount \u20B91,800. "
            "Verify ITC eligibility under Sec 17(5).");

  auto c3 = with_code(r, "C3");
  ASSERT_EQ(c3.size(), 1u);
  EXPECT_EQ(c3[0]["detail"],
            "Purchase P2 from Regular Supplier (GSTIN: 27AAAPR1234C1Z1, registered dealer) has no GST ledger entry. "
            "Possible missed ITC of \u20B91,800.");

  auto c4 = with_code(r, "C4");
  ASSERT_EQ(c4.size(), 1u);
  EXPECT_EQ(c4[0]["voucher_no"], "P3");
  EXPECT_EQ(c4[0]["detail"],
            "Purchase P3 from Unregistered Supplier (no GSTIN). Service ledger \"Freight Charges\" matches RCM keyword "
            "\"freight\". RCM may apply under Sec 9(3)/(4).");
}

// No voucher lines are added, so only the stock checks can fire. Only one B3 finding is expected,
// for HSN 7318. It lists 5.0% and 12.5% but not the zero-rate Washer, and nothing is reported for
// 8501.
TEST_F(GstHealth, StockItemChecksAndDeduplication) {
  stock_item("Widget", "", 18);
  stock_item("Gadget", " ", 18);
  stock_item("Unused", "", 18);
  stock_item("Bolt", "7318", 5);
  stock_item("Nut", "7318", 12.5);
  stock_item("Washer", "7318", 0);
  stock_item("Rivet", "8501", 18);
  stock_item("Pin", "8501", 28);
  stock_movement("Widget");
  stock_movement("Gadget");
  json r = scan();  // no voucher lines at all: only the stock checks
  auto a2 = with_code(r, "A2");
  ASSERT_EQ(a2.size(), 1u);  // the first item without HSN, in store order
  EXPECT_EQ(a2[0]["title"], "Stock item \"Widget\" has no HSN code");
  auto b3 = with_code(r, "B3");
  ASSERT_EQ(b3.size(), 1u);
  EXPECT_EQ(b3[0]["detail"], "HSN 7318 has items with different GST rates: 5.0%, 12.5%. Verify which rate is correct.");
}

// At exactly 5 Cr, D1 is INFO and D2 counts HSN codes shorter than 4 digits, which is only "73".
// The extra rupee moves D1 to WARNING and the limit to 6 digits, so "7318" is counted too.
TEST_F(GstHealth, TurnoverThresholds) {
  stock_item("Bolt", "73", 18);
  stock_item("Nut", "7318", 18);
  stock_item("Cable", "854442", 18);
  sale("2025-04-05", "T1", "Local Buyer", 50000000);  // exactly 5 Cr: not above
  json r = scan();
  auto d1 = with_code(r, "D1");
  ASSERT_EQ(d1.size(), 1u);
  EXPECT_EQ(d1[0]["severity"], "INFO");
  EXPECT_EQ(d1[0]["title"], "E-invoice threshold approaching (\u20B95.0 Cr)");
  auto d2 = with_code(r, "D2");
  ASSERT_EQ(d2.size(), 1u);
  EXPECT_EQ(d2[0]["title"], "1 stock items have HSN shorter than 4 digits");

  sale("2025-04-06", "T2", "Local Buyer", 1);
  r = scan();
  EXPECT_EQ(with_code(r, "D1")[0]["severity"], "WARNING");
  EXPECT_EQ(with_code(r, "D2")[0]["title"], "2 stock items have HSN shorter than 6 digits");
}

// Cash at 118000 outweighs the 100000 sales line, so Cash becomes the party. Having no GSTIN, it
// gets an A1b finding.
TEST_F(GstHealth, PartyFallsBackToTheLargestNonTaxLine) {
  voucher("2025-04-05", "Sales", "C1", {{"Cash", -118000}, {"Sales - Local", 100000}, {"Output CGST", 18000}});
  auto a1b = with_code(scan(), "A1b");
  ASSERT_EQ(a1b.size(), 1u);
  EXPECT_EQ(a1b[0]["party"], "Cash");
}

TEST_F(GstHealth, ScoreAndGrade) {
  company_gstin("27ABCDE1234F1Z5");
  // Two CRITICAL (B1), three WARNING (A4), one INFO (D1 at 4.5 Cr): 100 - 20 - 9 - 1.
  sale("2025-04-01", "B-1", "Local Buyer", 11800, "Output IGST", 1800);
  sale("2025-04-02", "B-2", "Local Buyer", 11800, "Output IGST", 1800);
  for (const char* n : {"N-1", "N-2", "N-3"}) voucher("2025-04-03", "Sales", n, {{"Local Buyer", 500}, {"Sales - Local", -500}});
  sale("2025-04-04", "BIG", "Local Buyer", 45000000 - 23600 + 1500);
  json r = scan();
  EXPECT_EQ(r["critical_count"], 2) << r["checks"].dump(1);
  EXPECT_EQ(r["warning_count"], 3);
  EXPECT_EQ(r["info_count"], 1);
  EXPECT_EQ(r["total_count"], 6);
  EXPECT_EQ(r["score"], 70);
  EXPECT_EQ(r["label"], "Needs Attention");

  // Eleven numbers, each used on two dates, add eleven A3 findings to the six before. The expected
  // score then falls to 0 with the label "Critical".
  for (int i = 0; i < 11; ++i) {
    sale("2025-05-01", "D" + std::to_string(i), "Local Buyer", 10);
    sale("2025-05-02", "D" + std::to_string(i), "Local Buyer", 10);
  }
  r = scan();
  EXPECT_EQ(r["score"], 0);
  EXPECT_EQ(r["label"], "Critical");
}

// A company id with no books scores 100 and stores nothing. The three scans that follow leave two
// rows: the second full-year scan replaces the first, and the April scan has its own row. The
// latest row is the one from the most recent frozen day.
TEST_F(GstHealth, StoredResultIsReplacedAndTheLatestShown) {
  EXPECT_TRUE(gst::get_latest_scan(company_id_).is_null());  // nothing stored, table absent

  json none = gst::run_gst_health_scan(company_id_ + 100, std::nullopt, std::nullopt);
  EXPECT_EQ(none["score"], 100);
  EXPECT_EQ(none["label"], "Good");
  EXPECT_TRUE(none["checks"].empty());
  EXPECT_TRUE(gst::get_latest_scan(company_id_ + 100).is_null());

  sale("2025-04-10", "N1", "Local Buyer", -500);
  scan();
  testing::freeze_on("2025-12-15");
  scan("2025-04-01", "2025-04-30");
  testing::freeze_on("2025-12-16");
  json last = scan();
  auto db = store::get_db();
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM gst_health_results")["n"], 2);
  json latest = gst::get_latest_scan(company_id_);
  EXPECT_EQ(latest["period_label"], "FY 2025-26");  // the scanned year by name
  EXPECT_EQ(last["financial_year"], "FY 2025-26");
  EXPECT_EQ(latest["results"], last);
  EXPECT_EQ(latest["score"], last["score"]);

  testing::freeze_on("2025-12-17");
  scan("2025-04-01", "2025-04-30");
  EXPECT_EQ(gst::get_latest_scan(company_id_)["period_label"], "2025-04-01_2025-04-30");

  // 2025-04-31 is not a real date, so the scan throws instead of running.
  EXPECT_THROW(scan("2025-04-31", "2025-05-01"), std::invalid_argument);
}

// `scan_years` lists, newest first, the years that have vouchers. An explicit FY 2024-25 scan sees
// only the 4000 sale. Both FY 2025-26 scans, the default one and the named one, end up in one
// stored row.
TEST_F(GstHealth, EitherSyncedYearIsScannedAndStoredByName) {
  EXPECT_TRUE(gst::scan_years(company_id_).empty());
  sale("2024-05-10", "1", "Local Buyer", 4000);
  sale("2025-05-10", "1", "Local Buyer", 7000);
  EXPECT_EQ(gst::scan_years(company_id_), json::parse(R"(["FY 2025-26", "FY 2024-25"])"));
  const auto earlier = gst::parse_scan_period("FY 2024-25");
  ASSERT_TRUE(earlier);
  json r = scan(earlier->start, earlier->end);
  EXPECT_EQ(r["financial_year"], "FY 2024-25");
  EXPECT_EQ(r["period_label"], "FY 2024-25");
  EXPECT_DOUBLE_EQ(r["turnover"], 4000);
  testing::freeze_on("2025-12-15");
  r = scan();  // the latest year, named the same way as when chosen
  EXPECT_EQ(r["financial_year"], "FY 2025-26");
  EXPECT_DOUBLE_EQ(r["turnover"], 7000);
  testing::freeze_on("2025-12-16");
  const auto latest = gst::parse_scan_period("FY 2025-26");
  scan(latest->start, latest->end);
  auto db = store::get_db();
  EXPECT_EQ(json(store::query(db, "SELECT period_label FROM gst_health_results ORDER BY period_label")),
            json::parse(R"([{"period_label": "FY 2024-25"}, {"period_label": "FY 2025-26"}])"));
}

// Only URP Buyer is listed. Parties with an empty GSTIN are not. Saving trims and upper-cases the
// value, keeps the stored PAN, refuses a malformed GSTIN, and clears it when given an empty
// string.
TEST_F(GstHealth, GstinsToCorrectAndCompanyGstinSave) {
  auto listed = gst::gstins_to_correct(company_id_);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["ledger_name"], "URP Buyer");

  auto db = store::get_db();
  store::execute(db, "INSERT INTO company_profile (company_id, pan, gstin) VALUES (?, 'ABCDE1234F', 'OLD')", company_id_);
  gst::save_company_gstin(company_id_, " 27abcde1234f1z5 ");
  auto row = store::query_one(db, "SELECT pan, gstin FROM company_profile WHERE company_id = ?", company_id_);
  EXPECT_EQ(row["gstin"], "27ABCDE1234F1Z5");
  EXPECT_EQ(row["pan"], "ABCDE1234F");
  EXPECT_THROW(gst::save_company_gstin(company_id_, "27ABCDE"), std::invalid_argument);
  EXPECT_EQ(gst::read_company_gstin(db, company_id_), "27ABCDE1234F1Z5");
  gst::save_company_gstin(company_id_, "");
  EXPECT_EQ(gst::read_company_gstin(db, company_id_), "");
}

}  // namespace
}  // namespace tarvelo
