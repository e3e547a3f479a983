// The report pages' findings: each rule's boundaries on plain figures, then
// what each function reads from a real store.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "demo/demo_data.hpp"
#include "insights/report_insights.hpp"
#include "insights/report_rules.hpp"
#include "insight_books.hpp"
#include "test_support.hpp"

namespace tarvelo::insights {
namespace {

using testing::Books;
using testing::has_broken_number;
using testing::titles_of;
using Titles = std::vector<std::string>;

// One parameter row: a name used as the test suffix, a setup that fills a default-constructed
// figures struct, and the exact titles expected, in order.
template <typename Figures>
struct Case {
  const char* name;
  std::function<void(Figures&)> setup;
  Titles expected;
};

// Names each instantiated case after its own name field, so failures read by case. The names must
// be unique and valid test-name characters.
template <typename Figures>
std::string case_name(const ::testing::TestParamInfo<Case<Figures>>& info) {
  return info.param.name;
}

// --- profit and loss ---

class PlRules : public ::testing::TestWithParam<Case<PlFigures>> {};
// Fields a case leaves unset keep the struct's defaults. The "Nothing" case shows that defaults
// yield no findings.
TEST_P(PlRules, GiveExactlyTheExpectedTitles) {
  PlFigures f;
  GetParam().setup(f);
  EXPECT_EQ(titles_of(pl_findings(f)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Boundaries, PlRules,
    ::testing::Values(
        Case<PlFigures>{"Nothing", [](PlFigures&) {}, {}},
        Case<PlFigures>{"MarginUpFourPointsIsStable",
                        [](PlFigures& f) { f.sales = 100; f.gross_profit = 30; f.sales_prev = 100; f.gross_profit_prev = 26; },
                        {"Gross profit margin at 30.0%"}},
        Case<PlFigures>{"MarginUpSixPointsImproved",
                        [](PlFigures& f) { f.sales = 100; f.gross_profit = 30; f.sales_prev = 100; f.gross_profit_prev = 24; },
                        {"Gross profit margin improved by 6.0pp"}},
        Case<PlFigures>{"MarginDownSixPointsDropped",
                        [](PlFigures& f) { f.sales = 100; f.gross_profit = 24; f.sales_prev = 100; f.gross_profit_prev = 30; },
                        {"Gross profit margin dropped by 6.0pp"}},
        Case<PlFigures>{"ExpenseHeadsAboveTenPercentOfSales",
                        [](PlFigures& f) {
                          f.sales = 1000;
                          // Rent at 150 of 1000 is 15% and is reported. Wages at exactly 10% is
                          // not, so a head must be strictly above 10% of sales.
                          f.largest_expense_heads = {{"Rent", 150}, {"Wages", 100}, {"Power", 20}};
                        },
                        {"Rent is 15.0% of sales"}},
        Case<PlFigures>{"OverheadsOutpacingSales",
                        [](PlFigures& f) {
                          f.sales = f.gross_profit = 110; f.sales_prev = f.gross_profit_prev = 100;
                          // Sales grew 10% while indirect expenses grew 30%. Gross profit equal to
                          // sales also adds the 100% margin finding.
                          f.indirect = 130; f.indirect_prev = 100;
                        },
                        {"Gross profit margin at 100.0%", "Indirect expenses outpacing sales growth"}},
        Case<PlFigures>{"OverheadsDownWhileSalesGrew",
                        [](PlFigures& f) {
                          f.sales = f.gross_profit = 100; f.sales_prev = f.gross_profit_prev = 100;
                          f.indirect = 90; f.indirect_prev = 100;
                        },
                        {"Gross profit margin at 100.0%", "Indirect expenses reduced while sales grew"}},
        Case<PlFigures>{"IncomeGrowthMustBeatExpenseGrowthByFive",
                        [](PlFigures& f) {
                          f.sales = f.gross_profit = 120; f.sales_prev = f.gross_profit_prev = 100;
                          // Sales +20% against indirect +15%. A five-point lead gives neither
                          // growth finding, only the margin one.
                          f.indirect = 115; f.indirect_prev = 100;
                        },
                        {"Gross profit margin at 100.0%"}}),
    case_name<PlFigures>);

// --- balance sheet ---

class BsRules : public ::testing::TestWithParam<Case<BsFigures>> {};
TEST_P(BsRules, GiveExactlyTheExpectedTitles) {
  BsFigures f;
  GetParam().setup(f);
  EXPECT_EQ(titles_of(bs_findings(f)), GetParam().expected);
}
// Boundaries are checked on both sides. Debt-to-equity of 1.50 is comfortable, exactly 3.00 is
// elevated and 3.01 is high. A current ratio of 0.99 is below 1, 1.00 is tight, 1.50 and 3.00 are
// healthy, and 3.01 is high. Zero debt with positive equity is debt-free. 76 debt on 24 equity
// gives 3.1667, shown as 3.17x. Zero fixed assets gives no asset-light finding.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, BsRules,
    ::testing::Values(
        Case<BsFigures>{"Nothing", [](BsFigures&) {}, {}},
        Case<BsFigures>{"DebtFree", [](BsFigures& f) { f.equity = 100; }, {"Debt-free company"}},
        Case<BsFigures>{"DebtEquityOnePointFiveIsComfortable", [](BsFigures& f) { f.equity = 100; f.debt = 150; },
                        {"Comfortable debt-to-equity ratio: 1.50x"}},
        Case<BsFigures>{"DebtEquityThreeIsElevated", [](BsFigures& f) { f.equity = 100; f.debt = 300; },
                        {"Elevated debt-to-equity ratio: 3.00x"}},
        Case<BsFigures>{"DebtEquityAboveThreeIsHigh", [](BsFigures& f) { f.equity = 100; f.debt = 301; },
                        {"High debt-to-equity ratio: 3.01x"}},
        Case<BsFigures>{"CurrentRatioBands",
                        [](BsFigures& f) { f.current_liabilities = 100; f.current_assets = 99; },
                        {"Current ratio below 1 (0.99)"}},
        Case<BsFigures>{"CurrentRatioOneIsTight", [](BsFigures& f) { f.current_liabilities = 100; f.current_assets = 100; },
                        {"Current ratio is tight at 1.00"}},
        Case<BsFigures>{"CurrentRatioOnePointFiveIsHealthy",
                        [](BsFigures& f) { f.current_liabilities = 100; f.current_assets = 150; },
                        {"Healthy current ratio: 1.50"}},
        Case<BsFigures>{"CurrentRatioThreeIsHealthy", [](BsFigures& f) { f.current_liabilities = 100; f.current_assets = 300; },
                        {"Healthy current ratio: 3.00"}},
        Case<BsFigures>{"CurrentRatioAboveThreeIsHigh",
                        [](BsFigures& f) { f.current_liabilities = 100; f.current_assets = 301; },
                        {"High current ratio: 3.01"}},
        Case<BsFigures>{"AssetHeavyAndStrongEquity",
                        [](BsFigures& f) { f.fixed = 71; f.total_assets = 100; f.equity = 61; },
                        {"Debt-free company", "Asset-heavy: 71% in fixed assets", "Strong capital base: 61% equity-funded"}},
        Case<BsFigures>{"AssetLightAndThinEquity",
                        [](BsFigures& f) { f.fixed = 9; f.total_assets = 100; f.equity = 24; f.debt = 76; },
                        {"High debt-to-equity ratio: 3.17x", "Asset-light model: only 9% fixed assets",
                         "Low equity cushion: only 24% of assets"}},
        Case<BsFigures>{"NoFixedAssetsIsNotAssetLight", [](BsFigures& f) { f.total_assets = 100; }, {}}),
    case_name<BsFigures>);

// --- expenses ---

TEST(ExpenseRules, ListsAreCutToFiveBeforeCounting) {
  std::vector<ExpenseHead> heads;
  // Each head has nothing this year and i thousand last year, so all seven qualify as not booked
  // yet.
  for (int i = 1; i <= 7; ++i) heads.push_back({"Old " + std::to_string(i), 0, 1000.0 * i});
  const auto out = expense_findings(heads);
  // Only the five largest are kept, so the count reads 5, not 7. Only the top three are named in
  // the detail.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["type"], "warning");
  EXPECT_EQ(out[0]["title"], "5 expense(s) from last year not booked yet");
  // 7 + 6 + 5 + 4 + 3 thousand
  EXPECT_EQ(out[0]["detail"], "Top: Old 7, Old 6, Old 5. Last year total was \u20b9 25 K. Check if pending or genuinely nil.");
}

TEST(ExpenseRules, NewRisenAndFallenHeadsInRuleOrder) {
  // Software is new. Rent's +50% is not counted, so the threshold is strictly above 50%. Power's
  // +60% and Travel's -60% each count. Audit at exactly -50% and Steady produce nothing.
  const std::vector<ExpenseHead> heads = {
      {"Software", 5000, 0}, {"Rent", 30000, 20000}, {"Power", 16000, 10000},
      {"Travel", 4000, 10000}, {"Audit", 5000, 10000}, {"Steady", 10000, 10000}};
  const auto out = expense_findings(heads);
  EXPECT_EQ(titles_of(out), (Titles{"1 new expense head(s) this year", "1 expense(s) with >50% increase",
                                    "1 expense(s) reduced by >50%"}));
  EXPECT_EQ(out[1]["detail"], "Biggest: Power up 60% (\u20b9 10 K to \u20b9 16 K). Review for cost overruns.");
  EXPECT_EQ(out[2]["detail"], "Biggest saving: Travel down 60% (\u20b9 10 K to \u20b9 4 K). Good cost control.");
}

// --- outstanding ---

TEST(OutstandingRules, RowBalanceReadsTheFirstPresentKey) {
  // A bare number gives its magnitude. Other values read the first key present with a non-null
  // value, in the order bal, total, closing_balance. When no key is present, or the value is text,
  // the result is 0.
  EXPECT_EQ(row_balance(json(-1200.5)), 1200.5);
  EXPECT_EQ(row_balance(json{{"name", "A"}, {"total", -300}}), 300);
  EXPECT_EQ(row_balance(json{{"bal", nullptr}, {"total", 5}, {"closing_balance", 9}}), 5);
  EXPECT_EQ(row_balance(json{{"bal", 7}, {"total", 5}}), 7);
  EXPECT_EQ(row_balance(json{{"closing_balance", -9}}), 9);
  EXPECT_EQ(row_balance(json{{"name", "no amount"}}), 0);
  EXPECT_EQ(row_balance(json("text")), 0);
}

TEST(OutstandingRules, TopDebtorsOutliersNetPositionAndConcentration) {
  // The zero-balance row is ignored for the average: 450000 over the five others is 90 K. Big's
  // 400000 is over three times that. Of the tied 10 K debtors, Small A is listed, being first in
  // input order.
  std::vector<json> debtors = {
      {{"name", "Zero"}, {"total", 0}},
      {{"name", "Small A"}, {"total", 10000}},
      {{"name", "Big"}, {"total", 400000}},
      {{"name", "Small B"}, {"total", 20000}},
      {{"name", "Small C"}, {"total", 10000}},
      {{"name", "Small D"}, {"total", 10000}},
  };
  std::vector<json> creditors = {{{"name", "Supplier"}, {"total", 100000}}};
  const auto out = outstanding_findings(debtors, creditors);
  // Top three: 400000 + 20000 + 10000 = 430000. Net is 450000 - 100000 = 350000. Big's share is
  // 400000 / 450000 = 88.9%, shown as 89%.
  EXPECT_EQ(titles_of(out), (Titles{"Top 3 debtors owe \u20b9 4.3 L", "1 debtor(s) with unusually high balances",
                                    "Net receivable position: \u20b9 3.5 L", "Big is 89% of total receivables"}));
  EXPECT_EQ(out[0]["detail"], "Big (\u20b9 4.0 L); Small B (\u20b9 20 K); Small A (\u20b9 10 K)");
  EXPECT_EQ(out[1]["detail"], "Big \u2014 balance is >3x the average of \u20b9 90 K. Prioritize collection.");
}

TEST(OutstandingRules, EqualReceivablesAndPayablesAreANetPayableOfZero) {
  // A zero difference is worded as a net payable, not a net receivable.
  const auto out = outstanding_findings({json{{"name", "A"}, {"total", 5000}}}, {json{{"name", "B"}, {"total", 5000}}});
  EXPECT_EQ(titles_of(out), (Titles{"Top 3 debtors owe \u20b9 5 K", "Net payable position: \u20b9 0",
                                    "A is 100% of total receivables"}));
}

TEST(OutstandingRules, ThreeOrFewerDebtorsHaveNoOutliers) {
  // With only three debtors no outlier rule applies, even with one far above the rest. With no
  // creditors there is no net-position finding.
  const auto out = outstanding_findings({json{{"name", "A"}, {"total", 900000}}, json{{"name", "B"}, {"total", 10}},
                                         json{{"name", "C"}, {"total", 10}}},
                                        {});
  EXPECT_EQ(titles_of(out), (Titles{"Top 3 debtors owe \u20b9 9.0 L", "A is 100% of total receivables"}));
}

// --- cash and bank ---

class CashBankRules : public ::testing::TestWithParam<Case<CashBankFigures>> {};
TEST_P(CashBankRules, GiveExactlyTheExpectedTitles) {
  CashBankFigures f;
  GetParam().setup(f);
  EXPECT_EQ(titles_of(cashbank_findings(f)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Boundaries, CashBankRules,
    ::testing::Values(
        Case<CashBankFigures>{"Nothing", [](CashBankFigures&) {}, {}},
        Case<CashBankFigures>{"MuchCash", [](CashBankFigures& f) { f.cash = 150000; f.bank = 100000; },
                              {"60% of funds held as cash"}},
        Case<CashBankFigures>{"MuchCashShareButSmallAmount", [](CashBankFigures& f) { f.cash = 100000; f.bank = 10000; },
                              {}},
        Case<CashBankFigures>{"AlmostAllInBank", [](CashBankFigures& f) { f.cash = 4; f.bank = 96; },
                              {"Almost all funds in bank accounts"}},
        Case<CashBankFigures>{"RunwayBelowOne", [](CashBankFigures& f) { f.bank = 99; f.cash = 5; f.total_expenses = 1260; },
                              {"Almost all funds in bank accounts", "Critical: only 1.0 months of cash runway"}},
        Case<CashBankFigures>{"RunwayExactlyThreeSaysNothing",
                              [](CashBankFigures& f) { f.bank = 300; f.cash = 20; f.total_expenses = 1280; }, {}},
        Case<CashBankFigures>{"RunwayAboveSix", [](CashBankFigures& f) { f.bank = 700; f.cash = 50; f.total_expenses = 1200; },
                              {"Strong cash position: 7.5 months runway"}},
        Case<CashBankFigures>{"OverdrawnBanksInStoreOrder",
                              [](CashBankFigures& f) { f.overdrawn_banks = {{"SBI", 10}, {"HDFC", 500}}; },
                              {"SBI appears overdrawn", "HDFC appears overdrawn"}},
        Case<CashBankFigures>{"UpMoreThanTwenty",
                              [](CashBankFigures& f) { f.cash = 20; f.bank = 101; f.cash_prev = 20; f.bank_prev = 80; },
                              {"Cash & bank up 21% vs last year"}},
        Case<CashBankFigures>{"DownExactlyTwentySaysNothing",
                              [](CashBankFigures& f) { f.cash = 20; f.bank = 60; f.cash_prev = 20; f.bank_prev = 80; },
                              {}},
        Case<CashBankFigures>{"OverdrawnOverallOnlyComparesWithLastYear",
                              [](CashBankFigures& f) { f.bank = -500; f.cash = 100; f.bank_prev = 1000; f.total_expenses = 10; },
                              {"Cash & bank down 140% vs last year"}}),
    case_name<CashBankFigures>);

// --- GST ---

TEST(GstRules, OutputInputAndStateSplit) {
  // Output magnitudes total 10000 and input 1000, giving 10% utilization and 9 K payable. The
  // intra-state share counts CGST and SGST on both sides: 8500 of 11000, or 77%. The professional
  // tax ledger is ignored.
  const auto out = gst_findings({{"Output CGST", 4000}, {"Output SGST", 4000}, {"Output IGST", 2000},
                                 {"Input CGST", -500}, {"Input IGST", -500}, {"Professional Tax Payable", 200}});
  EXPECT_EQ(titles_of(out), (Titles{"Low ITC utilization: only 10% of output tax", "Net GST payable: \u20b9 9 K",
                                    "77% of GST is intra-state (CGST+SGST)"}));
  EXPECT_EQ(out[1]["detail"], "Output tax \u20b9 10 K minus input tax \u20b9 1 K. This is the estimated GST liability.");
}

TEST(GstRules, BareGstLedgersGoBySideAndCreditsCanExceedOutput) {
  // With no Output or Input prefix, a debit balance counts as input and a credit balance as
  // output. 9000 / 1000 gives 900%, net ITC is 8000, and IGST is 9000 of 10000, or 90%.
  const auto out = gst_findings({{"IGST", -9000}, {"CGST", 1000}});
  EXPECT_EQ(titles_of(out), (Titles{"ITC utilization is high at 900% of output", "Net ITC balance available: \u20b9 8 K",
                                    "90% of GST is IGST (inter-state)"}));
  EXPECT_TRUE(gst_findings({}).empty());
}

// --- from the store ---

class ReportInsights : public testing::StoreTest {};

TEST_F(ReportInsights, EmptyBooksGiveNoFindingsAndNoBrokenNumbers) {
  // Every function, including the overload given empty lists, returns nothing for books without
  // balances.
  Books books;
  EXPECT_TRUE(get_pl_insights(books.company_id).empty());
  EXPECT_TRUE(get_bs_insights(books.company_id).empty());
  EXPECT_TRUE(get_expense_insights(books.company_id).empty());
  EXPECT_TRUE(get_outstanding_insights(books.company_id).empty());
  EXPECT_TRUE(get_outstanding_insights(books.company_id, std::vector<json>{}, std::vector<json>{}).empty());
  EXPECT_TRUE(get_cashbank_insights(books.company_id).empty());
  EXPECT_TRUE(get_gst_insights(books.company_id).empty());

  Books credit_only;
  // Every balance here is a credit: a capital, a creditor, and expenses, cash and bank on the
  // unusual side.
  credit_only.group("Capital Account", 1000).group("Sundry Creditors", 500).group("Indirect Expenses", 200)
      .ledger("Cash", "Cash-in-Hand", 300).ledger("Bank", "Bank Accounts", 300, 100)
      .ledger("Supplier", "Sundry Creditors", 500).ledger("Output GST", "Duties & Taxes", 50);
  for (const auto& out : {get_pl_insights(credit_only.company_id), get_bs_insights(credit_only.company_id),
                          get_expense_insights(credit_only.company_id), get_outstanding_insights(credit_only.company_id),
                          get_cashbank_insights(credit_only.company_id), get_gst_insights(credit_only.company_id)}) {
    // has_broken_number must find nothing in any function's output for these books.
    EXPECT_FALSE(has_broken_number(out));
  }
}

// The figures are the statement's: revenue with direct income, and gross
// profit after the stock movement. Revenue 10,50,000; cost of goods 1,00,000
// + 7,00,000 - 1,20,000 = 6,80,000; gross profit 3,70,000 (35.2 %). Last
// year 8,00,000 less 5,92,000 - 1,00,000 (its closing stock is this year's
// opening) = 3,08,000 (38.5 %). Sales grew 31.25 %, overheads 50 %, costs
// 22.8 %.
TEST_F(ReportInsights, ProfitAndLossFromTheStatementsFigures) {
  Books books;
  books.group("Sales Accounts", 1000000, 800000)
      .group("Direct Incomes", 50000)
      .group("Purchase Accounts", -700000, -592000)
      .group("Indirect Expenses", -150000, -100000)
      .group("Stock-in-Hand", -120000, -100000)
      .ledger("Rent", "Indirect Expenses", -120000)
      .ledger("Salary", "Direct Expenses", -100000)
      .ledger("Tea", "Indirect Expenses", -30000);
  const auto out = get_pl_insights(books.company_id);
  // Rent is 120000 / 1050000, or 11.4% of sales. Tea at 2.9% is below the cut. Salary sits in
  // Direct Expenses and is not named. The margin moves -3.3pp, so it stays "at".
  EXPECT_EQ(titles_of(out), (Titles{"Gross profit margin at 35.2%", "Rent is 11.4% of sales",
                                    "Indirect expenses outpacing sales growth", "Income growing faster than expenses"}));
  EXPECT_EQ(out[0]["detail"], "Stable vs last year (38.5%). Gross profit is \u20b9 3.7 L.");
}

TEST_F(ReportInsights, BalanceSheetFallsBackToItsPartsWhenCurrentAssetsIsZero) {
  Books books;
  books.group("Capital Account", 500000)
      .group("Current Assets", 0)
      .group("Sundry Debtors", -100000)
      .group("Cash-in-Hand", -20000)
      .group("Bank Accounts", -30000)
      .group("Stock-in-Hand", -50000)
      .group("Sundry Creditors", 80000)
      .group("Duties & Taxes", 20000);
  EXPECT_EQ(titles_of(get_bs_insights(books.company_id)),
            (Titles{"Debt-free company", "Healthy current ratio: 2.00", "Strong capital base: 250% equity-funded"}));
}

TEST_F(ReportInsights, ExpensesCompareTheYearInProgressWithTheOneBefore) {
  // With today frozen at 15 August 2025, the current year runs from April 2025 and the previous
  // one from April 2024.
  clock::freeze(to_time_point(*Date::parse("2025-08-15")));
  Books books;
  books.ledger("Rent", "Indirect Expenses", 0)
      .ledger("Audit Fee", "Indirect Expenses", 0)
      .ledger("Old Year Only", "Direct Expenses", 0)
      .line("2025-04-10", "Rent", -30000)
      .line("2024-06-10", "Rent", -10000)
      .line("2024-06-10", "Audit Fee", -5000)
      .line("2023-06-10", "Old Year Only", -7000);
  // Rent went from 10000 to 30000 and Audit Fee from 5000 to nothing. The 2023 line falls in
  // neither year and adds no finding.
  EXPECT_EQ(titles_of(get_expense_insights(books.company_id)),
            (Titles{"1 expense(s) from last year not booked yet", "1 expense(s) with >50% increase"}));
}

// In August, lines booked last year after 15 August are not yet due for
// comparison: a head paid every October is not "not booked yet", and a year
// to date is not "reduced by >50%" against a whole year.
TEST_F(ReportInsights, ExpensesInProgressCompareWithLastYearUpToTheSameDay) {
  clock::freeze(to_time_point(*Date::parse("2025-08-15")));
  Books books;
  books.ledger("Rent", "Indirect Expenses", 0)
      .ledger("Audit Fee", "Indirect Expenses", 0)
      .line("2025-05-10", "Rent", -50000)
      .line("2024-05-10", "Rent", -45000)
      .line("2024-08-15", "Rent", -5000)   // the same day last year counts
      .line("2024-11-10", "Rent", -60000)
      .line("2024-10-10", "Audit Fee", -5000);
  // Rent's 50000 this year matches 45000 + 5000 last year up to 15 August, so there is no change.
  // The November line is not yet compared, and Audit Fee's October line alone does not count.
  EXPECT_TRUE(get_expense_insights(books.company_id).empty());
  books.line("2024-08-16", "Audit Fee", -1);
  // The day after the cut-off is still excluded.
  EXPECT_TRUE(get_expense_insights(books.company_id).empty());
  books.line("2024-08-15", "Audit Fee", -1);
  // A line on the cut-off day itself makes Audit Fee count as booked last year.
  EXPECT_EQ(titles_of(get_expense_insights(books.company_id)), (Titles{"1 expense(s) from last year not booked yet"}));
}

// The 2024-03-11 line falls after 10 January of its year yet still counts. When the current year
// is a finished one, the previous year is taken whole, with no same-day cut. A Purchase Accounts
// ledger is treated as an expense head.
TEST_F(ReportInsights, ExpensesInJanuaryWithoutLinesSinceAprilUseTheYearsBefore) {
  clock::freeze(to_time_point(*Date::parse("2026-01-10")));
  Books books;
  books.ledger("Rent", "Indirect Expenses", 0)
      .ledger("Audit Fee", "Purchase Accounts", 0)
      .line("2025-03-10", "Rent", -30000)      // year from April 2024
      .line("2024-03-10", "Audit Fee", -5000)  // year from April 2023
      .line("2024-03-11", "Rent", -10000);
  const auto out = get_expense_insights(books.company_id);
  EXPECT_EQ(titles_of(out), (Titles{"1 expense(s) from last year not booked yet", "1 expense(s) with >50% increase"}));
  EXPECT_EQ(out[0]["detail"], "Top: Audit Fee. Last year total was \u20b9 5 K. Check if pending or genuinely nil.");
}

TEST_F(ReportInsights, OutstandingFallsBackToLedgersUnlessBothListsArePassed) {
  Books books;
  books.ledger("Ravi", "Sundry Debtors", -60000).ledger("Supplier", "Sundry Creditors", 20000);
  // Without page lists the ledgers supply balances: 60000 receivable against 20000 payable gives
  // 40 K net.
  EXPECT_EQ(titles_of(get_outstanding_insights(books.company_id)),
            (Titles{"Top 3 debtors owe \u20b9 60 K", "Net receivable position: \u20b9 40 K",
                    "Ravi is 100% of total receivables"}));
  const std::vector<json> debtors = {json{{"name", "Page Row"}, {"total", 1000}}};
  // When both lists are passed, only they are read, even with an empty creditors list, so no
  // net-position finding appears.
  EXPECT_EQ(titles_of(get_outstanding_insights(books.company_id, debtors, std::vector<json>{})),
            (Titles{"Top 3 debtors owe \u20b9 1 K", "Page Row is 100% of total receivables"}));
}

TEST_F(ReportInsights, CashAndBankLeaveOverdraftGroupsOut) {
  Books books;
  // The credit-balance ledger under Bank Accounts is reported as overdrawn and reduces bank to
  // 50000 - 5000. The OD group's 200000 plays no part. 55000 against 40000 gives 37.5%, shown as
  // 38%. 5.5 months of runway falls between the critical and strong bands.
  books.group("Indirect Expenses", -120000)
      .ledger("Cash", "Cash-in-Hand", -10000, -10000)
      .ledger("HDFC", "Bank Accounts", -50000, -30000)
      .ledger("SBI OD", "Bank OD A/c", 200000, 0)
      .ledger("ICICI", "Bank Accounts", 5000, 0);
  // 10 K cash + 45 K bank against 40 K at the start; five and a half months of cover.
  EXPECT_EQ(titles_of(get_cashbank_insights(books.company_id)),
            (Titles{"ICICI appears overdrawn", "Cash & bank up 38% vs last year"}));
}

TEST_F(ReportInsights, GstFromTaxLedgers) {
  Books books;
  books.ledger("Output CGST", "Duties & Taxes", 9000)
      .ledger("Input CGST", "Duties & Taxes", -1000)
      .ledger("Sales", "Sales Accounts", 500000)
      .ledger("Old TDS Payable", "Duties & Taxes", 0, 0);
  // Input 1000 against output 9000 is 11%, leaving 8 K payable. The Sales and zero-balance tax
  // ledgers play no part.
  EXPECT_EQ(titles_of(get_gst_insights(books.company_id)),
            (Titles{"Low ITC utilization: only 11% of output tax", "Net GST payable: \u20b9 8 K"}));
}

// The sample company's report findings, worked by hand from its fixed groups
// and ledgers (last year is 82 % of this year throughout, so every growth
// rate is 21.95 %).
TEST_F(ReportInsights, DemoCompanyFindings) {
  clock::freeze(to_time_point(*Date::parse("2025-09-15")));
  // Today is frozen before the sample company is seeded, and its id is used for every query below.
  const int64_t id = demo::seed_demo_data();
  // The statement's gross profit 54,31,000 on revenue 1,88,20,000 (28.9 %),
  // against 54,28,400 on 1,54,32,400 (35.2 %) in last year's column, whose
  // closing stock is this year's opening.
  const auto pl = get_pl_insights(id);
  EXPECT_EQ(titles_of(pl), (Titles{"Gross profit margin dropped by 6.3pp"}));
  ASSERT_EQ(pl.size(), 1u);
  // The detail restates the two margins whose difference, 35.2 - 28.9, gives the 6.3pp in the
  // title.
  EXPECT_EQ(pl[0]["detail"], "GP margin fell from 35.2% to 28.9%. Check cost of goods or pricing.");
  // Debt 23,00,000 on equity 8,50,000: "Capital Account" as stored, the one
  // equity every page reads (in Tally it holds "Reserves & Surplus"; the
  // demo's figure leaves its 12,50,000 out, which once was added back here
  // alone, giving 1.10x); current assets from their parts 44,95,000 against
  // creditors and duties 20,15,000.
  EXPECT_EQ(titles_of(get_bs_insights(id)),
            (Titles{"Elevated debt-to-equity ratio: 2.71x", "Healthy current ratio: 2.23",
                    "Low equity cushion: only 10% of assets"}));
  // Cash 85,000 and bank 6,20,000 against 14,04,167 of expenses a month,
  // and against 5,78,100 a year earlier.
  EXPECT_EQ(titles_of(get_cashbank_insights(id)),
            (Titles{"Critical: only 0.5 months of cash runway", "Cash & bank up 22% vs last year"}));
  // Top debtors: Mehta 5,20,000, Patel 4,10,000, Arora 3,80,000; no outlier
  // (average 2,92,500); receivables 23,40,000 against payables 18,70,000.
  EXPECT_EQ(titles_of(get_outstanding_insights(id)),
            (Titles{"Top 3 debtors owe \u20b9 13.1 L", "Net receivable position: \u20b9 4.7 L",
                    "Mehta Enterprises is 22% of total receivables"}));
  // Output CGST, SGST and IGST payable of 1,22,000 and no input ledgers; the
  // income-tax provision is a tax ledger on neither side.
  EXPECT_EQ(titles_of(get_gst_insights(id)), (Titles{"Net GST payable: \u20b9 1.2 L"}));
  // The expense findings are not pinned to titles, only checked for broken numbers.
  EXPECT_FALSE(has_broken_number(get_expense_insights(id)));
}

}  // namespace
}  // namespace tarvelo::insights
