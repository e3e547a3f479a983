// Money at risk on hand-made books with the clock set: each check's edge
// cases, cash ledgers filed under Cash-in-Hand, vouchers known by number,
// date and type, depreciation groups counted once, and the cached summary.
#include <set>
#include <chrono>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "format/indian.hpp"
#include "report_fixtures.hpp"
#include "risk/cache.hpp"
#include "query/presets.hpp"
#include "risk/engine.hpp"

namespace tarvelo::testing {
namespace {

using risk::json;

TEST(RiskPeriod, FinancialYearToDate) {
  struct Case {
    const char* today;
    const char* from;
    const char* to;
  } cases[] = {
      {"2026-03-15", "2025-04-01", "2026-03-15"},
      {"2026-04-01", "2026-04-01", "2026-04-01"},
      {"2025-12-31", "2025-04-01", "2025-12-31"},
  };
  for (const Case& c : cases) {
    auto period = risk::financial_year_to_date(*Date::parse(c.today));
    EXPECT_EQ(period.from, c.from) << c.today;
    EXPECT_EQ(period.to, c.to) << c.today;
  }
}

TEST(RiskRounding, HalvesGoToTheEvenRupee) {
  EXPECT_EQ(risk::round_rupees(2.5), 2);
  EXPECT_EQ(risk::round_rupees(3.5), 4);
  EXPECT_EQ(risk::round_rupees(49999.899), 50000);
  EXPECT_EQ(risk::round_rupees(-0.4), 0);
}

class MoneyAtRisk : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    freeze_on("2026-03-15");
  }

  void line(const std::string& date, const std::string& type, const std::string& number, const std::string& ledger,
            double amount) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                   "voucher_number) VALUES (?, ?, ?, ?, ?, ?)",
                   company_id_, date, ledger, amount, type, number);
  }

  // A cash payment: the cash line and the other side.
  void cash_payment(const std::string& date, const std::string& number, const std::string& party, double amount,
                    const std::string& type = "Payment") {
    line(date, type, number, "Cash", amount);
    line(date, type, number, party, -amount);
  }

  void group(const std::string& name, const std::string& parent, double closing) {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO groups_tally (company_id, name, parent, closing_balance) VALUES (?, ?, ?, ?)",
                   company_id_, name, parent, closing);
  }

  // The cash ledger as the sync stores it: filed under Tally's Cash-in-Hand.
  void cash_ledger(double closing = -50000) { add_ledger("Cash", "Cash-in-Hand", closing, 0, 0, "Cash-in-Hand"); }

  json compute() { return risk::compute_money_at_risk(company_id_); }

  static const json* find(const json& result, const std::string& title_part) {
    for (const json& r : result["risks"]) {
      if (r["title"].get<std::string>().find(title_part) != std::string::npos) return &r;
    }
    return nullptr;
  }
};

TEST_F(MoneyAtRisk, CashPaymentsAreTheCashPaidToEachPayeeInADay) {
  cash_ledger();
  add_ledger("Bank", "Bank Accounts", -90000, 0, 0, "Bank Accounts");
  // One voucher paying two heads: the cash is each head's own, 15000 and 12000.
  line("2025-06-10", "Payment", "7", "Cash", 27000);
  line("2025-06-10", "Payment", "7", "Rent", -15000);
  line("2025-06-10", "Payment", "7", "Repairs", -12000);
  // A bank purchase under the same number on the same day is another voucher.
  line("2025-06-10", "Purchase", "7", "Bank", 60000);
  line("2025-06-10", "Purchase", "7", "Steel Purchase", -60000);
  // Before the financial year, and at or below the limit: left out.
  cash_payment("2025-03-31", "9", "Old Supplier", 50000);
  cash_payment("2025-07-01", "10", "Petty Supplier", 10000);

  json result = compute();
  const json* r = find(result, "cash payments above");
  ASSERT_NE(r, nullptr) << result.dump(2);
  EXPECT_EQ((*r)["title"], "2 cash payments above ₹10,000");
  EXPECT_EQ((*r)["section"], "Sec 41(3) [old 40A(3)]");
  EXPECT_EQ((*r)["amount_at_risk"], 27000);
  EXPECT_EQ((*r)["tax_impact"], 8100);
  EXPECT_EQ((*r)["severity"], "warning");
  EXPECT_EQ((*r)["basis"], "estimated tax effect at 30 %");
  EXPECT_TRUE((*r)["deadline"].is_null());
  ASSERT_EQ((*r)["details"].size(), 2u);
  EXPECT_EQ((*r)["details"][0], (json{{"voucher", "7"}, {"voucher_type", "Payment"}, {"date", "2025-06-10"},
                                      {"party", "Rent"}, {"amount", 15000.0}, {"ledger", "Rent"}}));
  EXPECT_EQ((*r)["details"][1]["party"], "Repairs");
}

TEST_F(MoneyAtRisk, CashPaymentSeverityTurnsCriticalAboveFiftyThousandOfTax) {
  struct Case {
    double total;
    int64_t tax_impact;
    const char* severity;
  } cases[] = {{166666.33, 50000, "warning"}, {166667.0, 50000, "critical"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    auto db = store::get_db();
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    store::execute(db, "DELETE FROM ledgers");
    cash_ledger();
    cash_payment("2025-05-02", "1", "Contractor A", 100000);
    cash_payment("2025-05-03", "2", "Contractor B", c.total - 100000);
    const json result = compute();
    const json* r = find(result, "cash payments above");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((*r)["title"], "2 cash payments above ₹10,000");
    EXPECT_EQ((*r)["tax_impact"], c.tax_impact);
    EXPECT_EQ((*r)["severity"], c.severity);
  }
}

TEST_F(MoneyAtRisk, CashLedgersAreFoundWhereTallyFilesThem) {
  struct Case {
    const char* name;
    const char* primary_group;
    const char* parent;
    bool fires;
  } cases[] = {
      {"Cash", "Cash-in-Hand", "Cash-in-Hand", true},           // Tally's own group
      {"Petty Cash Box", "Current Assets", "Current Assets", true},  // a cash name under Current Assets
      {"Shop Till", "Cash", "Cash", true},
      {"Cash Discount", "Indirect Expenses", "Indirect Expenses", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = store::get_db();
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    store::execute(db, "DELETE FROM ledgers");
    add_ledger(c.name, c.primary_group, -1000, 0, 0, c.parent);
    line("2025-08-01", "Payment", "3", c.name, 40000);
    line("2025-08-01", "Payment", "3", "Raw Material", -40000);
    EXPECT_EQ(find(compute(), "cash payments above") != nullptr, c.fires);
  }
}

TEST_F(MoneyAtRisk, CashPaymentDetailsStopAtTwenty) {
  cash_ledger();
  for (int i = 1; i <= 22; ++i) cash_payment("2025-09-01", std::to_string(i), "Supplier " + std::to_string(i), 11000 + i);
  const json result = compute();
    const json* r = find(result, "cash payments above");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ((*r)["title"], "22 cash payments above ₹10,000");
  EXPECT_EQ((*r)["details"].size(), 20u);
  EXPECT_EQ((*r)["details"][0]["voucher"], "22");  // largest first
  EXPECT_EQ((*r)["amount_at_risk"], 22 * 11000 + 253);
}

TEST_F(MoneyAtRisk, StatutoryDuesMatchWholeWordsOfCreditBalances) {
  add_ledger("Employer PF Payable", "Current Liabilities", 150000);  // PF/ESI
  add_ledger("ESIC Payable", "Current Liabilities", 5000);
  add_ledger("Resin Supplier", "Sundry Creditors", 90000);         // "esi" inside a word
  add_ledger("Professional Tax Payable", "Duties & Taxes", 1000);  // not above 1000
  add_ledger("Gratuity Payable", "Provisions", -20000);            // a debit: nothing unpaid
  json result = compute();
  ASSERT_EQ(result["risks"].size(), 1u) << result.dump(2);
  const json& pf = result["risks"][0];
  EXPECT_EQ(pf["title"], "PF/ESI — ₹1,55,000 outstanding");
  EXPECT_EQ(pf["section"], "Sec 42 [old 43B]");
  EXPECT_EQ(pf["amount_at_risk"], 155000);
  EXPECT_EQ(pf["tax_impact"], 46500);
  EXPECT_EQ(pf["severity"], "critical");
  EXPECT_EQ(pf["deadline"], "31-Jul or 31-Oct (audit cases)");
  EXPECT_EQ(pf["fix"], "Pay before return filing date. If unpaid by due date, ₹1,55,000 will be disallowed as deduction.");
  ASSERT_EQ(pf["details"].size(), 2u);  // the two ledgers behind it
  std::set<std::string> parties{pf["details"][0]["party"].get<std::string>(), pf["details"][1]["party"].get<std::string>()};
  EXPECT_EQ(parties, (std::set<std::string>{"Employer PF Payable", "ESIC Payable"}));
}

// GST: the summary's net payable, late only past the 20th of the next month.
// Output tax 10,000 in January (paid on 18 February), 12,000 in February
// with 3,000 of input credit, 8,000 in March: net payable 17,000 =
// February's 9,000 + March's 8,000.
TEST_F(MoneyAtRisk, GstIsAtRiskOnlyPastItsDueDate) {
  add_ledger("Output CGST", "Duties & Taxes", 20000);
  add_ledger("Input CGST", "Duties & Taxes", -3000);
  add_ledger("Bank", "Bank Accounts", -90000, 0, 0, "Bank Accounts");
  line("2026-01-15", "Sales", "S1", "Output CGST", 10000);
  line("2026-02-10", "Sales", "S2", "Output CGST", 12000);
  line("2026-02-10", "Purchase", "P1", "Input CGST", -3000);
  line("2026-02-18", "Payment", "G1", "Output CGST", -10000);
  line("2026-02-18", "Payment", "G1", "Bank", 10000);
  line("2026-03-05", "Sales", "S3", "Output CGST", 8000);
  struct Case {
    const char* today;
    int64_t overdue;  // 0: no finding
    std::vector<std::pair<std::string, int64_t>> due;
  } cases[] = {
      {"2026-03-15", 0, {{"GST for February 2026", 9000}, {"GST for March 2026", 8000}}},
      {"2026-03-20", 0, {{"GST for February 2026", 9000}, {"GST for March 2026", 8000}}},  // due today: not late
      {"2026-03-21", 9000, {{"GST for March 2026", 8000}}},
      {"2026-04-21", 17000, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.today);
    freeze_on(c.today);
    json result = compute();
    const json* r = find(result, "GST payable past its due date");
    if (c.overdue == 0) {
      EXPECT_EQ(r, nullptr) << result.dump(2);
    } else {
      ASSERT_NE(r, nullptr) << result.dump(2);
      EXPECT_EQ((*r)["category"], "gst");
      EXPECT_EQ((*r)["amount_at_risk"], c.overdue);
      EXPECT_EQ((*r)["tax_impact"], risk::round_rupees(c.overdue * 0.3));
      EXPECT_EQ(result["gst_risk"], (*r)["tax_impact"]);
      int64_t listed = 0;
      for (const json& d : (*r)["details"]) listed += risk::round_rupees(d["amount"].get<double>());
      EXPECT_EQ(listed, c.overdue);  // the months behind it add up to it
    }
    ASSERT_EQ(result["due"].size(), c.due.size()) << result["due"].dump();
    for (size_t i = 0; i < c.due.size(); ++i) {
      EXPECT_EQ(result["due"][i]["title"], c.due[i].first);
      EXPECT_EQ(result["due"][i]["amount"], c.due[i].second);
    }
  }
  freeze_on("2026-03-21");
  const json after_due = compute();
  const json* late = find(after_due, "GST payable past its due date");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ((*late)["details"][0]["voucher"], "February 2026");
  EXPECT_EQ((*late)["details"][0]["date"], "2026-03-20");
}

TEST_F(MoneyAtRisk, CashLoansAreMatchedByVoucherNumberDateAndType) {
  cash_ledger();
  add_ledger("Bank", "Bank Accounts", -500000, 0, 0, "Bank Accounts");
  add_ledger("Loan from Director", "Unsecured Loans", 300000, 0, 0, "Unsecured Loans");
  add_ledger("ICICI OD", "Bank OD A/c", 100000, 0, 0, "Bank OD A/c");  // under Loans (Liability) in Tally
  // A cash loan: penalty equal to the amount.
  line("2025-05-01", "Receipt", "2", "Cash", -50000);
  line("2025-05-01", "Receipt", "2", "Loan from Director", 50000);
  // Receipt 2 of another day came through the bank, and on the first day a
  // cash Payment 2 shares only the number: neither is a cash loan.
  line("2025-06-01", "Receipt", "2", "Bank", -200000);
  line("2025-06-01", "Receipt", "2", "Loan from Director", 200000);
  line("2025-06-01", "Payment", "2", "Cash", 30000);
  line("2025-06-01", "Payment", "2", "Wages", -30000);
  // At the limit: counted ("at or above").
  line("2025-07-01", "Receipt", "3", "Cash", -20000);
  line("2025-07-01", "Receipt", "3", "Loan from Director", 20000);
  // Below it.
  line("2025-07-02", "Receipt", "4", "Cash", -19999.99);
  line("2025-07-02", "Receipt", "4", "Loan from Director", 19999.99);
  // Cash paid into the overdraft is not a loan.
  line("2025-07-03", "Contra", "1", "Cash", 40000);
  line("2025-07-03", "Contra", "1", "ICICI OD", -40000);

  const json result = compute();
  const json* r = find(result, "taken in cash");
  ASSERT_NE(r, nullptr) << result.dump(2);
  EXPECT_EQ((*r)["title"], "2 loans or deposits taken in cash at or above ₹20,000");
  EXPECT_EQ((*r)["section"], "Sec 271/272 [old 269SS]");
  EXPECT_EQ((*r)["amount_at_risk"], 70000);
  EXPECT_EQ((*r)["tax_impact"], 70000);
  EXPECT_EQ((*r)["severity"], "critical");
  EXPECT_EQ((*r)["basis"], "penalty equal to the amount");
  ASSERT_EQ((*r)["details"].size(), 2u);
  EXPECT_EQ((*r)["details"][0]["party"], "Loan from Director");
  EXPECT_EQ((*r)["details"][0]["date"], "2025-05-01");
  EXPECT_EQ(find(result, "repaid in cash"), nullptr);
}

TEST_F(MoneyAtRisk, TdsChecksOnExpenseHeads) {
  struct Case {
    std::string name;
    double paid;         // the head's payments in the year, by bank
    bool deducted;       // a TDS credit booked against the payee in the year
    std::vector<std::pair<std::string, int64_t>> expected;  // section, tax impact
  } cases[] = {
      {"Professional Fees", 100000, true, {}},
      {"Professional Fees", 100000, false, {{"Sec 393 [old 194J]", 11200}}},
      {"Office Rent", 240000, false, {}},  // not above the threshold
      {"Office Rent", 250000, false, {{"Sec 393 [old 194I]", 28000}}},
      {"Torrent Power", 250000, false, {}},                // power is not rent
      {"Rent - Electricity & Water", 250000, false, {}},  // nor the landlord's electricity
      {"Transport Contractor", 200000, false, {{"Sec 393 [old 194C]", 2240}, {"Sec 393 [old 194C]", 4480}}},
      {"Legal Charges", 50000, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + (c.deducted ? " deducted" : ""));
    auto db = store::get_db();
    store::execute(db, "DELETE FROM ledgers");
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    add_ledger(c.name, "Indirect Expenses", -c.paid, 0, 0, "Indirect Expenses");
    add_ledger("Suspense Rent", "Suspense A/c", -900000);  // not an expense group
    add_ledger("Bank", "Bank Accounts", -900000, 0, 0, "Bank Accounts");
    add_ledger("Payee", "Sundry Creditors", 0, 0, 0, "Sundry Creditors");
    add_ledger("TDS Payable", "Duties & Taxes", 0, 0, 0, "Duties & Taxes");
    // The bill, then its payment.
    line("2025-06-30", "Journal", "J1", c.name, -c.paid);
    line("2025-06-30", "Journal", "J1", "Payee", c.paid);
    line("2025-07-05", "Payment", "1", "Payee", -c.paid);
    line("2025-07-05", "Payment", "1", "Bank", c.paid);
    line("2025-08-10", "Payment", "2", "Suspense Rent", -900000);
    line("2025-08-10", "Payment", "2", "Bank", 900000);
    if (c.deducted) {
      // Deducted against the payee, then deposited: the TDS ledger's balance is back to nothing.
      line("2025-06-30", "Journal", "J2", "Payee", -1000);
      line("2025-06-30", "Journal", "J2", "TDS Payable", 1000);
      line("2025-07-07", "Payment", "3", "TDS Payable", -1000);
      line("2025-07-07", "Payment", "3", "Bank", 1000);
    }
    json result = compute();
    ASSERT_EQ(result["risks"].size(), c.expected.size()) << result.dump(2);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const json& r = result["risks"][i];
      EXPECT_EQ(r["category"], "tds_default");
      EXPECT_EQ(r["section"], c.expected[i].first);
      EXPECT_EQ(r["tax_impact"], c.expected[i].second);
      EXPECT_EQ(r["severity"], "warning");
      EXPECT_EQ(r["deadline"], "7th of following month");
      ASSERT_EQ(r["details"].size(), 1u);
      EXPECT_EQ(r["details"][0]["party"], "Payee");
      EXPECT_EQ(r["details"][0]["voucher"], "J1");
    }
    if (!c.expected.empty()) {
      EXPECT_EQ(result["risks"][0]["title"],
                "TDS likely not deducted: " + c.name + " (₹" + format::_fmt_inr(c.paid) + ")");
      EXPECT_EQ(result["tds_risk"], result["total_risk"]);
    }
  }
}

// A head filed under a sub-group the user made below Indirect Expenses is
// still an expense head.
TEST_F(MoneyAtRisk, TdsSeesHeadsUnderUserSubGroups) {
  group("Indirect Expenses", "", -150000);
  group("Office Expenses", "Indirect Expenses", -150000);
  add_ledger("Courier Charges", "Office Expenses", -150000, 0, 0, "Office Expenses");
  add_ledger("Bank", "Bank Accounts", -900000, 0, 0, "Bank Accounts");
  line("2025-09-30", "Payment", "1", "Courier Charges", -150000);
  line("2025-09-30", "Payment", "1", "Bank", 150000);
  const json result = compute();
  const json* r = find(result, "Courier Charges");
  ASSERT_NE(r, nullptr) << result.dump(2);
  EXPECT_EQ((*r)["section"], "Sec 393 [old 194C]");
  EXPECT_EQ((*r)["amount_at_risk"], 150000);
  EXPECT_EQ((*r)["tax_impact"], 3360);  // 2 % of 1,50,000 plus 12 %
  EXPECT_EQ((*r)["details"][0]["party"], "Bank");
}

// On 15 March eleven whole months of the year have passed: the estimate is
// 15 % a year for 11 of 12 months.
TEST_F(MoneyAtRisk, DepreciationCountsEachAssetOnceThroughTheGroupAboveIt) {
  group("Fixed Assets", "", -500000);
  group("Vehicles", "Fixed Assets", -200000);          // already inside Fixed Assets
  group("Plant & Machinery", "Factory Assets", -100000);  // under a group not listed: counted
  group("Factory Assets", "", -100000);
  json result = compute();
  ASSERT_EQ(result["recoverable"].size(), 1u);
  const json& r = result["recoverable"][0];
  EXPECT_EQ(r["category"], "missed_deduction");
  EXPECT_EQ(r["title"], "Depreciation not fully booked (assets: ₹6,00,000)");
  EXPECT_EQ(r["amount_recoverable"], 82500);  // 6,00,000 x 15 % x 11 / 12
  EXPECT_EQ(r["tax_saving"], 24750);
  EXPECT_EQ(r["fix"], "Book depreciation journal entry. Estimated ₹82,500 deduction available — saves ₹24,750 in tax.");
  EXPECT_EQ(r["basis"],
            "15 % a year on ₹6,00,000 of fixed assets for 11 of 12 months is ₹82,500; ₹0 booked so far; "
            "estimated tax effect at 30 %");
  EXPECT_EQ(result["total_recoverable"], 24750);
  EXPECT_EQ(result["missed_deductions"], 24750);
  EXPECT_EQ(result["risk_count"], 0);
  EXPECT_EQ(result["total_risk"], 0);
}

TEST_F(MoneyAtRisk, DepreciationBookedOrSmallAssetsGiveNothing) {
  group("Fixed Assets", "", -49999);
  EXPECT_TRUE(compute()["recoverable"].empty());

  auto db = store::get_db();
  store::execute(db, "DELETE FROM groups_tally");
  group("Fixed Assets", "", -500000);  // estimated 68,750 for 11 months; 30% of it is 20,625
  line("2025-09-30", "Journal", "4", "Dep on Vehicles", -20625);
  EXPECT_TRUE(compute()["recoverable"].empty());
  store::execute(db, "UPDATE voucher_ledger_entries SET amount = -20624");
  json result = compute();
  ASSERT_EQ(result["recoverable"].size(), 1u);
  EXPECT_EQ(result["recoverable"][0]["amount_recoverable"], 48126);
}

// A firm that books depreciation on 31 March only hears of it in the last
// quarter; one that books it monthly is measured by the months passed.
TEST_F(MoneyAtRisk, DepreciationFollowsTheMonthsPassedAndTheFirmsHabit) {
  group("Fixed Assets", "", -1200000);
  struct Case {
    const char* today;
    bool monthly;      // last year's depreciation booked monthly, not on 31 March only
    int64_t missed;    // 0: nothing said
  } cases[] = {
      {"2025-04-05", false, 0},       // five days into the year
      {"2025-04-05", true, 0},        // no month has passed yet
      {"2025-12-15", false, 0},       // a year-end booker before the last quarter
      {"2025-12-15", true, 120000},   // 8 months: 12,00,000 x 15 % x 8 / 12
      {"2026-01-02", false, 135000},  // the last quarter: 9 months
      {"2026-03-15", false, 165000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + (c.monthly ? " monthly" : " year end"));
    auto db = store::get_db();
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    line("2025-03-31", "Journal", "99", "Depreciation", -180000);
    if (c.monthly) line("2024-10-31", "Journal", "50", "Depreciation", -15000);
    freeze_on(c.today);
    const json result = compute();
    if (c.missed == 0) {
      EXPECT_TRUE(result["recoverable"].empty()) << result.dump(2);
    } else {
      ASSERT_EQ(result["recoverable"].size(), 1u);
      EXPECT_EQ(result["recoverable"][0]["amount_recoverable"], c.missed);
    }
  }
}

// Small books with every case a CA meets, each finding worked by hand.
class WorkedBooks : public MoneyAtRisk {
 protected:
  void SetUp() override {
    MoneyAtRisk::SetUp();
    cash_ledger();
    add_ledger("HDFC Bank", "Bank Accounts", -500000, 0, 0, "Bank Accounts");
    add_ledger("Loan from Director", "Unsecured Loans", 25000, 0, 0, "Unsecured Loans");
    add_ledger("Advance to Staff", "Loans & Advances (Asset)", -9000, 0, 0, "Loans & Advances (Asset)");
    add_ledger("Mehta Steel", "Sundry Creditors", 0, 0, 0, "Sundry Creditors");
    add_ledger("CA Firm", "Sundry Creditors", 0, 0, 0, "Sundry Creditors");
    add_ledger("Blue Dart", "Sundry Creditors", 0, 0, 0, "Sundry Creditors");
    add_ledger("Purchase", "Purchase Accounts", 0, 0, 0, "Purchase Accounts");
    add_ledger("Freight Inward", "Direct Expenses", 0, 0, 0, "Direct Expenses");
    add_ledger("Repairs", "Indirect Expenses", 0, 0, 0, "Indirect Expenses");
    add_ledger("Professional Fees", "Indirect Expenses", 0, 0, 0, "Indirect Expenses");
    add_ledger("Godown Rent", "Indirect Expenses", 0, 0, 0, "Indirect Expenses");
    add_ledger("Torrent Power", "Indirect Expenses", 0, 0, 0, "Indirect Expenses");
    add_ledger("Courier Charges", "Office Expenses", 0, 0, 0, "Office Expenses");
    add_ledger("Depreciation", "Indirect Expenses", 0, 0, 0, "Indirect Expenses");
    add_ledger("Input CGST", "Duties & Taxes", 0, 0, 0, "Duties & Taxes");
    add_ledger("Input SGST", "Duties & Taxes", 0, 0, 0, "Duties & Taxes");
    add_ledger("TDS on Professional", "Duties & Taxes", 0, 0, 0, "Duties & Taxes");
    group("Indirect Expenses", "", 0);
    group("Office Expenses", "Indirect Expenses", 0);
    group("Fixed Assets", "", -1200000);

    // A credit purchase whose freight of 4,000 was paid in cash: a cash
    // payment of 4,000 to the freight ledger, under the limit.
    voucher("2025-06-10", "Purchase", "P1",
            {{"Purchase", -100000}, {"Input CGST", -9000}, {"Input SGST", -9000}, {"Mehta Steel", 118000},
             {"Freight Inward", -4000}, {"Cash", 4000}});
    // A real cash payment of 10,854.82 whose largest other line is 9,199.
    voucher("2025-07-05", "Payment", "1",
            {{"Repairs", -9199}, {"Input CGST", -827.91}, {"Input SGST", -827.91}, {"Cash", 10854.82}});
    // A bank payment sharing its number and day with a cash purchase.
    voucher("2025-08-01", "Payment", "2", {{"Mehta Steel", -60000}, {"HDFC Bank", 60000}});
    voucher("2025-08-01", "Purchase", "2", {{"Purchase", -15000}, {"Cash", 15000}});
    // Contra transfers, and a cash deposit entered as a payment: own money.
    voucher("2025-08-05", "Contra", "1", {{"HDFC Bank", -50000}, {"Cash", 50000}});
    voucher("2025-08-06", "Contra", "2", {{"Cash", -20000}, {"HDFC Bank", 20000}});
    voucher("2025-08-07", "Payment", "3", {{"HDFC Bank", -30000}, {"Cash", 30000}});
    // A transporter paid 30,000 (within its 35,000) and 36,000 (above it) in cash.
    voucher("2025-09-10", "Payment", "4", {{"Freight Inward", -30000}, {"Cash", 30000}});
    voucher("2025-09-12", "Payment", "5", {{"Freight Inward", -36000}, {"Cash", 36000}});
    // Two cash payments of 6,000 to one supplier on one day: 12,000.
    voucher("2025-10-01", "Payment", "6", {{"Mehta Steel", -6000}, {"Cash", 6000}});
    voucher("2025-10-01", "Payment", "7", {{"Mehta Steel", -6000}, {"Cash", 6000}});
    // A cash loan taken and repaid in part; a staff advance given and recovered.
    voucher("2025-05-01", "Receipt", "1", {{"Cash", -50000}, {"Loan from Director", 50000}});
    voucher("2025-11-01", "Payment", "8", {{"Loan from Director", -25000}, {"Cash", 25000}});
    voucher("2025-11-15", "Payment", "9", {{"Advance to Staff", -30000}, {"Cash", 30000}});
    voucher("2025-12-01", "Receipt", "2", {{"Cash", -21000}, {"Advance to Staff", 21000}});
    // Professional fees with TDS deducted each month and deposited by the 7th.
    voucher("2025-04-30", "Journal", "J1", {{"Professional Fees", -60000}, {"CA Firm", 54000}, {"TDS on Professional", 6000}});
    voucher("2025-05-07", "Payment", "B1", {{"TDS on Professional", -6000}, {"HDFC Bank", 6000}});
    voucher("2025-05-31", "Journal", "J2", {{"Professional Fees", -60000}, {"CA Firm", 54000}, {"TDS on Professional", 6000}});
    voucher("2025-06-07", "Payment", "B2", {{"TDS on Professional", -6000}, {"HDFC Bank", 6000}});
    // Rent and the electricity bill, both by bank without TDS; courier under
    // the user's own "Office Expenses" group.
    voucher("2025-10-31", "Payment", "B3", {{"Godown Rent", -300000}, {"HDFC Bank", 300000}});
    voucher("2025-10-31", "Payment", "B4", {{"Torrent Power", -300000}, {"HDFC Bank", 300000}});
    voucher("2025-12-31", "Journal", "J3", {{"Courier Charges", -120000}, {"Blue Dart", 120000}});
    // Depreciation booked only on 31 March last year.
    voucher("2025-03-31", "Journal", "J9", {{"Depreciation", -180000}, {"Fixed Assets", 180000}});
  }

  void voucher(const std::string& date, const std::string& type, const std::string& number,
               const std::vector<std::pair<std::string, double>>& lines) {
    for (const auto& [ledger, amount] : lines) line(date, type, number, ledger, amount);
  }

  static std::vector<std::string> titles(const json& result) {
    std::vector<std::string> out;
    for (const json& r : result["risks"]) out.push_back(r["title"]);
    return out;
  }
};

TEST_F(WorkedBooks, EachFindingAndAmountAsWorkedByHand) {
  const json result = compute();
  EXPECT_EQ(titles(result), (std::vector<std::string>{
                                "4 cash payments above ₹10,000",
                                "1 loans or deposits taken in cash at or above ₹20,000",
                                "1 loans or deposits repaid in cash at or above ₹20,000",
                                "TDS likely not deducted: Courier Charges (₹1,20,000)",
                                "TDS likely not deducted: Godown Rent (₹3,00,000)",
                            }));
  // Cash: 36,000 freight (above 35,000) + 15,000 cash purchase + 12,000 to
  // Mehta Steel in a day + 10,854.82 of repairs = 73,854.82; tax 22,156.45.
  const json& cash = result["risks"][0];
  EXPECT_EQ(cash["amount_at_risk"], 73855);
  EXPECT_EQ(cash["tax_impact"], 22156);
  json expected_lines = json::array();
  for (auto [voucher, date, party, amount] :
       {std::tuple{"5", "2025-09-12", "Freight Inward", 36000.0}, std::tuple{"2", "2025-08-01", "Purchase", 15000.0},
        std::tuple{"6, 7", "2025-10-01", "Mehta Steel", 12000.0}, std::tuple{"1", "2025-07-05", "Repairs", 10854.82}}) {
    expected_lines.push_back(json{{"voucher", voucher}, {"date", date}, {"party", party}});
    EXPECT_NEAR(cash["details"][expected_lines.size() - 1]["amount"].get<double>(), amount, 0.005);
  }
  for (size_t i = 0; i < expected_lines.size(); ++i) {
    for (const char* key : {"voucher", "date", "party"}) EXPECT_EQ(cash["details"][i][key], expected_lines[i][key]);
  }
  EXPECT_EQ(cash["details"][1]["voucher_type"], "Purchase");  // not the bank Payment 2 of that day

  EXPECT_EQ(result["risks"][1]["amount_at_risk"], 50000);  // taken: 269SS
  EXPECT_EQ(result["risks"][1]["details"][0]["voucher"], "1");
  EXPECT_EQ(result["risks"][2]["amount_at_risk"], 25000);  // repaid: 269T only
  EXPECT_EQ(result["risks"][2]["details"][0]["voucher"], "8");
  EXPECT_EQ(result["risks"][3]["tax_impact"], 2688);   // 2 % of 1,20,000 plus 12 %
  EXPECT_EQ(result["risks"][4]["tax_impact"], 33600);  // 10 % of 3,00,000 plus 12 %

  // Depreciation: 15 % of 12,00,000 for 11 months, none booked this year.
  ASSERT_EQ(result["recoverable"].size(), 1u);
  EXPECT_EQ(result["recoverable"][0]["amount_recoverable"], 165000);
  EXPECT_EQ(result["recoverable"][0]["tax_saving"], 49500);

  EXPECT_EQ(result["tax_risk"], 22156 + 50000 + 25000);
  EXPECT_EQ(result["tds_risk"], 2688 + 33600);
  EXPECT_EQ(result["gst_risk"], 0);
  EXPECT_EQ(result["total_risk"], 22156 + 50000 + 25000 + 2688 + 33600);
  EXPECT_EQ(result["risk_level"], "critical");
  EXPECT_EQ(result["basis"], "estimated tax effect at 30 %");
}

TEST_F(WorkedBooks, FiveDaysIntoTheYearNothingIsClaimed) {
  freeze_on("2026-04-05");
  const json result = compute();
  EXPECT_TRUE(result["risks"].empty()) << result.dump(2);
  EXPECT_TRUE(result["recoverable"].empty()) << result.dump(2);
  EXPECT_EQ(result["total_risk"], 0);
  EXPECT_EQ(result["total_recoverable"], 0);
}

TEST_F(WorkedBooks, ThePresetListsTheEnginesCashPayments) {
  const json result = compute();
  const json preset = query::get_ask_results(company_id_, "cash_payments_10k");
  const json& details = result["risks"][0]["details"];
  ASSERT_EQ(preset["rows"].size(), details.size());
  for (size_t i = 0; i < details.size(); ++i) {
    EXPECT_EQ(preset["rows"][i]["date"], details[i]["date"]);
    EXPECT_EQ(preset["rows"][i]["ledger_name"], details[i]["party"]);
    EXPECT_DOUBLE_EQ(preset["rows"][i]["amt"].get<double>(), details[i]["amount"].get<double>());
  }
  EXPECT_EQ(preset["rows"][2]["vouchers"], "Payment 6, Payment 7");
}

TEST_F(MoneyAtRisk, NegativeCashRaisesTheCountNotTheTotal) {
  cash_ledger(100);
  EXPECT_EQ(compute()["risk_count"], 0);
  auto db = store::get_db();
  store::execute(db, "UPDATE ledgers SET closing_balance = 101");
  json result = compute();
  ASSERT_EQ(result["risk_count"], 1);
  EXPECT_EQ(result["risks"][0]["title"], "Negative cash balance: Cash (₹101 Cr)");
  EXPECT_EQ(result["risks"][0]["section"], "Data Integrity");
  EXPECT_EQ(result["risks"][0]["tax_impact"], 0);
  EXPECT_EQ(result["total_risk"], 0);
  EXPECT_EQ(result["risk_level"], "info");
}

TEST_F(MoneyAtRisk, RiskLevelFollowsTheTotal) {
  struct Case {
    double loan;        // a cash loan's tax impact is its amount
    double dues;        // statutory dues: 30% of them
    int64_t total;
    const char* level;
  } cases[] = {
      {100000, 0, 100000, "warning"},
      {100001, 0, 100001, "critical"},
      {0, 33333.33, 10000, "info"},
      {0, 33340, 10002, "warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    auto db = store::get_db();
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    store::execute(db, "DELETE FROM ledgers");
    if (c.loan) {
      cash_ledger();
      add_ledger("Loan from Bank", "Secured Loans", 900000, 0, 0, "Secured Loans");
      line("2025-05-01", "Receipt", "1", "Cash", -c.loan);
      line("2025-05-01", "Receipt", "1", "Loan from Bank", c.loan);
    }
    if (c.dues) add_ledger("Gratuity Payable", "Provisions", c.dues);
    json result = compute();
    EXPECT_EQ(result["total_risk"], c.total);
    EXPECT_EQ(result["risk_level"], c.level);
    EXPECT_EQ(result["tax_risk"], c.total);
  }
}

TEST_F(MoneyAtRisk, EmptyBooksGiveTheZeroResult) {
  json result = compute();
  json zero = risk::zero_result();
  EXPECT_TRUE(result.contains("computed_at"));
  result.erase("computed_at");
  EXPECT_EQ(result, zero);
  EXPECT_EQ(zero["risk_level"], "info");
}

class RiskCache : public MoneyAtRisk {
 protected:
  void at(int minutes) {
    clock::freeze(to_time_point(*Date::parse("2026-03-15")) + std::chrono::hours(10) + std::chrono::minutes(minutes));
  }
  json cached_row() {
    auto db = store::get_db();
    return store::query_one(db, "SELECT * FROM risk_results WHERE company_id = ?", company_id_);
  }
};

TEST_F(RiskCache, DashboardLoadsWithinAnHourShareOneComputation) {
  add_ledger("Gratuity Payable", "Provisions", 50000);
  at(0);
  json first = risk::get_risk_summary(company_id_);
  ASSERT_FALSE(cached_row().is_null());
  EXPECT_EQ(cached_row()["computed_at"], utc_timestamp(clock::now()));
  at(5);
  json report = risk::compute_money_at_risk(company_id_);  // the report page in between
  at(10);
  add_ledger("Professional Tax Payable", "Duties & Taxes", 5000);  // a sync within the hour
  json second = risk::get_risk_summary(company_id_);
  EXPECT_EQ(second["computed_at"], first["computed_at"]);
  EXPECT_GT(report["computed_at"].get<std::string>(), first["computed_at"].get<std::string>());
  EXPECT_EQ(second["risk_count"], 1);

  at(61);
  json later = risk::get_risk_summary(company_id_);
  EXPECT_GT(later["computed_at"].get<std::string>(), first["computed_at"].get<std::string>());
  EXPECT_EQ(later["risk_count"], 2);
  json row = cached_row();
  EXPECT_EQ(row["risk_count"], 2);
  EXPECT_EQ(row["risk_level"], "warning");
  EXPECT_DOUBLE_EQ(row["total_risk"].get<double>(), 16500);
  auto db = store::get_db();
  EXPECT_EQ(store::query_one(db, "SELECT COUNT(*) AS n FROM risk_results")["n"], 1);
}

TEST_F(RiskCache, AFailedWriteKeepsTheOldRow) {
  add_ledger("Gratuity Payable", "Provisions", 50000);
  at(0);
  risk::get_risk_summary(company_id_);
  json before = cached_row();
  {
    auto db = store::get_db();
    db.exec("CREATE TRIGGER refuse BEFORE UPDATE ON risk_results BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  }
  add_ledger("Professional Tax Payable", "Duties & Taxes", 5000);
  at(90);
  json fresh = risk::get_risk_summary(company_id_);
  EXPECT_EQ(fresh["risk_count"], 2);   // the caller still gets today's figures
  EXPECT_EQ(cached_row(), before);     // and the stored row is the old one, whole
}

TEST_F(RiskCache, UnreadableCachedJsonIsComputedAgain) {
  at(0);
  risk::get_risk_summary(company_id_);
  {
    auto db = store::get_db();
    store::execute(db, "UPDATE risk_results SET results_json = '{not json'");
  }
  at(1);
  json result = risk::get_risk_summary(company_id_);
  EXPECT_EQ(result["risk_level"], "info");
  EXPECT_TRUE(json::parse(cached_row()["results_json"].get<std::string>()).is_object());
}

}  // namespace
}  // namespace tarvelo::testing
