// Invoice intelligence on hand-made books: the four checks at their edges.
#include <gtest/gtest.h>

#include <stdexcept>

#include "gst/invoice_intelligence.hpp"
#include "gst_books.hpp"

namespace tarvelo {
namespace {

using gst::json;
using testing::Lines;

// Fixture on the shared GST test base: each test books its own vouchers, makes one
// invoice-intelligence run and reads the findings of one check type.
class InvoiceChecks : public testing::GstTest {
 protected:
  void SetUp() override {
    GstTest::SetUp();
    // Four creditors and one debtor, all opening at zero, give the party lines that the tests'
    // vouchers post against.
    for (const char* vendor : {"Vendor A", "Vendor B", "Vendor C", "Vendor D"}) add_ledger(vendor, "Sundry Creditors", 0);
    add_ledger("Customer & Co", "Sundry Debtors", 0);
  }

  // The vendor line carries +amount and "Purchase - Local" carries -amount, so each purchase
  // balances and the checks see the amount on the vendor.
  void purchase(const std::string& date, const std::string& number, const std::string& vendor, double amount) {
    voucher(date, "Purchase", number, {{vendor, amount}, {"Purchase - Local", -amount}});
  }

  // With no bounds the whole company is read; a bound that is not a date makes the run throw
  // std::invalid_argument.
  json run(std::optional<std::string> from = std::nullopt, std::optional<std::string> to = std::nullopt) {
    return gst::run_invoice_intelligence(company_id_, from, to);
  }

  // Keeps the matching entries in their result order and returns an empty vector when none match.
  static std::vector<json> of_type(const json& result, const std::string& type) {
    std::vector<json> out;
    for (const json& a : result["checks"]) {
      if (a["check_type"] == type) out.push_back(a);
    }
    return out;
  }
};

TEST_F(InvoiceChecks, DuplicatePurchasesAreNeighboursWithinThreeDays) {
  struct Case {
    std::vector<std::pair<std::string, double>> purchases;  // (date, amount) from Vendor A
    size_t pairs;
  } cases[] = {
      {{{"2025-04-01", 50000.00}, {"2025-04-04", 50000.80}}, 1},  // Tuesday and Friday: no Sundays here
      {{{"2025-04-01", 50000.00}, {"2025-04-05", 50000.80}}, 0},  // four days apart
      {{{"2025-04-01", 50000.00}, {"2025-04-03", 50001.50}}, 0},  // more than 1.00 apart
      {{{"2025-04-01", 50000}, {"2025-04-04", 50000}, {"2025-04-02", 50000}}, 2},  // neighbours only
  };
  // Each case clears the ledger entries first, so one case's purchases cannot pair with those of
  // an earlier case; numbering restarts at P1.
  for (const auto& c : cases) {
    auto db = store::get_db();
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    int n = 0;
    // Numbers follow the list, not the dates: in the last case P3 falls on 2 April between P1 and
    // P2, so only (P1, P3) and (P3, P2) are flagged, giving 2 rather than 3.
    for (const auto& [date, amount] : c.purchases) purchase(date, "P" + std::to_string(++n), "Vendor A", amount);
    const json r = run();
    auto dups = of_type(r, "duplicate");
    ASSERT_EQ(dups.size(), c.pairs) << r.dump(1);
    if (c.pairs == 1) {
      // The amount quoted is the first voucher's 50,000.00, not 50,000.80, in Indian grouping;
      // related_voucher names the later voucher.
      EXPECT_EQ(dups[0]["detail"],
                "Possible duplicate: Purchase P1 (01-Apr-2025) and P2 (04-Apr-2025) \u2014 both to Vendor A for "
                "\u20B950,000.00");
      EXPECT_EQ(dups[0]["related_voucher"], "P2");
      EXPECT_EQ(dups[0]["severity"], "HIGH");
    }
  }
}

// INV7 from three vendors makes a single finding that names the first two and counts the rest; the
// party list is in name order, not booking order.
TEST_F(InvoiceChecks, SameNumberFromDifferentVendorsInOneYear) {
  purchase("2025-04-01", "7", "Vendor A", 100);
  purchase("2025-04-02", "7", "Vendor B", 200);      // digits below 10: a serial
  purchase("2025-04-01", "07", "Vendor C", 100);
  purchase("2025-04-02", "07", "Vendor D", 100);     // "07" is 7 too
  purchase("2025-04-08", "INV7", "Vendor C", 300);
  purchase("2025-04-09", "INV7", "Vendor A", 300);
  purchase("2025-04-10", "INV7", "Vendor B", 300);
  purchase("2025-05-01", "INV9", "Vendor A", 300);
  purchase("2026-05-01", "INV9", "Vendor B", 300);  // next financial year: normal
  const json r = run();
  auto same = of_type(r, "same_invoice");
  ASSERT_EQ(same.size(), 1u) << r.dump(1);
  EXPECT_EQ(same[0]["detail"], "Same invoice number 'INV7' from different vendors: Vendor A and Vendor B (+1 more)");
  EXPECT_EQ(same[0]["party"], "Vendor A, Vendor B, Vendor C");
  EXPECT_TRUE(same[0]["amount"].is_null());
  EXPECT_EQ(same[0]["date"], "");
}

// The mean includes the large bill itself: for Vendor C it is (9 x 10,000 + 3,00,000) / 10 =
// 39,000, and 3,00,000 / 39,000 = 7.69.
TEST_F(InvoiceChecks, UnusuallyLargeNeedsMoreThanFiveTimesTheMean) {
  for (int i = 0; i < 2; ++i) purchase("2025-04-0" + std::to_string(i + 1), "A" + std::to_string(i), "Vendor A", 10000);
  purchase("2025-04-08", "A9", "Vendor A", 150000);  // 2.6 x the mean
  for (int i = 0; i < 5; ++i) purchase("2025-04-1" + std::to_string(i), "B" + std::to_string(i), "Vendor B", 10000);
  purchase("2025-04-22", "B9", "Vendor B", 200000);  // 4.8 x
  for (int i = 0; i < 9; ++i) purchase("2025-05-1" + std::to_string(i), "C" + std::to_string(i), "Vendor C", 10000);
  purchase("2025-05-22", "C9", "Vendor C", 300000);  // 7.7 x and above one lakh
  const json r = run();
  auto large = of_type(r, "large_anomaly");
  ASSERT_EQ(large.size(), 1u) << r.dump(1);
  EXPECT_EQ(large[0]["detail"],
            "\u20B93,00,000.00 from Vendor C is 7.7x their average (\u20B939,000.00). Verify this transaction.");
  EXPECT_EQ(large[0]["date"], "22-May-2025");
}

// 6 and 13 April 2025 are Sundays; P1 and P2 are 800 each one day apart, so they make the HIGH
// duplicate that is listed before the LOW Sunday finding.
TEST_F(InvoiceChecks, SundayInvoicesAndSeverityOrder) {
  voucher("2025-04-06", "Sales", "S1", {{"Customer & Co", -5000}, {"Sales", 5000}});
  voucher("2025-04-13", "Receipt", "R1", {{"Customer & Co", 5000}, {"Bank", -5000}});  // not an invoice
  purchase("2025-04-07", "P1", "Vendor A", 800);
  purchase("2025-04-08", "P2", "Vendor A", 800);
  voucher("bad-date", "Sales", "S2", {{"Customer & Co", -10}});  // unreadable: skipped, never fails
  const json r = run();
  // The count includes the Receipt and the voucher whose date cannot be read.
  EXPECT_EQ(r["total_vouchers_scanned"], 5);
  ASSERT_EQ(r["anomalies_found"], 2);
  EXPECT_EQ(r["checks"][0]["severity"], "HIGH");
  EXPECT_EQ(r["checks"][1]["severity"], "LOW");
  EXPECT_EQ(r["checks"][1]["detail"], "Invoice S1 to Customer & Co dated 06-Apr-2025 (Sunday). Verify date accuracy.");
  EXPECT_EQ(r["checks"][1]["date"], "06-Apr-2025");
  EXPECT_EQ(r["high_count"], 1);
  EXPECT_EQ(r["low_count"], 1);

  // A period limits the lines read.
  const json april_first_week = run("2025-04-01", "2025-04-07");
  // S1 on the 6th and P1 on the 7th: both bounds are inclusive.
  EXPECT_EQ(april_first_week["total_vouchers_scanned"], 2);
  EXPECT_THROW(run("2025-04-01", "April"), std::invalid_argument);
}

TEST_F(InvoiceChecks, NoPartyLinesNothingFound) {
  // No line touches a creditor or a debtor, so nothing is scanned and no check can fire.
  voucher("2025-04-06", "Journal", "J1", {{"Rent", -100}, {"Bank", 100}});
  const json r = run();
  EXPECT_EQ(r["total_vouchers_scanned"], 0);
  EXPECT_EQ(r["anomalies_found"], 0);
  EXPECT_TRUE(r["checks"].empty());
}

}  // namespace
}  // namespace tarvelo
