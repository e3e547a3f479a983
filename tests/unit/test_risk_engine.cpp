// Money at risk on hand-made books with the clock set: each check's edge
// cases, cash ledgers filed under Cash-in-Hand, vouchers known by number,
// date and type, depreciation groups counted once, and the cached summary.
#include <chrono>

#include <gtest/gtest.h>

#include "format/indian.hpp"
#include "report_fixtures.hpp"
#include "risk/cache.hpp"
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

TEST_F(MoneyAtRisk, CashPaymentsCountEachVoucherOnceByItsLargestLine) {
  cash_ledger();
  add_ledger("Bank", "Bank Accounts", -90000, 0, 0, "Bank Accounts");
  // One voucher, two lines on ledgers other than cash: counted once, 15000.
  line("2025-06-10", "Payment", "7", "Cash", 27000);
  line("2025-06-10", "Payment", "7", "Rent", -15000);
  line("2025-06-10", "Payment", "7", "Repairs", -12000);
  // A bank payment under the same number on the same day is another voucher.
  line("2025-06-10", "Purchase", "7", "Bank", 60000);
  line("2025-06-10", "Purchase", "7", "Steel Purchase", -60000);
  // Before the financial year, and at or below the limit: left out.
  cash_payment("2025-03-31", "9", "Old Supplier", 50000);
  cash_payment("2025-07-01", "10", "Petty Supplier", 10000);

  json result = compute();
  const json* r = find(result, "cash payments above");
  ASSERT_NE(r, nullptr) << result.dump(2);
  EXPECT_EQ((*r)["title"], "1 cash payments above ₹10,000");
  EXPECT_EQ((*r)["section"], "Sec 41(3) [old 40A(3)]");
  EXPECT_EQ((*r)["amount_at_risk"], 15000);
  EXPECT_EQ((*r)["tax_impact"], 4500);
  EXPECT_EQ((*r)["severity"], "warning");
  EXPECT_TRUE((*r)["deadline"].is_null());
  ASSERT_EQ((*r)["details"].size(), 1u);
  EXPECT_EQ((*r)["details"][0], (json{{"voucher", "7"}, {"date", "2025-06-10"}, {"party", "Rent"}, {"amount", 15000.0}}));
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
  add_ledger("CGST Payable", "Duties & Taxes", 50000);             // no boundary before "gst"
  add_ledger("Output CGST", "Duties & Taxes", 40000);              // GST Payable
  add_ledger("GST  Payable", "Duties & Taxes", 2000);              // any run of spaces
  add_ledger("Employer PF Payable", "Current Liabilities", 150000);  // PF/ESI
  add_ledger("ESIC Payable", "Current Liabilities", 5000);
  add_ledger("Resin Supplier", "Sundry Creditors", 90000);         // "esi" inside a word
  add_ledger("Professional Tax Payable", "Duties & Taxes", 1000);  // not above 1000
  add_ledger("Gratuity Payable", "Provisions", -20000);            // a debit: nothing unpaid
  json result = compute();
  ASSERT_EQ(result["risks"].size(), 2u) << result.dump(2);
  const json& pf = result["risks"][0];
  EXPECT_EQ(pf["title"], "PF/ESI — ₹1,55,000 outstanding");
  EXPECT_EQ(pf["section"], "Sec 42 [old 43B]");
  EXPECT_EQ(pf["amount_at_risk"], 155000);
  EXPECT_EQ(pf["tax_impact"], 46500);
  EXPECT_EQ(pf["severity"], "critical");
  EXPECT_EQ(pf["deadline"], "31-Jul or 31-Oct (audit cases)");
  EXPECT_EQ(pf["fix"], "Pay before return filing date. If unpaid by due date, ₹1,55,000 will be disallowed as deduction.");
  EXPECT_FALSE(pf.contains("details"));
  const json& gst = result["risks"][1];
  EXPECT_EQ(gst["title"], "GST Payable — ₹42,000 outstanding");
  EXPECT_EQ(gst["severity"], "warning");
}

TEST_F(MoneyAtRisk, CashLoansAreMatchedByVoucherNumberDateAndType) {
  cash_ledger();
  add_ledger("Bank", "Bank Accounts", -500000, 0, 0, "Bank Accounts");
  add_ledger("Loan from Director", "Unsecured Loans", 300000, 0, 0, "Unsecured Loans");
  // A cash loan: penalty equal to the amount.
  line("2025-05-01", "Receipt", "2", "Cash", -50000);
  line("2025-05-01", "Receipt", "2", "Loan from Director", 50000);
  // Receipt 2 of another day came through the bank, and on the first day a
  // cash Payment 2 shares only the number: neither is a cash loan.
  line("2025-06-01", "Receipt", "2", "Bank", -200000);
  line("2025-06-01", "Receipt", "2", "Loan from Director", 200000);
  line("2025-06-01", "Payment", "2", "Cash", 30000);
  line("2025-06-01", "Payment", "2", "Wages", -30000);
  // Not above 20,000.
  line("2025-07-01", "Receipt", "3", "Cash", -20000);
  line("2025-07-01", "Receipt", "3", "Loan from Director", 20000);

  const json result = compute();
  const json* r = find(result, "cash loan");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ((*r)["title"], "1 cash loan transactions above ₹20,000");
  EXPECT_EQ((*r)["section"], "Sec 271/272 [old 269SS/269T]");
  EXPECT_EQ((*r)["amount_at_risk"], 50000);
  EXPECT_EQ((*r)["tax_impact"], 50000);
  EXPECT_EQ((*r)["severity"], "critical");
  ASSERT_EQ((*r)["details"].size(), 1u);
  EXPECT_EQ((*r)["details"][0]["party"], "Loan from Director");
  EXPECT_EQ((*r)["details"][0]["date"], "2025-05-01");
}

TEST_F(MoneyAtRisk, TdsChecksOnExpenseHeads) {
  struct Case {
    std::string name;
    double closing;  // stored sign: an expense is a debit
    double tds_credit;
    std::vector<std::pair<std::string, int64_t>> expected;  // section, tax impact
  } cases[] = {
      {"Professional Fees", -100000, 3000, {}},  // 3000 is not below 0.3 x 10000
      {"Professional Fees", -100000, 2999, {{"Sec 393 [old 194J]", 11200}}},
      {"Office Rent", -240000, 0, {}},  // not above the threshold
      {"Torrent Power", -250000, 0, {{"Sec 393 [old 194I]", 28000}}},
      {"Transport Contractor", -200000, 0, {{"Sec 393 [old 194C]", 2240}, {"Sec 393 [old 194C]", 4480}}},
      {"Legal Charges", -50000, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.tds_credit));
    auto db = store::get_db();
    store::execute(db, "DELETE FROM ledgers");
    add_ledger(c.name, "Indirect Expenses", c.closing);
    add_ledger("Suspense Rent", "Suspense A/c", -900000);  // not an expense group
    if (c.tds_credit) add_ledger("TDS Payable", "Duties & Taxes", c.tds_credit);
    json result = compute();
    ASSERT_EQ(result["risks"].size(), c.expected.size()) << result.dump(2);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      const json& r = result["risks"][i];
      EXPECT_EQ(r["category"], "tds_default");
      EXPECT_EQ(r["section"], c.expected[i].first);
      EXPECT_EQ(r["tax_impact"], c.expected[i].second);
      EXPECT_EQ(r["severity"], "warning");
      EXPECT_EQ(r["deadline"], "7th of following month");
    }
    if (!c.expected.empty()) {
      EXPECT_EQ(result["risks"][0]["title"],
                "TDS likely not deducted: " + c.name + " (₹" + format::_fmt_inr(-c.closing) + ")");
      EXPECT_EQ(result["tds_risk"], result["total_risk"]);
    }
  }
}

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
  EXPECT_EQ(r["amount_recoverable"], 90000);
  EXPECT_EQ(r["tax_saving"], 27000);
  EXPECT_EQ(r["fix"], "Book depreciation journal entry. Estimated ₹90,000 deduction available — saves ₹27,000 in tax.");
  EXPECT_EQ(result["total_recoverable"], 27000);
  EXPECT_EQ(result["missed_deductions"], 27000);
  EXPECT_EQ(result["risk_count"], 0);
  EXPECT_EQ(result["total_risk"], 0);
}

TEST_F(MoneyAtRisk, DepreciationBookedOrSmallAssetsGiveNothing) {
  group("Fixed Assets", "", -49999);
  EXPECT_TRUE(compute()["recoverable"].empty());

  auto db = store::get_db();
  store::execute(db, "DELETE FROM groups_tally");
  group("Fixed Assets", "", -500000);  // estimated 75,000; 30% of it is 22,500
  line("2025-09-30", "Journal", "4", "Dep on Vehicles", -22500);
  EXPECT_TRUE(compute()["recoverable"].empty());
  store::execute(db, "UPDATE voucher_ledger_entries SET amount = -22499");
  json result = compute();
  ASSERT_EQ(result["recoverable"].size(), 1u);
  EXPECT_EQ(result["recoverable"][0]["amount_recoverable"], 52501);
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
