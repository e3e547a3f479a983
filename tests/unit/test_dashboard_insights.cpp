// The dashboard's findings read from a real store: which groups and ledgers
// each rule picks up, and what degenerate books yield.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/demo_data.hpp"
#include "insights/dashboard_insights.hpp"
#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "insight_books.hpp"
#include "test_support.hpp"

namespace tarvelo::insights {
namespace {

using testing::Books;
using testing::has_broken_number;
using testing::titles_of;
using Titles = std::vector<std::string>;

// Each test builds its own books with Books and asks the insight functions for that company's
// findings.
class DashboardInsights : public testing::StoreTest {};

// No stored books, an unknown id and a period over empty books all give an empty list rather than
// an error.
TEST_F(DashboardInsights, CompanyWithoutBooksHasNoFindings) {
  Books books;
  EXPECT_TRUE(get_insights(books.company_id).empty());
  EXPECT_TRUE(get_insights(books.company_id + 99).empty());
  EXPECT_TRUE(get_insights_for_period(books.company_id, "2025-04-01", "2025-04-30").empty());
}

TEST_F(DashboardInsights, BooksWithOnlyCreditBalances) {
  Books books;
  books.group("Sales Accounts", 500000)
      .group("Cash-in-Hand", 1000)
      .group("Bank Accounts", 2000)
      .group("Sundry Debtors", 300)
      .group("Sundry Creditors", 40000)
      .ledger("Advance from Ravi", "Sundry Debtors", 300)
      .ledger("Supplier X", "Sundry Creditors", 40000)
      .ledger("Petty Cash", "Cash-in-Hand", 1000)
      .ledger("HDFC Bank", "Bank Accounts", 2000)
      .ledger("Discount Received", "Indirect Expenses", 100, std::nullopt);
  // Cash-in-Hand and Bank Accounts hold credit balances here, so each gets its own credit finding,
  // the bank one as a possible overdraft. Discount Received has no previous-year figure, so it
  // counts as the one new expense.
  const auto out = get_insights(books.company_id);
  EXPECT_EQ(titles_of(out), (Titles{
      "Strong profit margin at 100.0%",
      "1 new expense this year",
      "Supplier X \u2014 100% of total payables",
      "Cash ledger 'Petty Cash' is in credit balance",
      "Bank 'HDFC Bank' in credit balance \u2014 possible overdraft",
      // Read as the balance sheet reads it: no "Current Assets" group, so its
      // parts (3,300) against the creditors (40,000), never a negative ratio.
      "Current ratio below 1 (0.08)",
      "HDFC Bank running in overdraft",
  }));
  EXPECT_FALSE(has_broken_number(out));
  // The same books are checked over a zero-day range, where period_days is 0.
  EXPECT_FALSE(has_broken_number(get_insights_for_period(books.company_id, "2025-04-01", "2025-04-01")));
}

// A group's name alone, stored with a zero balance, decides the bank-credit rule. The first four
// names turn it off and Secured Loans does not, while the overdraft listing appears each time.
TEST_F(DashboardInsights, OverdraftLikeGroupNamesSwitchTheBankCreditRuleOff) {
  struct Case { const char* group; bool bank_rule; };
  for (const Case c : {Case{"Bank OD A/c", false}, Case{"Goods", false}, Case{"Bank Overdraft", false},
                       Case{"Cash Credit Facility", false}, Case{"Secured Loans", true}}) {
    SCOPED_TRACE(c.group);
    Books books;
    books.group(c.group, 0).ledger("HDFC Bank", "Bank Accounts", 5000);
    Titles expected;
    if (c.bank_rule) expected.push_back("Bank 'HDFC Bank' in credit balance \u2014 possible overdraft");
    expected.push_back("HDFC Bank running in overdraft");
    EXPECT_EQ(titles_of(get_insights(books.company_id)), expected);
  }
}

// Twenty debtors of 1,000 sit beside five large ones. The credit-side Customer Advance of 95,000
// is ranked by size and outranks Big Three at 90,000. The two 1,00,000 ties keep the order they
// were stored in, and only three are listed.
TEST_F(DashboardInsights, DebtorOutliersCountBothSidesCapAtThreeAndKeepStoreOrderOnTies) {
  Books books;
  for (int i = 0; i < 20; ++i) books.ledger("Small " + std::to_string(i), "Sundry Debtors", -1000);
  books.ledger("Big One", "Sundry Debtors", -100000)
      .ledger("Big Two", "Sundry Debtors", -100000)
      .ledger("Customer Advance", "Sundry Debtors", 95000)
      .ledger("Big Three", "Sundry Debtors", -90000)
      .ledger("Big Four", "Sundry Debtors", -80000);
  const auto out = get_insights(books.company_id);
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(titles_of(Findings(out.begin(), out.begin() + 3)),
            (Titles{"Big One \u2014 outstanding \u20b9 1.0 L", "Big Two \u2014 outstanding \u20b9 1.0 L",
                    "Customer Advance \u2014 outstanding \u20b9 95 K"}));
  // (20 * 1,000 + 4,65,000) / 25 = 19,400
  EXPECT_EQ(out[0]["detail"],
            "This debtor's balance is unusually high (average is \u20b9 19 K). Follow up on collection.");
}

// Thirty debtors of 100 sit beside one large one: 50,000 is not listed, but 50,001 is. rfind from
// position 0 tests that the first title starts with the outlier wording.
TEST_F(DashboardInsights, DebtorOutlierMustExceedFiftyThousand) {
  for (const double big : {50000.0, 50001.0}) {
    Books books;
    for (int i = 0; i < 30; ++i) books.ledger("Small " + std::to_string(i), "Sundry Debtors", -100);
    books.ledger("Big", "Sundry Debtors", -big);
    const auto t = titles_of(get_insights(books.company_id));
    const bool listed = !t.empty() && t[0].rfind("Big \u2014 outstanding", 0) == 0;
    EXPECT_EQ(listed, big > 50000) << big;
  }
}

// Cash held is 1,000 + 700 in the petty cash group + 3,000 = 4,700, shown as ₹ 5 K, against 4,000
// payable. The 9,000 credit on Bank OD A/c stays out of it.
TEST_F(DashboardInsights, CashHeldCountsSubGroupsAndLeavesOverdraftGroupsOut) {
  Books books;
  books.group("Cash-in-Hand", -1000)
      .group("Petty Cash Box", -700)
      .group("Bank Accounts", -3000)
      .group("Bank OD A/c", 9000)
      .ledger("Supplier", "Sundry Creditors", 4000);
  const auto out = get_insights(books.company_id);
  // No current liabilities group or its parts stored: no current ratio.
  ASSERT_EQ(titles_of(out), (Titles{"Supplier \u2014 100% of total payables", "Strong cash cushion"}));
  EXPECT_EQ(out[1]["detail"],
            "Cash and bank of \u20b9 5 K exceeds total payables of \u20b9 4 K. Comfortable liquidity.");
}

// The 1,500 in all is titled ₹ 2 K, and ledgers stored as D, A, E, B, C are named largest first.
TEST_F(DashboardInsights, ManyCashLedgersInCreditAreSummedInOneFinding) {
  Books books;
  const double amounts[] = {500, 400, 300, 200, 100};  // 1,500 in all: "₹ 2 K"
  const char* names[] = {"Cash A", "Cash B", "Cash C", "Cash D", "Cash E"};
  // Stored out of order: the finding lists them largest first.
  for (int i : {3, 0, 4, 1, 2}) books.ledger(names[i], "Cash-in-Hand", amounts[i]);
  const auto out = get_insights(books.company_id);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["title"], "5 cash ledgers in credit balance (\u20b9 2 K total)");
  EXPECT_EQ(out[0]["detail"],
            "Cash A, Cash B, Cash C +2 more. Review these ledgers \u2014 cash cannot be physically negative.");
}

// Rent is 60,000 of 1,00,000 and Software 40,000, so both are dominant. Software had nothing last
// year, so it is the new head. Travel had 10,000 last year and none now, so it is unbooked. Staff
// Welfare, not under an expense group, counts as neither.
TEST_F(DashboardInsights, ExpenseHeadsNewUnbookedAndDominant) {
  Books books;
  books.group("Indirect Expenses", -100000, -50000)
      .group("Bank Accounts", -30000)  // three months of cover
      .ledger("Rent", "Indirect Expenses", -60000, -40000)
      .ledger("Software", "Indirect Expenses", -40000, 0)
      .ledger("Travel", "Indirect Expenses", 0, -10000)
      .ledger("Staff Welfare", "Some Sub-Group", -5000, 0);  // not filed directly under an expense group
  EXPECT_EQ(titles_of(get_insights(books.company_id)),
            (Titles{"1 new expense this year", "1 expense from last year not booked yet",
                    "Rent is 60% of total costs", "Software is 40% of total costs"}));
}

// --- period mode ---

TEST_F(DashboardInsights, PeriodFindingsFromVoucherLines) {
  Books books;
  // Only lines in the April range count, with both end days included. Sales are 45,000 + 50,000 =
  // 95,000, and lines a day outside either end and the line for an unknown ledger are left out.
  // Last year's April holds 1,00,000 of sales and 18,000 of costs.
  books.ledger("Sales", "Sales Accounts", 0)
      .ledger("Rent", "Indirect Expenses", 0)
      .ledger("Wages", "Direct Expenses", 0)
      .ledger("Tea", "Indirect Expenses", 0)
      .ledger("Old Head", "Indirect Expenses", 0)
      .ledger("Interest Received", "Indirect Incomes", 0)
      .ledger("Ravi", "Sundry Debtors", -150000)
      .group("Cash-in-Hand", -2000)
      .group("Bank Accounts", 5000)
      .line("2025-04-01", "Sales", 45000)
      .line("2025-04-30", "Sales", 50000)
      .line("2025-04-10", "Rent", -20000)
      .line("2025-04-11", "Wages", -10000)
      .line("2025-04-12", "Tea", -500)
      .line("2025-04-12", "Interest Received", 7000)
      .line("2025-04-13", "Not A Ledger", -99999)
      .line("2025-03-31", "Sales", 1e6)
      .line("2025-05-01", "Sales", 1e6)
      .line("2024-04-05", "Sales", 100000)
      .line("2024-04-06", "Rent", -15000)
      .line("2024-04-07", "Old Head", -3000);
  // Costs of 30,500 against 18,000 are up 69%. Tea and Wages are new and Old Head is unbooked.
  // Debtors of 1,50,000 over sales of 95,000 in 29 days come to about 46 days. Cash of 2,000 and
  // bank of 5,000 make 7,000, against 30,500 / 29 * 30 a month, so 0.2 months.
  const auto out = get_insights_for_period(books.company_id, "2025-04-01", "2025-04-30");
  // Net profit as the dashboard shows it: 95,000 - 30,500 + 7,000 of
  // interest received = 71,500; last year 1,00,000 - 18,000.
  ASSERT_EQ(titles_of(out), (Titles{"Revenue stable (-5%)", "Profit margin: 75.3%",
                                    "Expenses growing faster than revenue", "Top expenses this period",
                                    "2 new expense head(s)", "1 expense(s) not booked yet",
                                    "Receivables at 46 days equivalent", "Low cash reserve: 0.2 months"}));
  EXPECT_EQ(out[0]["detail"], "Apr 2025: \u20b9 95 K vs \u20b9 1.0 L same period last year.");
  EXPECT_EQ(out[1]["detail"], "Net profit \u20b9 72 K on revenue of \u20b9 95 K. Previous period: 82.0%.");
  EXPECT_EQ(out[2]["detail"], "Expenses up 69% vs revenue up -5%. Watch margins.");
  EXPECT_EQ(out[3]["detail"], "Rent (\u20b9 20 K), Wages (\u20b9 10 K), Tea (\u20b9 500)");
  EXPECT_EQ(out[4]["detail"], "Not seen in previous period: Tea, Wages");
  EXPECT_EQ(out[5]["detail"], "Had activity last year but not this period: Old Head");
  EXPECT_EQ(out[7]["detail"], "Cash & bank \u20b9 7 K covers ~0.2 months at current expense rate.");
}

// On a leap day, last year's match is 28 February. 200 against 100 is up 100%, and the 1,000 on 1
// March is not counted.
TEST_F(DashboardInsights, LeapDayComparesWithTwentyEighthOfFebruary) {
  Books books;
  books.ledger("Sales", "Sales Accounts", 0)
      .line("2024-02-29", "Sales", 200)
      .line("2023-02-28", "Sales", 100)
      .line("2023-03-01", "Sales", 1000);
  const auto out = get_insights_for_period(books.company_id, "2024-02-29", "2024-02-29");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out[0]["title"], "Revenue up 100%");
  EXPECT_EQ(out[0]["detail"], "Feb 2024: \u20b9 200 vs \u20b9 100 same period last year.");
}

// Dates must be zero-padded year-month-day and must exist. An unpadded, slash-style, empty or 30
// February date throws invalid_argument.
TEST_F(DashboardInsights, MalformedPeriodDatesFail) {
  Books books;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"2025-4-1", "2025-04-30"}, {"2025-04-01", "30/04/2025"}, {"", "2025-04-30"}, {"2025-02-30", "2025-03-01"}}) {
    EXPECT_THROW(get_insights_for_period(books.company_id, from, to), std::invalid_argument) << from << " " << to;
  }
}

// The sample company's fixed groups and ledgers, worked by hand, with the
// profit and loss statement's figures: revenue 1,88,20,000 against 82 % of
// that last year (growth 1/0.82 - 1 = 21.95 %); cost of goods 11,89,000 +
// 1,28,00,000 + 8,50,000 - 14,50,000 = 1,33,89,000, gross profit 54,31,000,
// net profit 54,31,000 + 1,75,000 - 32,00,000 = 24,06,000 (12.78 %). Last
// year's column (its closing stock is this year's opening 11,89,000):
// 1,54,32,400 - (1,04,96,000 + 6,97,000 - 11,89,000) + 1,43,500 - 26,24,000
// = 29,47,900 (19.10 %), so the margin fell 6.3 points. Costs 1,68,50,000 a
// year against cash and bank 7,05,000 (0.5 months); raw material 85,00,000
// is 50 % of costs. Current assets from their parts 44,95,000 against
// creditors and duties 20,15,000 (2.23, as on the balance sheet). The sample
// has no lines of last year, so its growth stays on the stored column.
TEST_F(DashboardInsights, DemoCompanyFindings) {
  // The clock is frozen before the sample is seeded, so the findings do not depend on the day the
  // test runs.
  clock::freeze(to_time_point(*Date::parse("2025-09-15")));
  const int64_t id = demo::seed_demo_data();
  const auto out = get_insights(id);
  EXPECT_EQ(titles_of(out), (Titles{"Sales up 22.0% year-on-year", "Profit margin at 12.8%",
                                    "Very low cash reserves \u2014 covers 0.5 months", "Net margin fell 6.3 pp",
                                    "Raw Material Purchase is 50% of total costs"}));
  ASSERT_EQ(out.size(), 5u);
  // 1,54,32,400 reads as ₹ 1.5 Cr and 1,88,20,000 as ₹ 1.9 Cr, and growth of 21.95% shows as
  // 22.0%.
  EXPECT_EQ(out[0]["detail"], "Revenue grew from \u20b9 1.5 Cr to \u20b9 1.9 Cr. Strong growth trajectory.");
  EXPECT_EQ(out[1]["detail"], "Net profit of \u20b9 24.1 L on \u20b9 1.9 Cr in sales.");
  // Monthly expenses are 1,68,50,000 / 12 = 14,04,167, shown as ₹ 14.0 L, against 7,05,000 shown
  // as ₹ 7.0 L.
  EXPECT_EQ(out[2]["detail"],
            "Cash & bank total is \u20b9 7.0 L against monthly expenses of \u20b9 14.0 L. Liquidity risk.");
  EXPECT_EQ(out[3]["detail"], "Net margin dropped from 19.1% to 12.8%. Costs or pricing need review.");
  // For the sample quarter, the test checks only that findings exist and carry no broken numbers.
  const auto period = get_insights_for_period(id, "2025-04-01", "2025-06-30");
  EXPECT_FALSE(period.empty());
  EXPECT_FALSE(has_broken_number(period));
}

}  // namespace
}  // namespace tarvelo::insights
