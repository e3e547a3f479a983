// Dashboard figures on small hand-made books whose answers are worked out by hand.
#include <gtest/gtest.h>

#include "reports/dashboard.hpp"
#include "report_fixtures.hpp"

namespace tarvelo {
namespace {

using reports::json;

// add_group takes a group's closing balance, then its previous-year balance, stored credit
// positive and debit negative.
class Dashboard : public testing::ReportTest {
 protected:
  // A trading company. Stored signs: credit positive, debit negative.
  void trading_books() {
    add_group("Sales Accounts", 1000000, 800000);
    add_group("Direct Incomes", 50000, 0);
    add_group("Purchase Accounts", -600000, -500000);
    add_group("Direct Expenses", -40000, -30000);
    add_group("Indirect Expenses", -150000, -120000);
    add_group("Indirect Incomes", 10000, 5000);
    add_group("Stock-in-Hand", -500000, -300000);
    add_group("Cash-in-Hand", -25000, -20000);
    add_group("Bank Accounts", 12000, -9000);  // overdrawn at year end
  }
};

TEST_F(Dashboard, SnapshotCostOfGoodsAndProfits) {
  trading_books();
  json d = reports::get_dashboard_data(company_id_);
  // Sales is Sales Accounts plus Direct Incomes: 1000000 + 50000.
  EXPECT_DOUBLE_EQ(d["sales"], 1050000);
  EXPECT_DOUBLE_EQ(d["sales_prev"], 800000);
  // Opening stock is Stock-in-Hand's previous-year balance. Both stock figures are shown positive.
  EXPECT_DOUBLE_EQ(d["opening_stock"], 300000);
  EXPECT_DOUBLE_EQ(d["closing_stock"], 500000);
  // 3,00,000 + 6,00,000 + 40,000 - 5,00,000
  EXPECT_DOUBLE_EQ(d["cogs"], 440000);
  // Gross profit is sales less cost of goods: 1050000 - 440000. Profit adds indirect income and
  // subtracts indirect expenses, and expenses are cost of goods plus indirect expenses.
  EXPECT_DOUBLE_EQ(d["gross_profit"], 610000);
  EXPECT_DOUBLE_EQ(d["profit"], 610000 + 10000 - 150000);
  EXPECT_DOUBLE_EQ(d["expenses"], 440000 + 150000);
  // Last year: opening stock 0, closing stock = this year's opening (3,00,000).
  EXPECT_DOUBLE_EQ(d["gross_profit_prev"], 800000 - (500000 + 30000 - 300000));
  EXPECT_DOUBLE_EQ(d["profit_prev"], 570000 + 5000 - 120000);
  EXPECT_DOUBLE_EQ(d["expenses_prev"], 230000 + 120000);
  // Cash and bank are shown debit positive. Stored -25000 reads 25000, the overdrawn bank's 12000
  // credit reads -12000, and cash_bank = 25000 - 12000. A balance on the credit side sets the
  // matching _is_abnormal flag.
  EXPECT_DOUBLE_EQ(d["cash"], 25000);
  EXPECT_DOUBLE_EQ(d["bank"], -12000);
  EXPECT_DOUBLE_EQ(d["cash_bank"], 13000);
  EXPECT_EQ(d["cash_is_abnormal"], false);
  EXPECT_EQ(d["bank_is_abnormal"], true);
  // The groups map keeps the stored signs, so the bank's closing balance stays a positive 12000.
  EXPECT_EQ(d["groups"]["Bank Accounts"]["closing_balance"], 12000.0);
  EXPECT_TRUE(d["last_sync"].is_null());
  EXPECT_EQ(d["inventory_item_count"], 0);
  EXPECT_TRUE(d["inventory_synced_at"].is_null());
}

// The books are empty. Comparing against an ordered list fixes the order of the keys as well as
// their set.
TEST_F(Dashboard, RecordHasExactlyItsKeys) {
  json d = reports::get_dashboard_data(company_id_);
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "sales", "sales_prev", "expenses", "expenses_prev", "profit", "profit_prev", "gross_profit",
                      "gross_profit_prev", "cogs", "opening_stock", "closing_stock", "indirect_income",
                      "indirect_expenses", "inventory_item_count", "inventory_value", "inventory_synced_at", "cash",
                      "bank", "overdraft", "overdraft_ledgers", "cash_bank", "cash_is_abnormal", "bank_is_abnormal", "debtors", "creditors",
                      "cash_ledgers", "bank_ledgers", "total_receivable", "total_payable", "expense_groups", "groups",
                      "last_sync", "debtor_aging", "top_expenses", "prev_label", "top_expenses_prev_label"}));
}

// With no stock groups, cost of goods is purchases plus direct expenses: 120000 + 5000. With every
// previous-year balance zero, the previous-year figures come out as 0. The 700 credit cash balance
// reads -700 and is flagged.
TEST_F(Dashboard, NoStockAndNoPreviousYear) {
  add_group("Sales Accounts", 200000, 0);
  add_group("Purchase Accounts", -120000, 0);
  add_group("Direct Expenses", -5000, 0);
  add_group("Cash-in-Hand", 700, 0);  // a credit cash balance
  json d = reports::get_dashboard_data(company_id_);
  EXPECT_DOUBLE_EQ(d["cogs"], 125000);
  EXPECT_DOUBLE_EQ(d["profit_prev"], 0);
  EXPECT_DOUBLE_EQ(d["gross_profit_prev"], 0);
  EXPECT_DOUBLE_EQ(d["expenses_prev"], 0);
  EXPECT_DOUBLE_EQ(d["cash"], -700);
  EXPECT_EQ(d["cash_is_abnormal"], true);
}

// The debtors list keeps the ten largest, biggest first, yet total_receivable sums all eleven
// debit balances and leaves out the 3000 credit one. Only the supplier with a credit balance is
// payable. The aging count is 11 + 1, since every balance, of either sign, is under 50K.
TEST_F(Dashboard, DebtorsCreditorsAndTheirTotals) {
  for (int i = 1; i <= 11; ++i) add_ledger("Debtor " + std::to_string(i), "Sundry Debtors", -1000.0 * i);
  add_ledger("Advance Customer", "Sundry Debtors", 3000);  // credit balance: not receivable
  add_ledger("Supplier A", "Sundry Creditors", 9000);
  add_ledger("Supplier B", "Sundry Creditors", -400);  // debit balance: not payable
  json d = reports::get_dashboard_data(company_id_);
  ASSERT_EQ(d["debtors"].size(), 10u);
  EXPECT_EQ(d["debtors"][0]["name"], "Debtor 11");
  EXPECT_DOUBLE_EQ(d["debtors"][0]["display_balance"], 11000);
  EXPECT_DOUBLE_EQ(d["total_receivable"], 66000);  // all eleven: 1000 * (1 + ... + 11)
  ASSERT_EQ(d["creditors"].size(), 1u);
  EXPECT_DOUBLE_EQ(d["total_payable"], 9000);
  // The credit-balance debtor is counted by size.
  EXPECT_EQ(d["debtor_aging"]["counts"]["0-50K"], 12);
}

// Buckets go by size whatever the sign: the positive 500000 lands in 5L-10L. Each lower bound is
// inclusive, so 50000 is in 50K-1L while 49999.99 stays in 0-50K. The zero balance joins no
// bucket, so the counts add to 8 of 9. 50K-1L holds 50000 + 99999 and 10L+ holds 1000000 +
// 25000000.
TEST_F(Dashboard, DebtorSizeBucketBoundaries) {
  struct Case {
    double balance;
    const char* bucket;
  } cases[] = {{-49999.99, "0-50K"}, {-50000, "50K-1L"},  {-99999, "50K-1L"},  {-100000, "1L-5L"},
               {500000, "5L-10L"},   {-999999, "5L-10L"}, {-1000000, "10L+"}, {-25000000, "10L+"}};
  int n = 0;
  for (const auto& c : cases) add_ledger("Party " + std::to_string(n++), "Sundry Debtors", c.balance);
  add_ledger("Settled", "Sundry Debtors", 0);
  json buckets = reports::get_debtor_aging_buckets(company_id_);
  std::vector<std::string> keys;
  for (const auto& [k, v] : buckets["amounts"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"0-50K", "50K-1L", "1L-5L", "5L-10L", "10L+"}));
  EXPECT_EQ(buckets["counts"]["0-50K"], 1);
  EXPECT_EQ(buckets["counts"]["50K-1L"], 2);
  EXPECT_EQ(buckets["counts"]["1L-5L"], 1);
  EXPECT_EQ(buckets["counts"]["5L-10L"], 2);
  EXPECT_EQ(buckets["counts"]["10L+"], 2);
  EXPECT_DOUBLE_EQ(buckets["amounts"]["50K-1L"], 149999);
  EXPECT_DOUBLE_EQ(buckets["amounts"]["10L+"], 26000000);
}

TEST_F(Dashboard, ExpenseGroupsAndTopExpenses) {
  add_ledger("Rent", "Indirect Expenses", -120000, -100000);
  add_ledger("Salary", "Indirect Expenses", -300000, -250000);
  add_ledger("Freight", "Direct Expenses", -20000, 0);
  add_ledger("Office Tea", "Office Sub-group", -5000);  // not directly under an expense group
  add_ledger("Zero", "Indirect Expenses", 0, -100);
  json d = reports::get_dashboard_data(company_id_);
  ASSERT_EQ(d["expense_groups"].size(), 2u);
  // Only ledgers whose group is Direct or Indirect Expenses are grouped, so the sub-group ledger
  // is left out. Totals are positive and the largest group comes first: 120000 + 300000 + 0 =
  // 420000.
  EXPECT_EQ(d["expense_groups"][0], (json{{"primary_group", "Indirect Expenses"}, {"total", 420000.0}}));
  EXPECT_EQ(d["expense_groups"][1]["primary_group"], "Direct Expenses");
  ASSERT_EQ(d["top_expenses"].size(), 3u);
  EXPECT_EQ(d["top_expenses"][0], (json{{"name", "Salary"}, {"curr", 300000.0}, {"prev", 250000.0}}));
  // The second argument caps how many ledgers get_top_expense_ledgers returns.
  EXPECT_EQ(reports::get_top_expense_ledgers(company_id_, 1).size(), 1u);
}

// The snapshot books plus named ledgers and dated lines. Each pair of lines on one day balances,
// such as a sale credited to Sales and debited to the buyer. The comparison year has lines only
// for Sales, Purchases and Rent.
class DashboardPeriod : public Dashboard {
 protected:
  void SetUp() override {
    Dashboard::SetUp();
    trading_books();
    add_ledger("Sales", "Sales Accounts", 1000000);
    add_ledger("Purchases", "Purchase Accounts", -600000);
    add_ledger("Freight", "Direct Expenses", -40000);
    add_ledger("Rent", "Indirect Expenses", -150000);
    add_ledger("Interest", "Indirect Incomes", 10000);
    add_ledger("Ramesh", "Sundry Debtors", -90000);
    add_ledger("Suresh", "Sundry Debtors", -10000);
    add_ledger("Kiran Steel", "Sundry Creditors", 50000);
    add_ledger("Cash", "Cash-in-Hand", -25000);
    add_ledger("HDFC", "Bank Accounts", -60000);
    add_ledger("HDFC OD", "Bank OD A/c", 40000);
    // 2025-26
    add_line("2025-04-10", "Sales", 300000);
    add_line("2025-04-10", "Ramesh", -300000);
    add_line("2025-05-10", "Ramesh", 250000);
    add_line("2025-05-10", "HDFC", -250000);
    add_line("2025-06-01", "Purchases", -200000);
    add_line("2025-06-01", "Kiran Steel", 200000);
    add_line("2025-07-15", "Freight", -10000);
    add_line("2025-07-15", "Cash", 10000);
    add_line("2025-08-01", "Rent", -30000);
    add_line("2025-08-01", "HDFC OD", 30000);
    add_line("2025-08-20", "Interest", 2000);
    add_line("2025-08-20", "HDFC", -2000);
    add_line("2026-02-01", "Sales", 100000);
    add_line("2026-02-01", "Suresh", -100000);
    // 2024-25, the comparison year
    add_line("2024-05-10", "Sales", 150000);
    add_line("2024-06-01", "Purchases", -80000);
    add_line("2024-08-01", "Rent", -20000);
  }
};

// Half a year does not match the synced stock, so it stays out. Cost of goods = 200000 + 10000,
// gross = 300000 - 210000, and expenses = 210000 + 30000. The later sale to Suresh falls outside
// the range.
TEST_F(DashboardPeriod, HalfYearLeavesStockOut) {
  json d = reports::get_dashboard_data_for_period(company_id_, "2025-04-01", "2025-09-30");
  EXPECT_EQ(d["stock_period_aligned"], false);
  EXPECT_EQ(d["date_filtered"], true);
  EXPECT_DOUBLE_EQ(d["sales"], 300000);
  EXPECT_DOUBLE_EQ(d["cogs"], 210000);  // no stock: purchases + freight
  EXPECT_DOUBLE_EQ(d["gross_profit"], 90000);
  EXPECT_DOUBLE_EQ(d["profit"], 90000 + 2000 - 30000);
  EXPECT_DOUBLE_EQ(d["expenses"], 240000);
  EXPECT_DOUBLE_EQ(d["sales_prev"], 150000);
  EXPECT_DOUBLE_EQ(d["profit_prev"], 150000 - 80000 - 20000);
  // Snapshot keys stay.
  EXPECT_DOUBLE_EQ(d["closing_stock"], 500000);
  EXPECT_EQ(d["bank_is_abnormal"], true);

  // Owed on the period's last day: Ramesh 50,000; Suresh's sale comes later.
  ASSERT_EQ(d["debtors"].size(), 1u);
  // Ramesh: -300000 from the sale and +250000 from his payment leaves -50000, shown as 50000 owed.
  EXPECT_EQ(d["debtors"][0], (json{{"name", "Ramesh"}, {"display_balance", 50000.0}, {"closing_balance", -50000.0}}));
  EXPECT_DOUBLE_EQ(d["total_receivable"], 50000);
  EXPECT_EQ(d["creditors"][0]["closing_balance"], 200000.0);
  EXPECT_DOUBLE_EQ(d["debtor_aging"]["amounts"]["50K-1L"], 50000);
  EXPECT_TRUE(d["debtor_aging"]["counts"].empty());

  // Net flows, money in positive; drawing 30,000 on the overdraft counts
  // against cash and bank (it was once left out of the total).
  EXPECT_DOUBLE_EQ(d["bank"], 252000);
  EXPECT_DOUBLE_EQ(d["cash"], -10000);
  EXPECT_DOUBLE_EQ(d["overdraft"], 30000);
  EXPECT_DOUBLE_EQ(d["cash_bank"], 212000);
  EXPECT_EQ(d["bank_ledgers"].size(), 1u);
  EXPECT_EQ(d["overdraft_ledgers"], (json::array({json{{"name", "HDFC OD"}, {"closing_balance", -30000.0}}})));

  ASSERT_EQ(d["expense_groups"].size(), 3u);
  // In a period, Purchase Accounts joins the expense groups and leads at 200000, ahead of rent and
  // freight.
  EXPECT_EQ(d["expense_groups"][0]["primary_group"], "Purchase Accounts");
  EXPECT_EQ(d["groups"].size(), 3u);
  EXPECT_DOUBLE_EQ(d["groups"]["Indirect Expenses"]["closing_balance"], -30000);
  // The previous-year balance comes from the comparison year's lines, here the 20000 rent.
  EXPECT_DOUBLE_EQ(d["groups"]["Indirect Expenses"]["prev_year_balance"], -20000);
  EXPECT_EQ(d["top_expenses"][0], (json{{"name", "Purchases"}, {"curr", 200000.0}, {"prev", 80000.0}}));
}

// A whole year matches the synced stock, so it counts: 300000 + 200000 + 10000 - 500000 = 10000.
// Sales now include the later sale: 300000 + 100000.
TEST_F(DashboardPeriod, WholeYearUsesTheSyncedStock) {
  json d = reports::get_dashboard_data_for_period(company_id_, "2025-04-01", "2026-03-31");
  EXPECT_EQ(d["stock_period_aligned"], true);
  // 3,00,000 + 2,00,000 + 10,000 - 5,00,000
  EXPECT_DOUBLE_EQ(d["cogs"], 10000);
  EXPECT_DOUBLE_EQ(d["sales"], 400000);
  // Comparison: 80,000 + 0 - 3,00,000 (the opening stock stands for last year's closing).
  EXPECT_DOUBLE_EQ(d["gross_profit_prev"], 150000 - (80000 - 300000));
  // Suresh's sale now falls inside the range, so receivables add his 100000 to Ramesh's 50000.
  EXPECT_DOUBLE_EQ(d["total_receivable"], 150000);  // Ramesh 50,000 + Suresh 1,00,000
}

TEST_F(DashboardPeriod, MonthlyTrendsAndExpenseBreakdown) {
  // This line's ledger is in no group, so its month shows zeros, yet the month still appears
  // because the trend spans every month of the range.
  add_line("2025-09-05", "Unknown Ledger", 1);  // a month with only other lines
  json all = reports::get_monthly_trends(company_id_);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0]["ym"], "2024-05");  // both stored years
  json t = reports::get_monthly_trends(company_id_, "2025-04-01", "2025-09-30");
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0], (json{{"month", "Apr 2025"}, {"ym", "2025-04"}, {"revenue", 300000.0}, {"expenses", 0.0},
                        {"profit", 300000.0}}));
  EXPECT_EQ(t[5], (json{{"month", "Sep 2025"}, {"ym", "2025-09"}, {"revenue", 0.0}, {"expenses", 0.0},
                        {"profit", 0.0}}));
  // The third month holds the 200000 purchase as an expense with no revenue, so its profit is
  // -200000.
  EXPECT_DOUBLE_EQ(t[2]["expenses"], 200000);
  EXPECT_DOUBLE_EQ(t[2]["profit"], -200000);
  // Only one date given: every stored line is used.
  EXPECT_EQ(reports::get_monthly_trends(company_id_, "2025-04-01", std::nullopt).size(), all.size());

  // Heads are the expense ledgers, largest total first: 200000, 30000, 10000. Unlike the trends,
  // labels list only months that have expense lines, and each head has one value per label, zero
  // where it had none.
  json b = reports::get_monthly_expense_breakdown(company_id_, "2025-04-01", "2025-09-30");
  EXPECT_EQ(b["heads"], (json{"Purchases", "Rent", "Freight"}));
  EXPECT_EQ(b["labels"], (json{"Jun 2025", "Jul 2025", "Aug 2025"}));
  EXPECT_EQ(b["data"]["Rent"], (json{0.0, 0.0, 30000.0}));
}

// The only ledger with a line is a debtor, so there is nothing to trend and the breakdown comes
// back with empty labels, heads and data.
TEST_F(Dashboard, EmptyTrendsWithoutSalesOrExpenseLedgers) {
  add_ledger("Ramesh", "Sundry Debtors", -100);
  add_line("2025-04-01", "Ramesh", -100);
  EXPECT_TRUE(reports::get_monthly_trends(company_id_).empty());
  EXPECT_EQ(reports::get_monthly_expense_breakdown(company_id_),
            (json{{"labels", json::array()}, {"heads", json::array()}, {"data", json::object()}}));
}

}  // namespace
}  // namespace tarvelo
