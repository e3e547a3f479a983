// One month of hand-made GST books, worked by hand: a set-off payment, freight
// paid in cash inside a purchase invoice, a reverse-charge journal, a
// professional-tax ledger, a sales ledger whose name says IGST, a buyer in
// Lakshadweep and a composition supplier. The GSTR-3B estimate, both
// registers, the voucher count, the summary, the insights and the health
// scan must each give the figures below.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "gst/audit_trail.hpp"
#include "gst/gstin.hpp"
#include "gst/gstr3b.hpp"
#include "gst/health_scan.hpp"
#include "gst/summary.hpp"
#include "gst/tax_ledgers.hpp"
#include "gst_books.hpp"
#include "insight_books.hpp"
#include "insights/report_insights.hpp"

namespace tarvelo {
namespace {

using gst::json;
using gst::ReturnMonth;

class GstMonthBooks : public testing::GstTest {
 protected:
  void SetUp() override {
    GstTest::SetUp();
    testing::freeze_on("2025-12-05");  // November 2025 is the return period due now
    company_gstin("27ABCDE1234F1Z5");   // Maharashtra
    // Closing balances as the year stands (the month's lines are all there is).
    tax_ledger("Output CGST", 9000);
    tax_ledger("Output SGST", 9000);
    tax_ledger("Output IGST", 9000);
    tax_ledger("Input CGST", -7200);
    tax_ledger("Input SGST", -7200);
    tax_ledger("Input IGST");
    tax_ledger("RCM CGST Payable", 1800);
    tax_ledger("RCM SGST Payable", 1800);
    tax_ledger("Professional Tax Payable", -2500);
    tax_ledger("TDS Payable", 2000);
    add_ledger("Sales - IGST 18%", "Sales Accounts", 50000);
    add_ledger("Sales - Local", "Sales Accounts", 110000);
    add_ledger("Purchase - Local", "Purchase Accounts", -60000);
    add_ledger("Freight Inward", "Direct Expenses", -2000);
    add_ledger("Legal Fees", "Indirect Expenses", -20000);
    add_ledger("Cash", "Cash-in-Hand", 0);
    add_ledger("HDFC Bank", "Bank Accounts", 0);
    party("Mehta Stores", "Sundry Debtors", "Maharashtra", "27AAAPM1234C1Z5");
    party("Kavaratti Traders", "Sundry Debtors", "Lakshadweep", "31AAAPK1234C1Z5");
    party("Sharma Supplies", "Sundry Creditors", "Maharashtra", "27AAAPS1234C1Z2", "Regular");
    party("Kumar Composition", "Sundry Creditors", "Maharashtra", "27AAAPK5678C1Z3", "Composition");
    party("Advocate Rao", "Sundry Creditors", "Maharashtra", "", "Unregistered");
    party("Typo Traders", "Sundry Debtors", "Maharashtra", "27ABCDE1234");  // a GSTIN to correct
    stock_item("Widget", "8471", 18);
    stock_item("Bolt", "73", 18);  // shorter than the 4 digits required up to Rs 5 Cr

    // October: one sale, for the previous-month comparison.
    voucher("2025-10-15", "Sales", "9",
            {{"Mehta Stores", -11800}, {"Sales - Local", 10000}, {"Output CGST", 900}, {"Output SGST", 900}});
    // November.
    voucher("2025-11-03", "Sales", "1",
            {{"Mehta Stores", -118000}, {"Sales - Local", 100000}, {"Output CGST", 9000}, {"Output SGST", 9000}});
    voucher("2025-11-05", "Sales", "2",
            {{"Kavaratti Traders", -59000}, {"Sales - IGST 18%", 50000}, {"Output IGST", 9000}});
    // Purchase number 1 on the day of sale number 1: two vouchers. Freight
    // is paid to the transporter in cash inside the invoice.
    voucher("2025-11-03", "Purchase", "1",
            {{"Sharma Supplies", 59000}, {"Purchase - Local", -50000}, {"Input CGST", -4500}, {"Input SGST", -4500},
             {"Freight Inward", -2000}, {"Cash", 2000}});
    voucher("2025-11-10", "Purchase", "2",
            {{"Kumar Composition", 11800}, {"Purchase - Local", -10000}, {"Input CGST", -900}, {"Input SGST", -900}});
    voucher("2025-11-12", "Purchase", "3", {{"Advocate Rao", 18000}, {"TDS Payable", 2000}, {"Legal Fees", -20000}});
    // Reverse charge on the advocate's fees: credit taken, liability raised.
    voucher("2025-11-12", "Journal", "1",
            {{"Input CGST", -1800}, {"Input SGST", -1800}, {"RCM CGST Payable", 1800}, {"RCM SGST Payable", 1800}});
    voucher("2025-11-15", "Payment", "1", {{"Professional Tax Payable", -2500}, {"HDFC Bank", 2500}});
    // October's GST: output set off against input and the rest paid.
    voucher("2025-11-20", "Payment", "2",
            {{"Output CGST", -5000}, {"Output SGST", -5000}, {"Input CGST", 3000}, {"Input SGST", 3000},
             {"HDFC Bank", 4000}});
  }

  static std::vector<std::string> column(const json& rows, const char* key) {
    std::vector<std::string> out;
    for (const json& row : rows) out.push_back(row[key].is_string() ? row[key].get<std::string>() : row[key].dump());
    return out;
  }
};

TEST_F(GstMonthBooks, EstimateLeavesTheSettlementOutAndPaysReverseChargeInCash) {
  const json e = gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2025, 11});
  // Output: the two sales (9,000 per head) and the reverse charge (1,800 per
  // head); the set-off payment's debits on the output ledgers count nowhere.
  EXPECT_DOUBLE_EQ(e["output"]["cgst"], 10800);
  EXPECT_DOUBLE_EQ(e["output"]["sgst"], 10800);
  EXPECT_DOUBLE_EQ(e["output"]["igst"], 9000);
  EXPECT_DOUBLE_EQ(e["output"]["total"], 30600);
  // Input: the two purchases (4,500 + 900 per head) and the reverse-charge
  // credit (1,800); the payment's credits on the input ledgers count nowhere.
  EXPECT_DOUBLE_EQ(e["input"]["cgst"], 7200);
  EXPECT_DOUBLE_EQ(e["input"]["sgst"], 7200);
  EXPECT_DOUBLE_EQ(e["input"]["igst"], 0);
  EXPECT_DOUBLE_EQ(e["input"]["total"], 14400);
  EXPECT_DOUBLE_EQ(e["reverse_charge"]["cgst"], 1800);
  EXPECT_DOUBLE_EQ(e["reverse_charge"]["sgst"], 1800);
  EXPECT_DOUBLE_EQ(e["reverse_charge"]["total"], 3600);
  // Forward charge 9,000 / 9,000 / 9,000 less credit 7,200 / 7,200 / 0 leaves
  // 1,800 / 1,800 / 9,000; the reverse charge adds 1,800 / 1,800 in cash.
  EXPECT_DOUBLE_EQ(e["net_payable"]["cgst"], 3600);
  EXPECT_DOUBLE_EQ(e["net_payable"]["sgst"], 3600);
  EXPECT_DOUBLE_EQ(e["net_payable"]["igst"], 9000);
  EXPECT_DOUBLE_EQ(e["net_payable"]["total"], 16200);
  EXPECT_DOUBLE_EQ(e["interest_per_day"], 7.99);  // 16,200 x 0.18 / 365 = 7.989
  // Eight vouchers: numbers 1, 2 and 3 repeat across sales, purchases,
  // journals and payments.
  EXPECT_EQ(e["voucher_count"], 8);
  // Professional tax and TDS are listed as not GST with the month's net.
  EXPECT_EQ(e["not_gst"], json::parse(R"([{"name": "Professional Tax Payable", "amount": -2500.0},
                                          {"name": "TDS Payable", "amount": 2000.0}])"));
  EXPECT_EQ(e["prev_month"]["month_name"], "October 2025");
  EXPECT_DOUBLE_EQ(e["prev_month"]["output_total"], 1800);
  EXPECT_DOUBLE_EQ(e["prev_month"]["net_total"], 1800);
}

TEST_F(GstMonthBooks, RegistersNameTheSupplierAndListTheReverseChargeOnce) {
  const json t = gst::get_gst_audit_trail(company_id_, ReturnMonth{2025, 11});
  const json& out = t["output_rows"];
  const json& in = t["input_rows"];
  // Sales: "Sales - IGST 18%" is the income line, not tax.
  EXPECT_EQ(column(out, "voucher_number"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(column(out, "party"), (std::vector<std::string>{"Mehta Stores", "Kavaratti Traders"}));
  EXPECT_EQ(column(out, "taxable"), (std::vector<std::string>{"100000.0", "50000.0"}));
  EXPECT_DOUBLE_EQ(out[1]["igst"], 9000);
  EXPECT_DOUBLE_EQ(out[1]["total"], 59000);
  // Purchases: the supplier, not the cash paid for freight; the reverse-charge
  // journal once, with its credit; no row for the settlement payment.
  EXPECT_EQ(column(in, "voucher_type"), (std::vector<std::string>{"Purchase", "Purchase", "Journal"}));
  EXPECT_EQ(column(in, "party"), (std::vector<std::string>{"Sharma Supplies", "Kumar Composition", ""}));
  EXPECT_EQ(column(in, "taxable"), (std::vector<std::string>{"50000.0", "10000.0", "0.0"}));
  EXPECT_EQ(column(in, "total"), (std::vector<std::string>{"59000.0", "11800.0", "0.0"}));
  EXPECT_EQ(column(in, "cgst"), (std::vector<std::string>{"4500.0", "900.0", "1800.0"}));
  EXPECT_EQ(column(in, "reverse_charge"), (std::vector<std::string>{"false", "false", "true"}));
  EXPECT_EQ(t["output_totals"], json::parse(R"({"taxable": 150000.0, "cgst": 9000.0, "sgst": 9000.0, "igst": 9000.0,
                                                "total": 177000.0})"));
  EXPECT_EQ(t["input_totals"], json::parse(R"({"taxable": 60000.0, "cgst": 7200.0, "sgst": 7200.0, "igst": 0.0,
                                               "total": 70800.0})"));
  EXPECT_DOUBLE_EQ(t["net_payable"], 27000 - 14400);

  // The registers and the estimate read the same month: the purchase
  // register's tax is the estimate's input, the sales register's tax plus
  // the reverse charge its output.
  const json e = gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2025, 11});
  for (const char* head : {"cgst", "sgst", "igst"}) {
    EXPECT_DOUBLE_EQ(t["input_totals"][head], e["input"][head]) << head;
    EXPECT_DOUBLE_EQ(t["output_totals"][head].get<double>() + e["reverse_charge"][head].get<double>(),
                     e["output"][head]) << head;
  }
}

TEST_F(GstMonthBooks, SummaryAndInsightsCountOnlyGstLedgers) {
  const json s = gst::get_gst_summary(company_id_);
  // Output 27,000 + the RCM payables 3,600; input 14,400.
  EXPECT_DOUBLE_EQ(s["output_tax"], 30600);
  EXPECT_DOUBLE_EQ(s["input_tax"], 14400);
  EXPECT_DOUBLE_EQ(s["net_payable"], 16200);
  std::vector<std::string> not_gst;
  for (const json& row : s["tax_ledgers"]) {
    EXPECT_NE(row["name"], "Sales - IGST 18%");  // a sales ledger, not under Duties & Taxes
    if (row["counted_as"] == "Not GST") not_gst.push_back(row["name"]);
  }
  EXPECT_EQ(not_gst, (std::vector<std::string>{"Professional Tax Payable", "TDS Payable"}));

  // The insights pick the same ledgers: the net they state is the summary's,
  // and the sales ledger's 50,000 does not make the business inter-state
  // (IGST 9,000 against CGST and SGST 36,000).
  EXPECT_EQ(testing::titles_of(insights::get_gst_insights(company_id_)), (std::vector<std::string>{"Net GST payable: \u20b9 16 K", "80% of GST is intra-state (CGST+SGST)"}));
}

TEST_F(GstMonthBooks, HealthScanOfTheMonth) {
  EXPECT_EQ(gst::gstins_to_correct(company_id_), json::parse(R"([{"ledger_name": "Typo Traders", "gstin": "27ABCDE1234"}])"));
  const json r = gst::run_gst_health_scan(company_id_, "2025-11-01", "2025-11-30");
  std::vector<std::string> codes;
  for (const json& f : r["checks"]) codes.push_back(f["code"]);
  // C4: the advocate's bill itself carries no reverse charge; C5: credit
  // taken on the composition supplier's bill; D2: HSN "73" is shorter than
  // 4 digits. Kavaratti's GSTIN is a real one, so the inter-state sale to
  // Lakshadweep is not B2CL and IGST on it is right.
  EXPECT_EQ(codes, (std::vector<std::string>{"C4", "C5", "D2"})) << r["checks"].dump(1);
  const json& c5 = r["checks"][1];
  EXPECT_EQ(c5["party"], "Kumar Composition");
  EXPECT_DOUBLE_EQ(c5["amount"], 1800);
  EXPECT_EQ(c5["title"], "ITC claimed on purchases from Kumar Composition (composition dealer)");
  EXPECT_EQ(r["checks"][2]["title"], "1 stock items have HSN shorter than 4 digits");
  // Taxable turnover: 1,00,000 + 50,000, the sales without their GST.
  EXPECT_DOUBLE_EQ(r["turnover"], 150000);
  EXPECT_EQ(r["score"], 77);  // two CRITICAL, one WARNING
  EXPECT_EQ(r["financial_year"], "FY 2025-26");
  EXPECT_EQ(r["period_label"], "2025-11-01_2025-11-30");
}

TEST_F(GstMonthBooks, UnregisteredSupplierAndUnnamedReverseChargeLedger) {
  // Credit booked on an unregistered supplier's bill is a C5 too.
  voucher("2025-11-25", "Purchase", "4",
          {{"Advocate Rao", 1180}, {"Purchase - Local", -1000}, {"Input IGST", -180}});
  // A reverse-charge ledger that names no head takes the heads of the
  // credit its voucher books.
  tax_ledger("RCM Payable");
  voucher("2025-11-26", "Journal", "2", {{"Input CGST", -90}, {"Input SGST", -90}, {"RCM Payable", 180}});
  const json r = gst::run_gst_health_scan(company_id_, "2025-11-01", "2025-11-30");
  bool found = false;
  for (const json& f : r["checks"]) {
    if (f["code"] == "C5" && f["party"] == "Advocate Rao") {
      found = true;
      EXPECT_EQ(f["title"], "ITC claimed on purchases from Advocate Rao (no GSTIN)");
      EXPECT_DOUBLE_EQ(f["amount"], 180);
    }
  }
  EXPECT_TRUE(found) << r["checks"].dump(1);
  const json e = gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2025, 11});
  EXPECT_DOUBLE_EQ(e["reverse_charge"]["cgst"], 1800 + 90);
  EXPECT_DOUBLE_EQ(e["reverse_charge"]["sgst"], 1800 + 90);
  EXPECT_DOUBLE_EQ(e["input"]["igst"], 180);
}

TEST(GstLedgerNames, OnlyGstLedgersCountAsGst) {
  const std::pair<const char*, bool> cases[] = {
      {"Output CGST", true},          {"Input IGST", true},          {"UTGST Payable", true},
      {"GST Payable", true},          {"ITC Reversal", true},        {"RCM Payable", true},
      {"Compensation Cess", true},    {"Electronic Cash Ledger", true}, {"Reverse Charge Liability", true},
      {"TDS Payable", false},         {"TCS on Sales", false},       {"Professional Tax Payable", false},
      {"ESI Payable", false},         {"PF Payable", false},         {"Income Tax Provision", false},
      {"Customs Duty", false},        {"Switch Charges", false},     {"Processing Fees", false},
      {"Rounding Adjustment", false},
  };
  for (const auto& [name, gst_ledger] : cases) EXPECT_EQ(gst::is_gst_ledger(name), gst_ledger) << name;
  EXPECT_TRUE(gst::is_reverse_charge_ledger("RCM CGST Payable"));
  EXPECT_FALSE(gst::is_reverse_charge_ledger("Output CGST"));
}

TEST(GstStateCodes, EveryCodeGstinsCarry) {
  EXPECT_EQ(gst::state_of_code("31"), "Lakshadweep");
  EXPECT_EQ(gst::state_of_code("38"), "Ladakh");
  EXPECT_EQ(gst::state_of_code("97"), "Other Territory");
  EXPECT_TRUE(gst::is_gstin("31AAAPK1234C1Z5"));
  for (int code = 1; code <= 38; ++code) {
    char text[3];
    std::snprintf(text, sizeof text, "%02d", code);
    const bool retired = code == 25 || code == 28;
    EXPECT_EQ(gst::state_of_code(text).empty(), retired) << text;
  }
}

}  // namespace
}  // namespace tarvelo
