// GST summary, GSTR-3B estimate and audit trail on hand-made books.
#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "gst/audit_trail.hpp"
#include "gst/gstr3b.hpp"
#include "gst/summary.hpp"
#include "gst/tax_ledgers.hpp"
#include "gst_books.hpp"

namespace tarvelo {
namespace {

using gst::json;
using testing::Lines;
using gst::ReturnMonth;

// Returns a copy of the first row whose "name" equals the given name, scanning in order; with no
// match it returns a null json, which the period test uses to show that a ledger has no row.
json row_named(const json& rows, const std::string& name) {
  for (const json& row : rows) {
    if (row["name"] == name) return row;
  }
  return nullptr;
}

// --- Vocabulary ------------------------------------------------------------

TEST(GstVocabulary, IncomeTaxLedgersAreTdsOrTcsAsAWord) {
  // TDS or TCS must stand as a word of its own: a hyphen separates it in "194C-TDS", but in
  // "GSTDS" and "TDSPayable" it runs into other letters, and the empty name matches nothing.
  const std::pair<const char*, bool> cases[] = {
      {"TDS Payable", true},         {"tcs on sales", true},       {"194C-TDS", true},
      {"TDS", true},                 {"Outstanding Payable", false}, {"GSTDS Payable", false},
      {"Output CGST", false},        {"TDSPayable", false},        {"", false},
  };
  // Streaming the name after each check labels the failing case in the test output.
  for (const auto& [name, expected] : cases) EXPECT_EQ(gst::is_income_tax_ledger(name), expected) << name;
}

// make accepts years 2000 to 2100 and months 1 to 12, and each rejected pair sits one step outside
// those bounds; previous and next cross the year boundary, and last_day of February 2024 is the
// 29th because 2024 is a leap year.
TEST(GstVocabulary, ReturnMonthRangeAndNeighbours) {
  EXPECT_TRUE(ReturnMonth::make(2000, 1));
  EXPECT_TRUE(ReturnMonth::make(2100, 12));
  for (auto [y, m] : std::initializer_list<std::pair<int, int>>{{1999, 12}, {2101, 1}, {2025, 0}, {2025, 13}}) {
    EXPECT_FALSE(ReturnMonth::make(y, m)) << y << "-" << m;
  }
  const ReturnMonth jan{2026, 1};
  EXPECT_EQ(jan.previous().label(), "December 2025");
  EXPECT_EQ((ReturnMonth{2025, 12}).next().label(), "January 2026");
  EXPECT_EQ((ReturnMonth{2024, 2}).last_day().iso(), "2024-02-29");
}

// --- Summary ---------------------------------------------------------------

using GstSummary = testing::GstTest;

// The name fixes the side when it says Output or Input, Payable or Receivable, so GST Payable at
// -10 stays output; only a bare head such as "CGST" takes its side from the sign, 700 output and
// -700 input. A GST name with neither word is kNotCounted, while income-tax, TCS and non-GST names
// are kNotGst whatever head they mention.
TEST_F(GstSummary, SideOfEachLedgerName) {
  struct Case {
    const char* name;
    double balance;
    gst::SummarySide side;
  } cases[] = {
      {"Output CGST", 5000, gst::SummarySide::kOutput},
      {"Input IGST", -3000, gst::SummarySide::kInput},
      {"CGST", 700, gst::SummarySide::kOutput},
      {"CGST", -700, gst::SummarySide::kInput},
      {"GST Payable", -10, gst::SummarySide::kOutput},   // the name decides, not the sign
      {"ITC Receivable", 10, gst::SummarySide::kInput},
      {"GST Adjustment", 50, gst::SummarySide::kNotCounted},  // GST, but neither side by name
      {"Rounding Adjustment", 50, gst::SummarySide::kNotGst},
      {"TDS Payable", 23000, gst::SummarySide::kNotGst},  // income tax, not GST
      {"TCS Collected IGST", 100, gst::SummarySide::kNotGst},
      {"Professional Tax Payable", 2500, gst::SummarySide::kNotGst},
  };
  for (const auto& c : cases) EXPECT_EQ(gst::summary_side(c.name, c.balance), c.side) << c.name << " " << c.balance;
}

// tax_ledger takes a closing balance and a year-earlier balance; the output total is 5000, the
// input total is the magnitude of -3000, and net is 5000 - 3000 = 2000. Output SGST under Current
// Liabilities stays out, which leaves four rows even though TDS and rounding add to no total.
TEST_F(GstSummary, YearFiguresFromClosingBalances) {
  tax_ledger("Output CGST", 5000, 4000);
  tax_ledger("Input IGST", -3000, -1000);
  tax_ledger("TDS Payable", 23000);
  tax_ledger("Rounding Adjustment", 40);
  add_ledger("Output SGST", "Current Liabilities", 9999);  // not under Duties & Taxes

  const json s = gst::get_gst_summary(company_id_);
  EXPECT_DOUBLE_EQ(s["output_tax"], 5000);
  EXPECT_DOUBLE_EQ(s["input_tax"], 3000);
  EXPECT_DOUBLE_EQ(s["net_payable"], 2000);
  ASSERT_EQ(s["tax_ledgers"].size(), 4u);
  // Largest |closing| first; TDS listed though it counts nowhere.
  EXPECT_EQ(s["tax_ledgers"][0]["name"], "TDS Payable");
  // Output CGST follows TDS Payable because 5000 < 23000 by magnitude, then Input IGST at 3000,
  // then Rounding Adjustment at 40; the row also carries the year-earlier balance passed to
  // tax_ledger.
  EXPECT_EQ(s["tax_ledgers"][1]["name"], "Output CGST");
  EXPECT_DOUBLE_EQ(s["tax_ledgers"][1]["prev_year_balance"], 4000);
  EXPECT_EQ(s["tax_ledgers"][3]["name"], "Rounding Adjustment");
  // Keys come out in insertion order, since sorted keys would put input_tax first.
  EXPECT_EQ(s.begin().key(), "output_tax");
}

// With only a Sales ledger, both the whole-year and the period summary give zero totals and no
// rows.
TEST_F(GstSummary, NoTaxLedgersGiveZeros) {
  add_ledger("Sales", "Sales Accounts", 100000);
  for (const json& s : {gst::get_gst_summary(company_id_),
                        gst::get_gst_summary_for_period(company_id_, "2025-04-01", "2026-03-31")}) {
    EXPECT_DOUBLE_EQ(s["output_tax"], 0);
    EXPECT_DOUBLE_EQ(s["input_tax"], 0);
    EXPECT_DOUBLE_EQ(s["net_payable"], 0);
    EXPECT_TRUE(s["tax_ledgers"].empty());
  }
}

// The range runs 2024-02-29 to 2024-03-30, so output is 600 + 400 = 1000 with the 31 March voucher
// left out, input is 250 and net is 750. The comparison year has no 29 February and starts on
// 2023-02-28, taking the 70 but not the 5 of the 27th. Output IGST moves only a year earlier, so
// it gets no row.
TEST_F(GstSummary, PeriodSumsLinesAndComparesAYearEarlier) {
  tax_ledger("Output CGST");
  tax_ledger("Input CGST");
  tax_ledger("Output IGST");
  voucher("2024-02-29", "Sales", "1", {{"Output CGST", 600}});
  voucher("2024-03-10", "Sales", "2", {{"Output CGST", 400}});
  voucher("2024-03-11", "Purchase", "P1", {{"Input CGST", -250}});
  voucher("2024-03-31", "Sales", "3", {{"Output CGST", 1000}});  // after the range
  voucher("2023-02-28", "Sales", "9", {{"Output CGST", 70}});    // start of the comparison range
  voucher("2023-02-27", "Sales", "8", {{"Output CGST", 5}});     // before it
  voucher("2023-03-01", "Sales", "7", {{"Output IGST", 300}});   // a year earlier only: not listed

  const json s = gst::get_gst_summary_for_period(company_id_, "2024-02-29", "2024-03-30");
  EXPECT_DOUBLE_EQ(s["output_tax"], 1000);
  EXPECT_DOUBLE_EQ(s["input_tax"], 250);
  EXPECT_DOUBLE_EQ(s["net_payable"], 750);
  ASSERT_EQ(s["tax_ledgers"].size(), 2u);
  EXPECT_TRUE(row_named(s["tax_ledgers"], "Output IGST").is_null());
  const json cgst = row_named(s["tax_ledgers"], "Output CGST");
  EXPECT_DOUBLE_EQ(cgst["closing_balance"], 1000);
  EXPECT_DOUBLE_EQ(cgst["prev_year_balance"], 70);
  EXPECT_DOUBLE_EQ(row_named(s["tax_ledgers"], "Input CGST")["prev_year_balance"], 0);

  // A date that does not exist, 30 February, makes the call throw std::invalid_argument.
  EXPECT_THROW(gst::get_gst_summary_for_period(company_id_, "2024-02-30", "2024-03-30"), std::invalid_argument);

  // Without the year earlier: the same totals and rows, comparisons at 0.
  const json alone = gst::get_gst_summary_for_period_alone(company_id_, "2024-02-29", "2024-03-30");
  for (const char* key : {"output_tax", "input_tax", "net_payable"}) EXPECT_EQ(alone[key], s[key]) << key;
  ASSERT_EQ(alone["tax_ledgers"].size(), s["tax_ledgers"].size());
  // Rows are compared by position, so the variant without the comparison must also list them in
  // the same order as the full call.
  for (size_t i = 0; i < s["tax_ledgers"].size(); ++i) {
    EXPECT_EQ(alone["tax_ledgers"][i]["name"], s["tax_ledgers"][i]["name"]);
    EXPECT_EQ(alone["tax_ledgers"][i]["closing_balance"], s["tax_ledgers"][i]["closing_balance"]);
    EXPECT_EQ(alone["tax_ledgers"][i]["prev_year_balance"], 0.0);
  }
  // The variant without the comparison checks its dates the same way.
  EXPECT_THROW(gst::get_gst_summary_for_period_alone(company_id_, "2024-02-30", "2024-03-30"), std::invalid_argument);
}

// --- GSTR-3B ----------------------------------------------------------------

TEST(GstSetOff, CreditIsSetOffInTheLawsOrder) {
  // The cases trace the set-off order: IGST credit pays IGST, then CGST, then SGST; CGST credit
  // pays its own head, then IGST, never SGST; SGST credit left over pays what IGST still owes. In
  // the first case 15000 of IGST credit covers IGST 10000, then the 2000 still due on CGST and the
  // 2000 on SGST. In the second, 4000 pays CGST 3000 and only 1000 of SGST, leaving 2000.
  struct Case {
    const char* what;
    gst::TaxHeads output, input;
    double cgst, sgst, igst;
  } cases[] = {
      {"spare IGST credit pays CGST then SGST", {3000, 3000, 10000}, {1000, 1000, 15000}, 0, 0, 0},
      {"spare IGST credit runs out on SGST", {3000, 3000, 0}, {0, 0, 4000}, 0, 2000, 0},
      {"excess CGST credit never pays SGST", {5000, 2000, 0}, {8000, 0, 0}, 0, 2000, 0},
      {"CGST credit left pays IGST due", {0, 0, 4000}, {3000, 0, 0}, 0, 0, 1000},
      {"then SGST credit left pays what IGST still owes", {0, 0, 4000}, {3000, 500, 0}, 0, 0, 500},
      {"CGST credit pays IGST only after its own head", {1000, 0, 4000}, {3000, 0, 0}, 0, 0, 2000},
      {"nothing to set off", {100, 200, 300}, {0, 0, 0}, 100, 200, 300},
  };
  for (const auto& c : cases) {
    const gst::TaxHeads p = gst::set_off(c.output, c.input);
    EXPECT_DOUBLE_EQ(p.cgst, c.cgst) << c.what;
    EXPECT_DOUBLE_EQ(p.sgst, c.sgst) << c.what;
    EXPECT_DOUBLE_EQ(p.igst, c.igst) << c.what;
    // total is checked as the sum of the three heads after set-off.
    EXPECT_DOUBLE_EQ(p.total, c.cgst + c.sgst + c.igst) << c.what;
  }
}

using Gstr3b = testing::GstTest;

// freeze_on fixes today at 2025-05-05, which leaves 15 days to the 20 May due date. Only April
// counts: output CGST is 900 - 90 = 810, and the purchase booked to Output CGST adds 450 to input
// CGST instead. GST Payable and GST Adjustment reach only the totals, giving output 3920 and input
// 950, while TDS and the cash ledger reach nothing. The net heads are 360, 810 and 1800, summing
// to 2970.
TEST_F(Gstr3b, HeadsAndDirectionsFromLedgerNamesAndVoucherTypes) {
  testing::freeze_on("2025-05-05");
  for (const char* name : {"Output CGST", "Output SGST", "Input CGST", "Output IGST", "GST Payable", "GST Adjustment",
                           "Electronic Cash Ledger", "TDS Payable"})
    tax_ledger(name);
  add_ledger("Bank", "Bank Accounts", 0);
  voucher("2025-04-02", "Sales", "S1", {{"Cust", -11800}, {"Sales", 10000}, {"Output CGST", 900}, {"Output SGST", 900}});
  // A credit note's debit on output tax lowers it.
  voucher("2025-04-03", "Credit Note", "CN1", {{"Cust", 1180}, {"Output CGST", -90}, {"Output SGST", -90}});
  // A purchase booked to an output ledger is input: the voucher type wins.
  voucher("2025-04-04", "Purchase", "P1", {{"Supp", 5900}, {"Output CGST", -450}});
  voucher("2025-04-05", "Journal", "J1", {{"GST Payable", 500}, {"Expenses", -500}});
  voucher("2025-04-05", "Journal", "J3", {{"GST Adjustment", -500}, {"Expenses", 500}});
  voucher("2025-04-06", "Journal", "J2", {{"TDS Payable", 2000}, {"Expenses", -2000}});
  // Cash paid into the electronic cash ledger is tax paid to the
  // government: a settlement, in no head.
  voucher("2025-04-07", "Payment", "J4", {{"Electronic Cash Ledger", -7000}, {"Bank", 7000}});
  voucher("2025-04-30", "Sales", "S2", {{"Output IGST", 1800}});
  voucher("2025-05-01", "Sales", "S3", {{"Output IGST", 99999}});  // next month
  voucher("2025-03-31", "Sales", "S0", {{"Output CGST", 300}, {"Output SGST", 300}});  // previous month

  const json e = gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2025, 4});
  EXPECT_EQ(e["month"], "April 2025");
  EXPECT_DOUBLE_EQ(e["output"]["cgst"], 810);
  EXPECT_DOUBLE_EQ(e["output"]["sgst"], 810);
  EXPECT_DOUBLE_EQ(e["output"]["igst"], 1800);
  EXPECT_DOUBLE_EQ(e["output"]["total"], 810 + 810 + 1800 + 500);  // GST Payable: total only
  EXPECT_DOUBLE_EQ(e["input"]["cgst"], 450);
  EXPECT_DOUBLE_EQ(e["input"]["total"], 450 + 500);  // the adjustment's debit is input
  EXPECT_DOUBLE_EQ(e["net_payable"]["cgst"], 360);
  EXPECT_DOUBLE_EQ(e["net_payable"]["sgst"], 810);
  EXPECT_DOUBLE_EQ(e["net_payable"]["igst"], 1800);
  EXPECT_DOUBLE_EQ(e["net_payable"]["total"], 2970);
  EXPECT_DOUBLE_EQ(e["interest_per_day"], 1.46);  // 2970 x 0.18 / 365 = 1.4647
  EXPECT_EQ(e["due_date"], "20-May-2025");
  EXPECT_EQ(e["days_until_due"], 15);
  EXPECT_EQ(e["prev_month"]["month_name"], "March 2025");
  // March's S0 gives 300 + 300 = 600 of output, and with no March input its net is also 600.
  EXPECT_DOUBLE_EQ(e["prev_month"]["output_total"], 600);
  EXPECT_DOUBLE_EQ(e["prev_month"]["net_total"], 600);
  EXPECT_EQ(e["voucher_count"], 8);  // S1 CN1 P1 J1 J3 J2 J4 S2: every voucher of April, not only taxed ones
  EXPECT_EQ(e["disclaimer"], gst::kGstr3bDisclaimer);
}

// Frozen at 2026-02-01, December's return fell due on 20 January, 12 days before, so
// days_until_due comes out negative.
TEST_F(Gstr3b, DueDatesInterestAndZeroEstimate) {
  testing::freeze_on("2026-02-01");
  // No tax ledgers: every figure 0, no previous month name.
  json zero = gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2025, 12});
  EXPECT_EQ(zero["due_date"], "20-Jan-2026");
  EXPECT_EQ(zero["days_until_due"], -12);
  EXPECT_DOUBLE_EQ(zero["net_payable"]["total"], 0);
  EXPECT_DOUBLE_EQ(zero["interest_per_day"], 0);
  EXPECT_FALSE(zero["prev_month"].contains("month_name"));
  EXPECT_DOUBLE_EQ(zero["prev_month"]["net_total"], 0);
  EXPECT_EQ(zero["voucher_count"], 0);

  tax_ledger("Output IGST");
  voucher("2025-12-15", "Sales", "1", {{"Output IGST", 36500}});
  // The interest is 36500 x 0.18 / 365 = 18 exactly; once a tax ledger exists the previous month
  // is named even though November holds no vouchers.
  json e = gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2025, 12});
  EXPECT_DOUBLE_EQ(e["interest_per_day"], 18);
  EXPECT_EQ(e["prev_month"]["month_name"], "November 2025");
  // For January 2026 the previous month crosses back into 2025.
  EXPECT_EQ(gst::compute_gstr3b_estimate(company_id_, ReturnMonth{2026, 1})["prev_month"]["month_name"],
            "December 2025");
}

// --- Audit trail --------------------------------------------------------------

using GstAudit = testing::GstTest;

// Taxable is the party's figure less the tax: 11800 - 1800 = 10000 for P-1 and 10800 - 1800 = 9000
// for P-2, whose TDS line changes neither. The reverse-charge journal appears in the input
// register as cgst 180 with reverse_charge set. The bare "IGST" journal and the credit note with
// debit tax lines are left out, and S-2 gives one row per date.
TEST_F(GstAudit, RegistersFromVouchers) {
  // Purchase: the supplier's credit gives party and invoice value.
  voucher("2025-04-03", "Purchase", "P-1",
          {{"Sharma & Co", 11800}, {"Purchase - Local", -10000}, {"Input CGST", -900}, {"Input SGST", -900}});
  // Sales: the customer's debit does (not the income ledger's credit).
  voucher("2025-04-04", "Sales", "S-1",
          {{"Mehta <Traders>", -11800}, {"Sales - Local", 10000}, {"Output CGST", 900}, {"Output SGST", 900},
           {"Round Off", -0.4}});
  // Journal on a named output ledger; a journal on a bare "IGST" is ignored.
  voucher("2025-04-05", "Journal", "J-1", {{"Output IGST", 500}, {"Bank", -500}});
  voucher("2025-04-05", "Journal", "J-2", {{"IGST", 500}, {"Bank", -500}});
  // Reverse charge raised on freight: the purchase register only.
  voucher("2025-04-06", "Journal", "J-3", {{"RCM CGST Payable", 180}, {"Freight", -180}});
  // A credit note whose tax lines are debits is not listed.
  voucher("2025-04-07", "Credit Note", "CN-1", {{"Mehta <Traders>", 1180}, {"Output CGST", -90}, {"Output SGST", -90},
                                                {"Sales Return", -1000}});
  // One number on two dates: two rows.
  voucher("2025-04-08", "Sales", "S-2", {{"Cust A", -1180}, {"Output IGST", 180}, {"Sales", 1000}});
  voucher("2025-04-20", "Sales", "S-2", {{"Cust B", -2360}, {"Output IGST", 360}, {"Sales", 2000}});
  // TDS deducted from the supplier: neither tax nor the party.
  voucher("2025-04-09", "Purchase", "P-2",
          {{"Gupta Services", 10800}, {"Professional Fees", -10000}, {"Input IGST", -1800}, {"TDS Payable", 1000}});
  // Outside the month.
  voucher("2025-03-31", "Sales", "S-0", {{"Cust", -118}, {"Output IGST", 18}});
  voucher("2025-05-01", "Sales", "S-9", {{"Cust", -118}, {"Output IGST", 18}});

  const json t = gst::get_gst_audit_trail(company_id_, ReturnMonth{2025, 4});
  const json& out = t["output_rows"];
  const json& in = t["input_rows"];
  ASSERT_EQ(out.size(), 4u) << out.dump();
  ASSERT_EQ(in.size(), 3u) << in.dump();

  EXPECT_EQ(in[0]["party"], "Sharma & Co");
  EXPECT_DOUBLE_EQ(in[0]["cgst"], 900);
  EXPECT_DOUBLE_EQ(in[0]["sgst"], 900);
  EXPECT_DOUBLE_EQ(in[0]["total"], 11800);
  EXPECT_DOUBLE_EQ(in[0]["taxable"], 10000);
  EXPECT_EQ(in[1]["voucher_number"], "J-3");
  EXPECT_DOUBLE_EQ(in[1]["cgst"], 180);
  EXPECT_EQ(in[1]["reverse_charge"], true);
  EXPECT_EQ(in[2]["party"], "Gupta Services");
  EXPECT_DOUBLE_EQ(in[2]["taxable"], 9000);

  EXPECT_EQ(out[0]["voucher_number"], "S-1");
  EXPECT_EQ(out[0]["party"], "Mehta <Traders>");
  EXPECT_DOUBLE_EQ(out[0]["total"], 11800);
  EXPECT_DOUBLE_EQ(out[0]["taxable"], 10000);
  EXPECT_EQ(out[1]["voucher_number"], "J-1");
  EXPECT_DOUBLE_EQ(out[1]["igst"], 500);
  EXPECT_EQ(out[2]["voucher_number"], "S-2");
  EXPECT_EQ(out[2]["party"], "Cust A");
  EXPECT_EQ(out[3]["date"], "2025-04-20");
  EXPECT_EQ(out[3]["party"], "Cust B");

  EXPECT_DOUBLE_EQ(t["output_totals"]["igst"], 500 + 180 + 360);
  EXPECT_DOUBLE_EQ(t["input_totals"]["igst"], 1800);
  EXPECT_DOUBLE_EQ(t["input_totals"]["cgst"], 900 + 180);
  // Net is every output head less every input head: 900 + 900 + 1040 = 2840 against 1080 + 900 +
  // 1800 = 3780, which gives -940, so a month with more credit than output goes negative.
  EXPECT_DOUBLE_EQ(t["net_payable"], (1800 + 1040) - (1800 + 180 + 1800));
}

// Each row holds a CGST of 0.005, and the totals must equal twice the row's own figure as read
// back, so the totals add the rows after rounding instead of rounding one raw sum.
TEST_F(GstAudit, TotalsAddTheRoundedRows) {
  voucher("2025-06-01", "Sales", "1", {{"Cust", -1.005}, {"Output CGST", 0.005}, {"Sales", 1}});
  voucher("2025-06-02", "Sales", "2", {{"Cust", -1.005}, {"Output CGST", 0.005}, {"Sales", 1}});
  const json t = gst::get_gst_audit_trail(company_id_, ReturnMonth{2025, 6});
  ASSERT_EQ(t["output_rows"].size(), 2u);
  const double row = t["output_rows"][0]["cgst"].get<double>();
  EXPECT_DOUBLE_EQ(t["output_totals"]["cgst"], row * 2);
  EXPECT_DOUBLE_EQ(t["net_payable"], row * 2);
}

TEST_F(GstAudit, EmptyMonth) {
  const json t = gst::get_gst_audit_trail(company_id_, ReturnMonth{2025, 6});
  // An empty month must match empty_audit_trail() exactly, keys and values alike.
  EXPECT_EQ(t, gst::empty_audit_trail());
}

}  // namespace
}  // namespace tarvelo
