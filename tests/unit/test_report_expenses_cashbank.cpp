// Expenses and cash & bank on small hand-made books.
#include <gtest/gtest.h>

#include "reports/cash_bank.hpp"
#include "reports/expenses.hpp"
#include "report_fixtures.hpp"
#include "store/db.hpp"

namespace tarvelo {
namespace {

using reports::json;

// Adds two lookup and setup helpers to the shared report fixture for the expense comparison tests.
class Expenses : public testing::ReportTest {
 protected:
  // Inserts a group under a named parent for the fixture's company, so a ledger can sit any number
  // of levels below a primary group.
  void add_child_group(const std::string& name, const std::string& parent) {
    auto db = store::get_db();
    // Values are bound by position: company, then name, then parent.
    store::execute(db, "INSERT INTO groups_tally (company_id, name, parent) VALUES (?, ?, ?)", company_id_, name,
                   parent);
  }
  // Linear search by "name". It returns a pointer into the caller's vector, so the pointer is
  // valid only while that vector lives. It returns nullptr when no row matches, which is why
  // callers assert before dereferencing.
  const json* row(const std::vector<json>& rows, const std::string& name) {
    for (const json& r : rows) {
      if (r["name"] == name) return &r;
    }
    return nullptr;
  }
};

// Staff Welfare sits two levels below Indirect Expenses and is still listed. The ledgers under
// Current Liabilities and Sales Accounts are left out.
TEST_F(Expenses, SubGroupsAtAnyDepthCountAndKeepTheirOwnGroupName) {
  // Fixing today's date makes the choice of current year depend only on the lines, not on the real
  // clock.
  testing::freeze_on("2026-05-15");
  add_child_group("Employee Costs", "Indirect Expenses");
  add_child_group("Staff Welfare", "Employee Costs");
  add_child_group("Customer Advances", "Current Liabilities");
  add_ledger("Salary", "Employee Costs", -1000);
  add_ledger("Tea and Snacks", "Staff Welfare", -50);
  add_ledger("Rent", "Indirect Expenses", -500);
  add_ledger("Freight", "Direct Expenses", 0);
  add_ledger("Advance from Ravi", "Customer Advances", 900);
  add_ledger("Sales", "Sales Accounts", 5000);
  add_line("2026-04-10", "Salary", -1000);
  add_line("2026-04-12", "Tea and Snacks", -50);

  auto rows = reports::get_expense_comparison(company_id_);
  std::vector<std::string> order;
  // Each entry joins the name with primary_group. The expected values show primary_group is the
  // ledger's own group, such as Staff Welfare, not the top-level group it rolls up to.
  for (const json& r : rows) order.push_back(r["name"].get<std::string>() + "/" + r["primary_group"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"Freight/Direct Expenses", "Salary/Employee Costs",
                                             "Rent/Indirect Expenses", "Tea and Snacks/Staff Welfare"}));
  // A ledger without a single line is listed with zeros.
  const json* rent = row(rows, "Rent");
  ASSERT_NE(rent, nullptr);
  // Rent's -500 opening is not reflected here: with no lines, closing_balance stays 0.
  EXPECT_EQ((*rent)["closing_balance"], 0.0);
  EXPECT_EQ((*rent)["curr_txn_count"], 0);
  const json* salary = row(rows, "Salary");
  ASSERT_NE(salary, nullptr);
  std::vector<std::string> keys;
  // The expected key order is not alphabetical. The check therefore also pins the order in which
  // the row's fields are built.
  for (const auto& [key, value] : salary->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "parent", "primary_group", "curr_year_net", "prev_year_net",
                                            "closing_balance", "prev_year_balance", "curr_txn_count",
                                            "prev_txn_count"}));
  // closing_balance is the line net with its sign flipped: the single -1000 line shows as 1000. No
  // line falls in the previous year, so prev_year_balance is 0.
  EXPECT_EQ((*row(rows, "Salary"))["closing_balance"], 1000.0);
  EXPECT_EQ((*row(rows, "Salary"))["prev_year_balance"], 0.0);
}

// Case one: 2026-04-01 gives curr -100 from one line. prev is -40 + -2 = -42 from two lines, and
// 2025-03-31 falls outside both years. Case two: the latest line is 2026-03-31, so 2025-26 is
// current at -40 + -2 = -42. 2024-25 is previous at -7 + -1 = -8, and 2024-03-31 drops out.
TEST_F(Expenses, CurrentYearFollowsTheLatestLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, double>> lines;
    double curr, prev;
    int curr_count, prev_count;
  };
  const Case cases[] = {
      // Lines from 1 April 2026 on: the year 2026-27 is current, 2025-26 previous.
      {"current year started", {{"2026-04-01", -100}, {"2026-03-31", -40}, {"2025-04-01", -2}, {"2025-03-31", -7}},
       -100, -42, 1, 2},
      // No line on or after 2026-04-01: both years move back by one.
      {"current year empty", {{"2026-03-31", -40}, {"2025-04-01", -2}, {"2025-03-31", -7}, {"2024-04-01", -1},
                              {"2024-03-31", -1000}},
       -42, -8, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = store::get_db();
    // Entries are cleared before the ledgers they point to, so each case sees only its own lines
    // and a single Rent ledger.
    store::execute(db, "DELETE FROM voucher_ledger_entries");
    store::execute(db, "DELETE FROM ledgers");
    add_ledger("Rent", "Indirect Expenses", 0);
    for (const auto& [date, amount] : c.lines) add_line(date, "Rent", amount);
    // Both cases freeze on 15 May 2026, so only the dates of the lines decide which years are
    // current and previous.
    testing::freeze_on("2026-05-15");
    auto rows = reports::get_expense_comparison(company_id_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_DOUBLE_EQ(rows[0]["curr_year_net"].get<double>(), c.curr);
    EXPECT_DOUBLE_EQ(rows[0]["prev_year_net"].get<double>(), c.prev);
    EXPECT_EQ(rows[0]["curr_txn_count"], c.curr_count);
    EXPECT_EQ(rows[0]["prev_txn_count"], c.prev_count);
  }
}

// Net of lines is -1000 + 1500 = +500, which after the sign flip shows as a spend of -500.
TEST_F(Expenses, PurchaseReturnGivesANegativeSpend) {
  testing::freeze_on("2025-09-01");
  add_ledger("Purchases", "Purchase Accounts", 0);
  add_line("2025-05-01", "Purchases", -1000);
  add_line("2025-06-01", "Purchases", 1500);  // returned more than bought this year
  auto rows = reports::get_expense_comparison(company_id_);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["closing_balance"], -500.0);
}

// No date is frozen: the period is passed in. Its start is 29 February 2024, which does not exist
// a year earlier, so 2023-02-27 stays outside the comparison.
TEST_F(Expenses, PeriodComparesWithTheSameDatesAYearEarlierAndHasNoCounts) {
  add_ledger("Rent", "Indirect Expenses", 0);
  add_line("2024-02-29", "Rent", -10);   // inside the period
  add_line("2024-02-28", "Rent", -99);   // a day before it
  add_line("2023-02-28", "Rent", -20);   // the comparison starts on 28 February 2023
  add_line("2023-02-27", "Rent", -999);  // before the comparison
  auto rows = reports::get_expense_comparison_for_period(company_id_, "2024-02-29", "2024-03-31");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["curr_year_net"], -10.0);
  EXPECT_EQ(rows[0]["prev_year_net"], -20.0);
  // Balances are the nets with the sign flipped. The period version omits the transaction counts.
  EXPECT_EQ(rows[0]["closing_balance"], 10.0);
  EXPECT_EQ(rows[0]["prev_year_balance"], 20.0);
  EXPECT_FALSE(rows[0].contains("curr_txn_count"));
  EXPECT_FALSE(rows[0].contains("prev_txn_count"));
}

class CashBank : public testing::ReportTest {
 protected:
  // Collects each row's "name" in array order, so a comparison also checks ordering.
  static std::vector<std::string> names(const json& rows) {
    std::vector<std::string> out;
    for (const json& r : rows) out.push_back(r["name"]);
    return out;
  }
};

// The fourth add_ledger value surfaces as prev_year_balance. Totals add magnitudes: |-5000| +
// |300| + |0| = 5300 for cash, 20000 for bank. The OD group and Bank Charges appear in neither
// list.
TEST_F(CashBank, YearEndListsBothKindsAndTotalsMagnitudes) {
  add_ledger("Petty Cash", "Cash-in-Hand", 0);
  add_ledger("Main Cash", "Cash-in-Hand", -5000, -100);
  add_ledger("Cash Suspense", "Cash-in-Hand", 300);  // in credit: still raises the total
  add_ledger("HDFC Current", "Bank Accounts", -20000, -1000);
  add_ledger("SBI OD", "Bank OD A/c", 7000);
  add_ledger("Bank Charges", "Indirect Expenses", -50);

  json record = reports::get_cashbank_balances(company_id_);
  EXPECT_EQ(names(record["cash_ledgers"]), (std::vector<std::string>{"Main Cash", "Cash Suspense", "Petty Cash"}));
  EXPECT_EQ(names(record["bank_ledgers"]), (std::vector<std::string>{"HDFC Current"}));
  EXPECT_EQ(record["total_cash"], 5300.0);
  EXPECT_EQ(record["total_bank"], 20000.0);
  // The dump fixes the year-end row's keys and their order. The row has no opening_balance or
  // voucher_net, and the balances keep their stored sign.
  EXPECT_EQ(record["cash_ledgers"][0].dump(),
            R"({"name":"Main Cash","closing_balance":-5000.0,"prev_year_balance":-100.0,"this_quarter_balance":0.0})");
}

// The third add_ledger value (-999) is ignored as of a date. Main Cash: -100 opening, -400, +100
// gives -400, with voucher_net -300; the 2025-05-02 line falls after the date. Petty Cash has no
// lines and stays at -300. Bank: -50 - 25 = -75. Cash total |-400| + |-300| = 700.
TEST_F(CashBank, AsOfADateAddsEveryLineUpToItToTheOpening) {
  add_ledger("Main Cash", "Cash-in-Hand", -999, 0, -100);
  add_ledger("Petty Cash", "Cash-in-Hand", 0, 0, -300);
  add_ledger("HDFC Current", "Bank Accounts", -999, 0, -50);
  add_line("2024-06-01", "Main Cash", -400);  // last year's line counts too
  add_line("2025-05-01", "Main Cash", 100);
  add_line("2025-05-02", "Main Cash", -1000);  // after the date
  add_line("2025-04-30", "HDFC Current", -25);

  json record = reports::get_cashbank_balances_as_of(company_id_, "2025-05-01");
  EXPECT_EQ(names(record["cash_ledgers"]), (std::vector<std::string>{"Main Cash", "Petty Cash"}));
  const json& cash = record["cash_ledgers"][0];
  EXPECT_EQ(cash["closing_balance"], -400.0);
  EXPECT_EQ(cash["opening_balance"], -100.0);
  EXPECT_EQ(cash["voucher_net"], -300.0);
  EXPECT_EQ(record["cash_ledgers"][1]["voucher_net"], 0.0);
  EXPECT_EQ(record["bank_ledgers"][0]["closing_balance"], -75.0);
  EXPECT_EQ(record["total_cash"], 700.0);
  EXPECT_EQ(record["total_bank"], 75.0);
}

// The quarter balance is each ledger's balance at the last quarter end on or
// before the day the figures are for.
TEST_F(CashBank, QuarterBalanceIsTheBalanceAtTheQuarterEnd) {
  // Quarters end on 30 June, 30 September and 31 December, as the cases show. At 30 June, Main
  // Cash is -100 - 400 + 100 = -400. At 30 September the -1000 line adds in, giving -1400, and
  // bank becomes -50 - 25 = -75.
  add_ledger("Main Cash", "Cash-in-Hand", -999, 0, -100);
  add_ledger("HDFC Current", "Bank Accounts", -999, 0, -50);
  add_line("2025-04-10", "Main Cash", -400);
  add_line("2025-06-30", "Main Cash", 100);   // the quarter's last day counts
  add_line("2025-07-01", "Main Cash", -1000);  // the next quarter's first does not
  add_line("2025-09-15", "HDFC Current", -25);
  struct Case {
    const char* date;
    const char* quarter_end;
    double cash;  // Main Cash at that quarter end
    double bank;
  } cases[] = {
      {"2025-06-30", "2025-06-30", -400, -50},
      {"2025-08-14", "2025-06-30", -400, -50},
      {"2025-10-01", "2025-09-30", -1400, -75},
      {"2026-02-10", "2025-12-31", -1400, -75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    json record = reports::get_cashbank_balances_as_of(company_id_, c.date);
    EXPECT_EQ(record["quarter_end"], c.quarter_end);
    EXPECT_EQ(record["cash_ledgers"][0]["this_quarter_balance"], c.cash);
    EXPECT_EQ(record["bank_ledgers"][0]["this_quarter_balance"], c.bank);
    // The year-end figures take today's last quarter end.
    testing::freeze_on(c.date);
    json year_end = reports::get_cashbank_balances(company_id_);
    EXPECT_EQ(year_end["quarter_end"], c.quarter_end);
    EXPECT_EQ(year_end["cash_ledgers"][0]["this_quarter_balance"], c.cash);
  }
}

// Only Cash-in-Hand and Bank Accounts ledgers add to cash and bank. April cash is -100.006 + 40 =
// -60.006, stored rounded to two places as -60.01; total -1060.01. May has only a Sales line yet
// appears, with zeros.
TEST_F(CashBank, MonthlyTrendCoversEveryMonthWithAnyLine) {
  add_ledger("Main Cash", "Cash-in-Hand", 0);
  add_ledger("HDFC", "Bank Accounts", 0);
  add_ledger("OD", "Bank OD A/c", 0);
  add_ledger("Sales", "Sales Accounts", 0);
  add_line("2025-04-03", "Main Cash", -100.006);
  add_line("2025-04-20", "Main Cash", 40);
  add_line("2025-04-20", "HDFC", -1000);
  add_line("2025-04-21", "OD", -77);           // overdraft: neither kind
  add_line("2025-05-09", "Sales", 500);         // a month without cash or bank lines
  add_line("2025-06-01", "HDFC", 250.125);

  auto months = reports::get_monthly_cashbank_trend(company_id_);
  ASSERT_EQ(months.size(), 3u);
  EXPECT_EQ(months[0].dump(), R"({"month":"Apr 2025","cash":-60.01,"bank":-1000.0,"total":-1060.01})");
  EXPECT_EQ(months[1].dump(), R"({"month":"May 2025","cash":0.0,"bank":0.0,"total":0.0})");
  EXPECT_EQ(months[2]["month"], "Jun 2025");
  EXPECT_EQ(months[2]["bank"], 250.12);  // 250.125 is an exact tie: to the even digit
}

// The Sales line alone does not make a month appear here. With no cash or bank ledger the trend is
// empty, unlike the May row in the previous test.
TEST_F(CashBank, MonthlyTrendIsEmptyWithoutCashOrBankLedgers) {
  add_ledger("Sales", "Sales Accounts", 0);
  add_ledger("OD", "Bank OD A/c", 0);
  add_line("2025-05-09", "Sales", 500);
  EXPECT_TRUE(reports::get_monthly_cashbank_trend(company_id_).empty());
}

}  // namespace
}  // namespace tarvelo
