// Profit and loss statement and balance sheet on hand-made books.
#include <gtest/gtest.h>

#include "reports/balance_sheet.hpp"
#include "reports/profit_and_loss.hpp"
#include "report_fixtures.hpp"

namespace tarvelo {
namespace {

using reports::json;

// The group entry of `group` in the record's income or expense list.
json entry(const json& record, const std::string& group) {
  for (const char* list : {"income", "expenses"}) {
    for (const json& e : record[list]) {
      if (e["group"] == group) return e;
    }
  }
  return nullptr;
}

class ProfitAndLoss : public testing::ReportTest {};

TEST_F(ProfitAndLoss, SnapshotTradingAccountWithStockMovement) {
  add_group("Sales Accounts", 1000000, 900000);
  add_group("Purchase Accounts", -600000, -550000);
  add_group("Direct Expenses", -40000, -35000);
  add_group("Indirect Expenses", -150000, -100000);  // includes a sub-group's 30,000
  add_group("Stock-in-Hand", -500000, -300000);
  add_ledger("Rent", "Indirect Expenses", -120000, -100000, 0, "Indirect Expenses");
  add_ledger("Electricity", "Office Costs", -30000);  // a sub-group below Indirect Expenses
  add_ledger("Old Ledger", "Indirect Expenses", 0, 0);
  add_line("2026-03-31", "Rent", -10000);

  json pl = reports::get_pl_data(company_id_);
  ASSERT_EQ(pl["income"].size(), 3u);
  EXPECT_EQ(pl["income"][0]["group"], "Sales Accounts");
  EXPECT_EQ(pl["income"][1]["group"], "Indirect Incomes");
  EXPECT_EQ(pl["income"][2]["group"], "Direct Incomes");
  EXPECT_EQ(pl["expenses"][2]["group"], "Indirect Expenses");
  json indirect = entry(pl, "Indirect Expenses");
  EXPECT_DOUBLE_EQ(indirect["closing"], 150000);  // the group figure, sub-group included
  ASSERT_EQ(indirect["ledgers"].size(), 1u);      // only ledgers filed directly under it
  EXPECT_EQ(indirect["ledgers"][0], (json{{"name", "Rent"},
                                          {"parent", "Indirect Expenses"},
                                          {"closing_balance", -120000.0},
                                          {"prev_year_balance", -100000.0}}));
  EXPECT_DOUBLE_EQ(entry(pl, "Direct Incomes")["closing"], 0);

  const json& t = pl["trading"];
  EXPECT_DOUBLE_EQ(t["opening_stock_curr"], 300000);
  EXPECT_DOUBLE_EQ(t["closing_stock_curr"], 500000);
  EXPECT_DOUBLE_EQ(t["cogs_curr"], 600000 + 40000 - 200000);
  EXPECT_DOUBLE_EQ(t["opening_stock_prev"], 0);
  EXPECT_DOUBLE_EQ(t["closing_stock_prev"], 300000);
  EXPECT_DOUBLE_EQ(t["cogs_prev"], 550000 + 35000 - 300000);
  EXPECT_DOUBLE_EQ(t["gp_curr"], 1000000 - 440000);
  EXPECT_DOUBLE_EQ(pl["pnl"]["np_curr"], 560000 - 150000);
  EXPECT_DOUBLE_EQ(pl["pnl"]["np_prev"], 900000 - 285000 - 100000);
  EXPECT_EQ(pl["fy_labels"]["curr"], "FY 2025-26");
  EXPECT_FALSE(pl.contains("stock_source"));
}

TEST_F(ProfitAndLoss, PeriodCountsSubGroupLedgersUnderTheGroupAbove) {
  // Two levels of user groups below Indirect Expenses, as the year-end figure counts them.
  auto db = store::get_db();
  store::execute(db,
                 "INSERT INTO groups_tally (company_id, name, parent, closing_balance) VALUES "
                 "(?, 'Indirect Expenses', '', -9000), (?, 'Office Costs', 'Indirect Expenses', -4000), "
                 "(?, 'Courier', 'Office Costs', -1500)",
                 company_id_, company_id_, company_id_);
  add_ledger("Rent", "Indirect Expenses", -5000);
  add_ledger("Electricity", "Office Costs", -2500);
  add_ledger("Blue Dart", "Courier", -1500);
  add_ledger("Cash", "Cash-in-Hand", 9000);
  add_line("2025-06-01", "Rent", -5000);
  add_line("2025-06-02", "Electricity", -2500);
  add_line("2025-06-03", "Blue Dart", -1500);
  add_line("2025-06-03", "Cash", 9000);

  json pl = reports::get_pl_data_for_period(company_id_, "2025-06-01", "2025-06-30");
  json indirect = entry(pl, "Indirect Expenses");
  EXPECT_DOUBLE_EQ(indirect["closing"], 9000);  // as the year-end group figure
  EXPECT_EQ(indirect["ledgers"].size(), 3u);
  EXPECT_DOUBLE_EQ(pl["pnl"]["np_curr"], -9000);
  EXPECT_DOUBLE_EQ(reports::get_pl_data(company_id_)["pnl"]["np_curr"], -9000);
}

TEST_F(ProfitAndLoss, SnapshotWithoutLinesHasGenericLabels) {
  json pl = reports::get_pl_data(company_id_);
  EXPECT_EQ(pl["fy_labels"]["curr"], "Current Year");
  EXPECT_EQ(pl["expenses"].size(), 3u);
  EXPECT_DOUBLE_EQ(pl["pnl"]["np_curr"], 0);
}

class ProfitAndLossPeriod : public testing::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    add_group("Stock-in-Hand", -500000, -300000);
    add_ledger("Sales", "Sales Accounts", 0);
    add_ledger("Old Sales", "Sales Accounts", 0);
    add_ledger("Purchases", "Purchase Accounts", 0);
    add_ledger("Rent", "Indirect Expenses", 0);
    add_ledger("Discount Given", "Indirect Expenses", 0);
    add_line("2025-05-01", "Sales", 400000);
    add_line("2025-05-02", "Purchases", -250000);
    add_line("2025-05-03", "Rent", -20000);
    add_line("2025-05-04", "Discount Given", 5000);  // nets to a credit
    add_line("2025-12-01", "Sales", 100000);
    // Comparison year
    add_line("2024-05-01", "Sales", -300000);  // a sales ledger stored as a debit last year
    add_line("2024-05-01", "Old Sales", 70000);  // only in the comparison period
    add_line("2024-05-03", "Rent", -15000);
  }
};

TEST_F(ProfitAndLossPeriod, QuarterWithoutStock) {
  json pl = reports::get_pl_data_for_period(company_id_, "2025-04-01", "2025-06-30");
  EXPECT_EQ(pl["stock_source"], "none");
  EXPECT_EQ(pl["stock_period_aligned"], false);
  // The columns are headed by the months, the exact days in their titles.
  EXPECT_EQ(pl["fy_labels"], (json{{"curr", "Apr\u2013Jun 2025"},
                                   {"prev", "Apr\u2013Jun 2024"},
                                   {"curr_range", "1 Apr - 30 Jun 2025"},
                                   {"prev_range", "1 Apr - 30 Jun 2024"}}));
  json sales = entry(pl, "Sales Accounts");
  EXPECT_DOUBLE_EQ(sales["closing"], 400000);
  // Sales' own comparison enters as |sum|; Old Sales, seen only last year, as its signed sum.
  EXPECT_DOUBLE_EQ(sales["prev_year"], 300000 + 70000);
  ASSERT_EQ(sales["ledgers"].size(), 1u);
  EXPECT_EQ(sales["ledgers"][0],
            (json{{"name", "Sales"}, {"closing_balance", 400000.0}, {"prev_year_balance", 300000.0}}));

  json indirect = entry(pl, "Indirect Expenses");
  EXPECT_DOUBLE_EQ(indirect["closing"], 15000);
  ASSERT_EQ(indirect["ledgers"].size(), 2u);
  EXPECT_EQ(indirect["ledgers"][1]["name"], "Discount Given");  // a credit expense sorts last
  EXPECT_DOUBLE_EQ(indirect["ledgers"][1]["closing_balance"], -5000);
  EXPECT_DOUBLE_EQ(indirect["prev_year"], 15000);

  EXPECT_DOUBLE_EQ(pl["trading"]["opening_stock_curr"], 0);
  EXPECT_DOUBLE_EQ(pl["trading"]["closing_stock_curr"], 0);
  EXPECT_DOUBLE_EQ(pl["trading"]["cogs_curr"], 250000);
  EXPECT_DOUBLE_EQ(pl["pnl"]["np_curr"], 400000 - 250000 - 15000);
}

TEST_F(ProfitAndLossPeriod, StockSources) {
  struct Case {
    const char* from;
    const char* to;
    std::optional<double> open, close;
    const char* source;
    double opening, closing;
  } cases[] = {
      {"2025-04-01", "2026-03-31", std::nullopt, std::nullopt, "tally", 300000, 500000},
      {"2025-04-01", "2026-03-31", 0.0, std::nullopt, "manual", 0, 0},  // a typed 0 replaces the valuation
      {"2025-04-01", "2025-06-30", 10000.0, 25000.0, "manual", 10000, 25000},
      {"2025-04-01", "2025-06-30", std::nullopt, 25000.0, "manual", 0, 25000},
      {"2025-04-02", "2026-03-31", std::nullopt, std::nullopt, "none", 0, 0},
  };
  for (const auto& c : cases) {
    json pl = reports::get_pl_data_for_period(company_id_, c.from, c.to, c.open, c.close);
    SCOPED_TRACE(std::string(c.from) + " " + c.to + " " + c.source);
    EXPECT_EQ(pl["stock_source"], c.source);
    const json& t = pl["trading"];
    EXPECT_DOUBLE_EQ(t["opening_stock_curr"], c.opening);
    EXPECT_DOUBLE_EQ(t["closing_stock_curr"], c.closing);
    EXPECT_DOUBLE_EQ(t["closing_stock_prev"], c.opening);
    EXPECT_DOUBLE_EQ(t["cogs_curr"], c.opening + t["purchases_curr"].get<double>() - c.closing);
    EXPECT_DOUBLE_EQ(t["cogs_prev"], t["purchases_prev"].get<double>() + t["direct_exp_prev"].get<double>() - c.opening);
  }
  json year = reports::get_pl_data_for_period(company_id_, "2025-04-01", "2026-03-31");
  EXPECT_EQ(year["fy_labels"]["curr"], "FY 2025-26");
  EXPECT_EQ(year["stock_period_aligned"], true);
  EXPECT_THROW(reports::get_pl_data_for_period(company_id_, "2025-04-01", "June"), std::invalid_argument);
}

class BalanceSheet : public testing::ReportTest {
 protected:
  // The computed line of that name on the capital side, or null.
  static json computed(const json& sheet, const std::string& name) {
    for (const json& line : sheet["capital"]) {
      if (line["group"] == name) return line;
    }
    return nullptr;
  }
};

TEST_F(BalanceSheet, SnapshotSidesAndSkippedGroups) {
  add_group("Capital Account", 500000, 400000);
  add_group("Current Liabilities", 0, 0);  // both zero: left out
  add_group("Loans (Liability)", 0, 80000);  // only an opening: shown with closing 0
  add_group("Fixed Assets", -700000, -650000);
  add_group("Current Assets", -300000, -200000);
  add_group("Sundry Debtors", -100000, -90000);  // not a primary group
  json bs = reports::get_balance_sheet_data(company_id_);
  ASSERT_EQ(bs["capital"].size(), 1u);
  EXPECT_EQ(bs["capital"][0], (json{{"group", "Capital Account"}, {"closing", 500000.0}, {"prev_year", 400000.0}}));
  ASSERT_EQ(bs["liabilities"].size(), 1u);
  EXPECT_EQ(bs["liabilities"][0]["group"], "Loans (Liability)");
  EXPECT_DOUBLE_EQ(bs["liabilities"][0]["closing"], 0);
  ASSERT_EQ(bs["assets"].size(), 2u);
  EXPECT_EQ(bs["assets"][0]["group"], "Fixed Assets");
  EXPECT_EQ(bs["assets"][1]["group"], "Current Assets");
}

// What the opening balances leave unbalanced is carried in: last year's
// profit and loss when the books ran last year (then the comparison column
// holds what came into last year, less its profit), else a difference in the
// opening balances; to the paisa (once only beyond 10 rupees, which left
// sheets unbalanced by up to 10).
TEST_F(BalanceSheet, OpeningResidualIsBroughtForwardOrADifference) {
  constexpr const char* kForward = "Profit & Loss A/c (Brought Forward)";
  constexpr const char* kDifference = "Difference in opening balances";
  struct Case {
    double opening_sum;
    bool last_year;  // last year's sales of 1,00,000 are stored
    const char* line;
    double closing, prev_year;
  } cases[] = {
      {-250000, true, kForward, 250000, 150000}, {-10, true, kForward, 10, -99990},
      {0, true, kForward, 0, -100000},           {-10, false, kDifference, 10, 10},
      {0.01, false, kDifference, -0.01, -0.01},  {0, false, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SetUp();  // fresh books per case
    add_ledger("Capital", "Capital Account", 0, 0, c.opening_sum - 1000);
    add_ledger("Cash", "Cash-in-Hand", 0, 0, 1000);
    if (c.last_year) add_group("Sales Accounts", 0, 100000);
    const json sheet = reports::get_balance_sheet_data(company_id_);
    SCOPED_TRACE(c.opening_sum);
    EXPECT_TRUE(computed(sheet, c.line && c.line == kForward ? kDifference : kForward).is_null());
    if (!c.line) {
      EXPECT_TRUE(computed(sheet, kDifference).is_null());
    } else {
      const json line = computed(sheet, c.line);
      ASSERT_FALSE(line.is_null());
      EXPECT_NEAR(line["closing"].get<double>(), c.closing, 1e-6);
      EXPECT_NEAR(line["prev_year"].get<double>(), c.prev_year, 1e-6);
      EXPECT_EQ(line["is_computed"], true);
    }
    TearDown();
  }
}

TEST_F(BalanceSheet, CurrentPeriodProfitWithStockMovement) {
  add_group("Sales Accounts", 900000, 700000);
  add_group("Purchase Accounts", -600000, -500000);
  add_group("Indirect Expenses", -100000, -50000);
  add_ledger("Closing Stock", "Stock-in-Hand", -500000, -300000);
  json line = computed(reports::get_balance_sheet_data(company_id_), "Profit & Loss A/c (Current Period)");
  ASSERT_FALSE(line.is_null());
  EXPECT_DOUBLE_EQ(line["closing"], 900000 - 700000 + 200000);  // stock rose by 2,00,000
  EXPECT_DOUBLE_EQ(line["prev_year"], 700000 - 550000);
}

TEST_F(BalanceSheet, StockFromStockItemsWhenNoStockLedger) {
  add_group("Sales Accounts", 100000, 0);
  {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO stock_items (company_name, name, opening_value, closing_value) VALUES "
                       "('Hand Made Traders', 'Bolts', 20000, 45000), ('Hand Made Traders', 'Nuts', 5000, 10000)");
  }
  json line = computed(reports::get_balance_sheet_data(company_id_), "Profit & Loss A/c (Current Period)");
  ASSERT_FALSE(line.is_null());
  EXPECT_DOUBLE_EQ(line["closing"], 100000 + (55000 - 25000));
  EXPECT_DOUBLE_EQ(line["prev_year"], 0);
}

TEST_F(BalanceSheet, NoProfitLineWhenBothProfitsAreZero) {
  add_group("Capital Account", 1000, 1000);
  json bs = reports::get_balance_sheet_data(company_id_);
  EXPECT_TRUE(computed(bs, "Profit & Loss A/c (Current Period)").is_null());
}

TEST_F(BalanceSheet, AsOfADateFromOpeningsAndLines) {
  add_ledger("Proprietor", "Capital Account", 0, 0, 200000);
  add_ledger("Machinery", "Fixed Assets", 0, 0, -150000);
  add_ledger("HDFC", "Bank Accounts", 0, 0, -50000);  // a sub-group of Current Assets
  add_ledger("Cash", "Current Assets", 0, 0, 0);
  add_ledger("Sales", "Sales Accounts", 0);
  add_ledger("Rent", "Indirect Expenses", 0);
  add_ledger("Stock", "Stock-in-Hand", -500000, -300000);
  add_line("2024-06-01", "Sales", 80000);
  add_line("2024-06-01", "Cash", -80000);
  add_line("2025-06-01", "Sales", 120000);
  add_line("2025-06-01", "Cash", -120000);
  add_line("2025-06-15", "Rent", -20000);
  add_line("2025-06-15", "Cash", 20000);
  add_line("2025-07-01", "Machinery", -50000);  // after the date
  json bs = reports::get_balance_sheet_as_of(company_id_, "2025-06-30");
  ASSERT_EQ(bs["capital"].size(), 2u);
  EXPECT_EQ(bs["capital"][0], (json{{"group", "Capital Account"}, {"closing", 200000.0}, {"prev_year", 200000.0}}));
  // Profit: the lines of the date's own financial year up to the date, no
  // stock movement inside a year (the previous year's lines were once added
  // in as well: 80,000 + 1,20,000 - 20,000).
  EXPECT_EQ(bs["capital"][1], (json{{"group", "Profit & Loss A/c (Current Period)"},
                                    {"closing", 120000.0 - 20000},
                                    {"prev_year", 80000.0},
                                    {"is_computed", true}}));
  ASSERT_EQ(bs["assets"].size(), 2u);
  EXPECT_EQ(bs["assets"][0], (json{{"group", "Fixed Assets"}, {"closing", -150000.0}, {"prev_year", -150000.0}}));
  // Current assets hold their sub-groups as on the year-end sheet: HDFC's
  // 50,000 (once left out) and cash moved by 1,00,000 this year; the earlier
  // line is inside the stored openings and counted once.
  EXPECT_EQ(bs["assets"][1], (json{{"group", "Current Assets"}, {"closing", -150000.0}, {"prev_year", -50000.0}}));
  EXPECT_TRUE(bs["liabilities"].empty());
  EXPECT_TRUE(computed(bs, "Profit & Loss A/c (Brought Forward)").is_null());
}

}  // namespace
}  // namespace tarvelo
