// The dashboard's finding rules on plain figures: each rule's boundaries, the
// caps of the listing rules and the order in which findings come out.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/local_time.hpp"
#include "insights/dashboard_rules.hpp"

namespace tarvelo::insights {
namespace {

// Reduces findings to their titles in the order they came out, so each comparison checks order as
// well as which rules fired.
std::vector<std::string> titles(const Findings& findings) {
  std::vector<std::string> out;
  for (const auto& f : findings) out.push_back(f["title"].get<std::string>());
  return out;
}

// One parameterised case: name becomes the test name, setup edits a default YearFigures, and
// expected is the full ordered title list, so an extra or a missing finding fails the case.
struct YearCase {
  const char* name;
  std::function<void(YearFigures&)> setup;
  std::vector<std::string> expected;
};

class YearRules : public ::testing::TestWithParam<YearCase> {};

// Fields a case leaves alone keep their defaults; NothingStored shows those defaults alone yield
// no findings, so each other case sees only the rules its own fields trigger.
TEST_P(YearRules, GiveExactlyTheExpectedTitles) {
  YearFigures f;
  GetParam().setup(f);
  EXPECT_EQ(titles(year_findings(f)), GetParam().expected);
}

// Cash and bank covering three months of expenses: the cash-cover rule stays quiet.
void three_months_cash(YearFigures& f) { f.bank_accounts_raw = -(f.total_expenses / 12 * 3); }

// Sales and the statement's expenses against them; net profit is the difference.
void statement(YearFigures& f, double sales, double expenses) {
  f.sales = sales;
  f.expenses = expenses;
  // Profit must agree with sales and expenses because the margin findings divide it by sales: 100
  // and 80 give 20, read as 20.0%.
  f.profit = sales - expenses;
}

// Sales with no expenses is a 100 % margin, which always adds that finding.
const std::string kFullMargin = "Strong profit margin at 100.0%";

// Cases sit at each threshold and just past it. Sales of 1,10,001 on 1,00,000 is 10.001% and
// counts as up, while exactly 10% and 0% read as steady. Falls of up to 10% say nothing, and 20%
// is a decline. Margin and loss cases add three_months_cash, since total_expenses with no cash
// brings the cover finding, as NoCashAtAllIsVeryLow shows. Cover is cash over total_expenses / 12:
// 10,000 against 1,20,000 is 1.0 months, 9,000 is 0.9 and 61,000 is 6.1. The last lambda names
// each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, YearRules,
    ::testing::Values(
        YearCase{"NothingStored", [](YearFigures&) {}, {}},
        YearCase{"GrowthJustAboveTen", [](YearFigures& f) { statement(f, 110001, 0); f.sales_prev = 100000; },
                 {"Sales up 10.0% year-on-year", kFullMargin}},
        YearCase{"GrowthExactlyTenIsSteady", [](YearFigures& f) { statement(f, 110000, 0); f.sales_prev = 100000; },
                 {"Sales steady \u2014 up 10.0%", kFullMargin}},
        YearCase{"FlatSalesIsSteady", [](YearFigures& f) { statement(f, 100000, 0); f.sales_prev = 100000; },
                 {"Sales steady \u2014 up 0.0%", kFullMargin}},
        YearCase{"SmallFallSaysNothing", [](YearFigures& f) { statement(f, 95000, 0); f.sales_prev = 100000; },
                 {kFullMargin}},
        YearCase{"FallOfExactlyTenSaysNothing", [](YearFigures& f) { statement(f, 90000, 0); f.sales_prev = 100000; },
                 {kFullMargin}},
        YearCase{"FallBeyondTen", [](YearFigures& f) { statement(f, 80000, 0); f.sales_prev = 100000; },
                 {"Sales declined 20.0% year-on-year", kFullMargin}},
        YearCase{"NoPreviousYearNoGrowthFinding", [](YearFigures& f) { statement(f, 80000, 0); },
                 {kFullMargin}},
        YearCase{"MarginExactlyTwentyIsPlain",
                 [](YearFigures& f) { statement(f, 100, 80); f.total_expenses = 80; three_months_cash(f); },
                 {"Profit margin at 20.0%"}},
        YearCase{"MarginExactlyFiveIsPlain",
                 [](YearFigures& f) { statement(f, 100, 95); f.total_expenses = 95; three_months_cash(f); },
                 {"Profit margin at 5.0%"}},
        YearCase{"MarginZeroIsLow", [](YearFigures& f) { statement(f, 100, 100); f.total_expenses = 100; three_months_cash(f); },
                 {"Low profit margin \u2014 only 0.0%"}},
        YearCase{"LossShowsAmountWithoutSign",
                 [](YearFigures& f) { statement(f, 100000, 150000); f.total_expenses = 150000; three_months_cash(f); },
                 {"Net loss of \u20b9 50 K"}},
        YearCase{"CashCoverExactlyTwoSaysNothing",
                 [](YearFigures& f) { f.total_expenses = 120000; f.cash_in_hand_raw = -20000; },
                 {}},
        YearCase{"CashCoverExactlyOneIsLow",
                 [](YearFigures& f) { f.total_expenses = 120000; f.bank_accounts_raw = -10000; },
                 {"Low cash reserves \u2014 covers 1.0 months"}},
        YearCase{"CashCoverBelowOneIsVeryLow",
                 [](YearFigures& f) { f.total_expenses = 120000; f.bank_accounts_raw = -9000; },
                 {"Very low cash reserves \u2014 covers 0.9 months"}},
        YearCase{"NoCashAtAllIsVeryLow", [](YearFigures& f) { f.total_expenses = 120000; },
                 {"Very low cash reserves \u2014 covers 0.0 months"}},
        YearCase{"CashCoverExactlySixSaysNothing",
                 [](YearFigures& f) { f.total_expenses = 120000; f.bank_accounts_raw = -60000; },
                 {}},
        YearCase{"CashCoverAboveSixIsHealthy",
                 [](YearFigures& f) { f.total_expenses = 120000; f.bank_accounts_raw = -61000; },
                 {"Healthy cash reserves \u2014 6.1 months covered"}},
        YearCase{"NetNegativeCashIsTestedFirst",
                 [](YearFigures& f) { f.total_expenses = 120000; f.cash_in_hand_raw = 5000; f.bank_accounts_raw = -2000; },
                 {"Cash + Bank in net negative (\u20b9 3 K)", "Cash-in-Hand group shows credit balance (\u20b9 5 K)"}},
        YearCase{"CreditorShareAboveThirtyOnlyAmongFirstThree",
                 [](YearFigures& f) {
                   f.creditors_total = 1000;
                   // Shares are of creditors_total. A at 400 of 1,000 is 40% and is listed, but B
                   // at exactly 30% is not, so the rule needs more than 30%.
                   f.top_creditors = {{"A", 400}, {"B", 300}, {"C", 200}, {"D", 100}};
                 },
                 {"A \u2014 40% of total payables"}},
        YearCase{"ExpensesOutpacingSales",
                 [](YearFigures& f) {
                   statement(f, 105, 115.5);
                   // Sales grow 5% and total expenses 15.5%, which fires the expenses rule. The
                   // margin goes from 0 of 100 to -10.5 of 105, so 0% to -10%, a 10.0 point fall.
                   // The 10.5 loss is printed as ₹ 10.
                   f.sales_prev = 100; f.profit_prev = 0; f.total_expenses = 115.5; f.total_expenses_prev = 100;
                   three_months_cash(f);
                 },
                 {"Sales steady \u2014 up 5.0%", "Net loss of \u20b9 10", "Expenses growing faster than sales",
                  "Net margin fell 10.0 pp"}},
        YearCase{"DebtorDaysAboveNinety",
                 [](YearFigures& f) { statement(f, 365000, 0); f.debtors_val = 91000; },
                 {kFullMargin, "Debtor collection slow \u2014 91 days"}},
        YearCase{"DebtorDaysExactlyNinetySaysNothing",
                 [](YearFigures& f) { statement(f, 365000, 0); f.debtors_val = 90000; },
                 {kFullMargin}},
        YearCase{"DebtorDaysBelowThirty",
                 [](YearFigures& f) { statement(f, 365000, 0); f.debtors_val = 29000; },
                 {kFullMargin, "Fast debtor collection \u2014 29 days"}},
        // While the year runs, days count the days covered: 91,000 owed on
        // 1,80,000 of sales over 180 days is 91 days, not 185.
        YearCase{"DebtorDaysCountTheDaysCovered",
                 [](YearFigures& f) { statement(f, 180000, 0); f.debtors_val = 91000; f.days_in_year = 180; },
                 {kFullMargin, "Debtor collection slow \u2014 91 days"}},
        YearCase{"CurrentRatioFromTheCurrentGroupsOnly",
                 [](YearFigures& f) {
                   // The ratio is current_assets over current_liabilities, 99 / 100 = 0.99.
                   // Debtors, stock and cash of 500 each do not enter it, as the title shows.
                   f.current_assets = 99; f.current_liabilities = 100;
                   f.debtors_val = 500; f.stock_val = 500; f.cash_bal = 500;
                 },
                 {"Current ratio below 1 (0.99)"}},
        YearCase{"SupplierAndStockDaysAboveOneTwenty",
                 [](YearFigures& f) {
                   // Both day counts come out at 121, from 1,21,000 against 3,65,000 over the 365
                   // days the other debtor cases also imply.
                   f.purchases = 365000; f.creditors_val = 121000; f.stock_val = 121000;
                 },
                 {"Supplier payments stretched \u2014 121 days", "Stock holding high \u2014 121 days"}},
        YearCase{"ThreeCashLedgersInCreditNoSuffix",
                 [](YearFigures& f) { f.cash_in_credit = {{"C1", 300}, {"C2", 200}, {"C3", 100}}; },
                 {"3 cash ledgers in credit balance (\u20b9 600 total)"}},
        YearCase{"OneBankInCredit",
                 [](YearFigures& f) { f.bank_in_credit = {{"HDFC", 5000}}; f.overdrawn_banks = {{"HDFC", 5000}}; },
                 {"Bank 'HDFC' in credit balance \u2014 possible overdraft", "HDFC running in overdraft"}},
        YearCase{"OverdraftGroupSwitchesBankRuleOff",
                 [](YearFigures& f) {
                   f.bank_in_credit = {{"HDFC", 5000}}; f.overdrawn_banks = {{"HDFC", 5000}};
                   // With an overdraft-like group present, the bank-credit finding drops out and
                   // the overdraft listing stays, as OneBankInCredit shows without the flag.
                   f.has_overdraft_group = true;
                 },
                 {"HDFC running in overdraft"}},
        YearCase{"BankGroupInCreditWithoutLedgersSaysNothing",
                 [](YearFigures& f) { f.bank_accounts_raw = 500; },
                 {}},
        YearCase{"CashQuarterOfPayablesIsNotThin",
                 [](YearFigures& f) { f.creditors_val = 1000; f.cash_bal = 250; },
                 {}},
        YearCase{"CashBelowQuarterOfPayablesIsThin",
                 [](YearFigures& f) { f.creditors_val = 1000; f.cash_bal = 249; },
                 {"Cash position thin vs payables"}},
        YearCase{"CashAbovePayablesIsCushion",
                 [](YearFigures& f) { f.creditors_val = 1000; f.cash_bal = 1300; },
                 {"Strong cash cushion"}},
        YearCase{"CurrentRatioAtBenchmarkSaysNothing",
                 [](YearFigures& f) { f.current_liabilities = 100; f.current_assets = 133; },
                 {}},
        YearCase{"NonOperatingIncomeShare",
                 [](YearFigures& f) { f.indirect_incomes = 21; },
                 {"Non-operating income is 100% of total revenue"}},
        YearCase{"DominantExpenseHeadsCappedAtThree",
                 [](YearFigures& f) {
                   f.total_expenses = 100;
                   // Only the first three heads are weighed, in the order given. Rent at 26% and
                   // Power at 30% pass, Wages at exactly 25% does not, and Fuel at 90% is fourth
                   // and ignored. No cash with total_expenses 100 puts the cover finding first.
                   f.top_expense_heads = {{"Rent", 26}, {"Wages", 25}, {"Power", 30}, {"Fuel", 90}};
                 },
                 {"Very low cash reserves \u2014 covers 0.0 months", "Rent is 26% of total costs",
                  "Power is 30% of total costs"}},
        YearCase{"TopDebtorShare",
                 [](YearFigures& f) { f.debtors_val = 1000; f.top_debtor = LedgerAmount{"Ravi", 401}; },
                 {"Ravi is 40% of all receivables"}},
        YearCase{"OverdrawnBanksCappedAtThree",
                 [](YearFigures& f) {
                   f.has_overdraft_group = true;
                   // Four overdrawn banks give three titles, the first three in the order given.
                   f.overdrawn_banks = {{"B1", 4}, {"B2", 3}, {"B3", 2}, {"B4", 1}};
                 },
                 {"B1 running in overdraft", "B2 running in overdraft", "B3 running in overdraft"}},
        YearCase{"PurchasesOutpacingSales",
                 [](YearFigures& f) {
                   statement(f, 100, 0);
                   // Purchases rise 16% on flat sales. A profit_prev of 100 keeps last year's
                   // margin at 100%, so no margin-fall finding joins the list.
                   f.sales_prev = 100; f.profit_prev = 100; f.purchases = 116; f.purchases_prev = 100;
                 },
                 {"Sales steady \u2014 up 0.0%", kFullMargin, "Purchases growing faster than sales"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Sales are flat while expenses rise from 92,000 to 98,000 (6.5%), yet no expenses-outpacing
// finding appears, unlike the 15.5% against 5% case. A 2% margin trips both the low and the thin
// margin rules, and 8% down to 2% is the 6.0 point fall.
TEST(YearRulesOrder, LowMarginThinMarginAndFallingMarginFireInRuleOrder) {
  YearFigures f;
  statement(f, 100000, 98000);  // 2 % now
  f.total_expenses = 98000;
  f.sales_prev = 100000;
  f.profit_prev = 8000;  // 8 % last year
  f.total_expenses_prev = 92000;
  three_months_cash(f);
  const auto out = year_findings(f);
  EXPECT_EQ(titles(out), (std::vector<std::string>{"Sales steady \u2014 up 0.0%", "Low profit margin \u2014 only 2.0%",
                                                  "Thin net margin \u2014 2.0%", "Net margin fell 6.0 pp"}));
  // The margin-fall finding is negative with a trending_down icon, and its detail quotes both
  // margins to one decimal.
  EXPECT_EQ(out[3]["type"], "negative");
  EXPECT_EQ(out[3]["icon"], "trending_down");
  EXPECT_EQ(out[3]["detail"], "Net margin dropped from 8.0% to 2.0%. Costs or pricing need review.");
}

// Keys are checked in the order the object yields them, so findings must keep insertion order; an
// alphabetically ordered object would start with detail.
TEST(YearRulesOrder, EveryFindingHasTheFourKeysInOrder) {
  YearFigures f;
  statement(f, 100, 0);
  const auto out = year_findings(f);
  // Sales of 100 with nothing else stored yields only the full-margin finding.
  ASSERT_EQ(out.size(), 1u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : out[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "icon", "title", "detail"}));
  EXPECT_EQ(out[0]["detail"], "Net profit of \u20b9 100 on sales of \u20b9 100. Well above healthy threshold.");
}

// Five credit ledgers sum to 5 + 4 + 3 + 2 + 1 = 15. The detail names the first three and counts
// the other two.
TEST(YearRulesText, ManyCashLedgersNameThreeAndCountTheRest) {
  YearFigures f;
  f.cash_in_credit = {{"A", 5}, {"B", 4}, {"C", 3}, {"D", 2}, {"E", 1}};
  const auto out = year_findings(f);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["title"], "5 cash ledgers in credit balance (\u20b9 15 total)");
  EXPECT_EQ(out[0]["detail"], "A, B, C +2 more. Review these ledgers \u2014 cash cannot be physically negative.");
}

// Counts choose the wording: one new head gives "expense" and two unbooked give "expenses".
TEST(YearRulesText, NewAndUnbookedHeadsUseSingularForOne) {
  YearFigures f;
  f.new_heads = 1;
  f.new_heads_total = 1500;
  f.unbooked_heads = 2;
  f.unbooked_total = 2500;
  const auto out = year_findings(f);
  EXPECT_EQ(titles(out), (std::vector<std::string>{"1 new expense this year", "2 expenses from last year not booked yet"}));
  // The new heads' 1,500 is shown rounded to ₹ 2 K.
  EXPECT_EQ(out[0]["detail"], "Totalling \u20b9 2 K \u2014 these expense heads had no activity last year.");
}

// --- period mode ---

struct PeriodCase {
  const char* name;
  std::function<void(PeriodFigures&)> setup;
  std::vector<std::string> expected;
};

class PeriodRules : public ::testing::TestWithParam<PeriodCase> {};

// A range without stock or indirect income: the statement charges exactly the
// cost totals, so profit is sales less costs.
void without_stock(PeriodFigures& f) {
  // Statement expenses equal the cost totals, and both profits follow from them, for this range
  // and the comparison range.
  f.expenses = f.total_expenses;
  f.profit = f.sales - f.total_expenses;
  f.profit_prev = f.sales_prev - f.total_expenses_prev;
}

TEST_P(PeriodRules, GiveExactlyTheExpectedTitles) {
  // Defaults of 29 days and "Apr 2025" stand unless setup sets its own. without_stock runs after
  // setup, so profits follow what setup put in sales and costs, and a setup that sets profit
  // itself is overwritten.
  PeriodFigures f;
  f.period_days = 29;
  f.period_label = "Apr 2025";
  GetParam().setup(f);
  without_stock(f);
  EXPECT_EQ(titles(period_findings(f)), GetParam().expected);
}

// With stock valued (a whole year) or indirect income, the margin is the
// statement's net profit, and a loss names the statement's expenses, not the
// cost totals.
TEST(PeriodRulesText, MarginAndLossReadTheStatementsFigures) {
  // Costs of 900 would give 10%, but the statement's profit of 130 gives 13.0%, so the margin
  // comes from profit, not from sales less total_expenses.
  PeriodFigures f;
  f.period_days = 364;
  f.period_label = "Apr 2025 - Mar 2026";
  f.sales = 1000;
  f.total_expenses = 900;  // purchases and overheads
  f.profit = 130;          // closing stock 30 above opening
  f.expenses = 870;
  EXPECT_EQ(titles(period_findings(f)), (std::vector<std::string>{"Revenue: \u20b9 1 K", "Profit margin: 13.0%"}));
  // A loss of 50 on 1,000 is -5.0%. The detail quotes the statement's 1,050, rounded to ₹ 1 K like
  // revenue.
  f.profit = -50;
  f.expenses = 1050;
  const auto out = period_findings(f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["title"], "Net loss: \u20b9 50");
  EXPECT_EQ(out[1]["detail"], "Loss margin -5.0%. Expenses (\u20b9 1 K) exceed revenue (\u20b9 1 K).");
}

// Small moves read as stable with a signed whole percent: 95 on 100 is "stable (-5%)" and 104 is
// "+4%". 111 is up 11% and 80 is down 20%. With no comparison sales, the title gives revenue
// instead, 1,500 as ₹ 2 K.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, PeriodRules,
    ::testing::Values(
        PeriodCase{"NothingStored", [](PeriodFigures&) {}, {}},
        PeriodCase{"FallOfFiveIsStableWithSign", [](PeriodFigures& f) { f.sales = 95; f.sales_prev = 100; },
                   {"Revenue stable (-5%)", "Profit margin: 100.0%"}},
        PeriodCase{"RiseOfFourIsStableWithPlus", [](PeriodFigures& f) { f.sales = 104; f.sales_prev = 100; },
                   {"Revenue stable (+4%)", "Profit margin: 100.0%"}},
        PeriodCase{"RiseAboveTen", [](PeriodFigures& f) { f.sales = 111; f.sales_prev = 100; },
                   {"Revenue up 11%", "Profit margin: 100.0%"}},
        PeriodCase{"FallBeyondTen", [](PeriodFigures& f) { f.sales = 80; f.sales_prev = 100; },
                   {"Revenue down 20%", "Profit margin: 100.0%"}},
        PeriodCase{"NoComparison", [](PeriodFigures& f) { f.sales = 1500; },
                   {"Revenue: \u20b9 2 K", "Profit margin: 100.0%"}},
        PeriodCase{"MarginExactlyFiveIsPositive",
                   [](PeriodFigures& f) { f.sales = 100; f.total_expenses = 95; f.cash_bank = 95 * 3 / 29.0 * 30; },
                   {"Revenue: \u20b9 100", "Profit margin: 5.0%"}},
        PeriodCase{"LossMarginKeepsItsSign", [](PeriodFigures& f) { f.sales = 100; f.total_expenses = 150; },
                   {"Revenue: \u20b9 100", "Net loss: \u20b9 50"}},
        PeriodCase{"ExpensesOutpacingRevenue",
                   [](PeriodFigures& f) {
                     // Revenue is flat while costs rise from 70 to 80, about 14%, so the expenses
                     // rule fires. The margin is (100 - 80) / 100 = 20%.
                     f.sales = 100; f.sales_prev = 100; f.total_expenses = 80; f.total_expenses_prev = 70;
                   },
                   {"Revenue stable (+0%)", "Profit margin: 20.0%", "Expenses growing faster than revenue"}},
        PeriodCase{"HeadsInBothRangesAreNamedInNeither",
                   [](PeriodFigures& f) {
                     f.heads_now = {"Rent", "Wages"};
                     // Rent is in both ranges and is counted in neither. Wages is new and Power is
                     // unbooked, one each.
                     f.heads_before = {"Rent", "Power"};
                   },
                   {"1 new expense head(s)", "1 expense(s) not booked yet"}},
        PeriodCase{"ReceivablesAboveNinetyDays",
                   [](PeriodFigures& f) { f.sales = 100; f.debtors_total = 400; f.period_days = 29; },
                   {"Revenue: \u20b9 100", "Profit margin: 100.0%", "High receivables: 116 days equivalent"}},
        PeriodCase{"ReceivablesAtExactlyFortyFiveSayNothing",
                   [](PeriodFigures& f) { f.sales = 100; f.debtors_total = 450; f.period_days = 10; },
                   {"Revenue: \u20b9 100", "Profit margin: 100.0%"}},
        PeriodCase{"ReceivablesAtNinetyAreWarning",
                   [](PeriodFigures& f) { f.sales = 100; f.debtors_total = 900; f.period_days = 10; },
                   {"Revenue: \u20b9 100", "Profit margin: 100.0%", "Receivables at 90 days equivalent"}},
        PeriodCase{"OneDayRangeHasNoReceivableDaysAndDividesRunwayByOne",
                   [](PeriodFigures& f) {
                     // Receivable days are debtors over sales times period_days. 400 over 100 in
                     // 29 days is 116, which is high; exactly 45 is quiet and exactly 90 is a
                     // warning. With period_days 0 there is no receivables finding even for 1e6
                     // owed. The margin is 70 / 100, and 30 of cash against 30 of costs in a
                     // single day shows as 0.0 months.
                     f.period_days = 0; f.sales = 100; f.debtors_total = 1e6;
                     f.total_expenses = 30; f.cash_bank = 30;
                   },
                   {"Revenue: \u20b9 100", "Profit margin: 70.0%", "Low cash reserve: 0.0 months"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Amounts use short styles: 1,20,000 is ₹ 1.2 L and 1,500 is ₹ 2 K. The new heads, given in
// reverse, are listed sorted and cut to five, while the title counts all seven. With no sales
// there is no revenue finding.
TEST(PeriodRulesText, TopExpensesAndNewHeadsListing) {
  PeriodFigures f;
  f.top_expenses = {{"Rent", 120000}, {"Wages", 1500}, {"Tea", 12}};
  f.heads_now = {"G", "F", "E", "D", "C", "B", "A"};
  const auto out = period_findings(f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0]["detail"], "Rent (\u20b9 1.2 L), Wages (\u20b9 2 K), Tea (\u20b9 12)");
  EXPECT_EQ(out[1]["title"], "7 new expense head(s)");
  EXPECT_EQ(out[1]["detail"], "Not seen in previous period: A, B, C, D, E");
  EXPECT_EQ(out[1]["icon"], "new_releases");
}

// Sales of 2,50,000 against 2,00,000 read as 2.5 L and 2.0 L after the label.
TEST(PeriodRulesText, RevenueDetailCarriesTheLabel) {
  PeriodFigures f;
  f.period_label = "Apr - Jun 2025";
  f.sales = 250000;
  f.sales_prev = 200000;
  const auto out = period_findings(f);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0]["detail"], "Apr - Jun 2025: \u20b9 2.5 L vs \u20b9 2.0 L same period last year.");
}

// period_days counts the days from the start date to the end date, so a one-day range is 0. Ranges
// of up to 35 days take the end date's month. Longer ones name both months and the end's year, and
// the year-long range names both years.
TEST(PeriodLabel, ShortMediumAndLongRanges) {
  struct Case { const char* from; const char* to; long days; const char* label; };
  const Case cases[] = {
      {"2025-04-01", "2025-04-30", 29, "Apr 2025"},
      {"2025-04-15", "2025-04-15", 0, "Apr 2025"},
      {"2025-04-01", "2025-05-06", 35, "May 2025"},
      {"2025-04-01", "2025-05-07", 36, "Apr - May 2025"},
      {"2025-04-01", "2025-06-30", 90, "Apr - Jun 2025"},
      {"2024-11-01", "2025-02-09", 100, "Nov - Feb 2025"},
      {"2024-04-01", "2025-03-31", 364, "Apr 2024 - Mar 2025"},
  };
  for (const auto& c : cases) {
    const Date from = *Date::parse(c.from);
    const Date to = *Date::parse(c.to);
    EXPECT_EQ(period_days(from, to), c.days) << c.from << ".." << c.to;
    EXPECT_EQ(period_label(from, to), c.label) << c.from << ".." << c.to;
  }
}

}  // namespace
}  // namespace tarvelo::insights
