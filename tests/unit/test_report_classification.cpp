// Ledger classification: natural side, kinds of ledgers, and the voucher-line
// sums of the period path.
#include <map>

#include <gtest/gtest.h>

#include "reports/classification.hpp"
#include "report_fixtures.hpp"

namespace tarvelo {
namespace {

// Names match regardless of case and surrounding spaces. Groups such as sales, suspense, branches
// and expenses have no natural side, and blank names yield none.
TEST(NaturalSide, GroupNames) {
  struct Case {
    const char* name;
    const char* side;  // "" for nothing
  } cases[] = {
      {"Current Assets", "Dr"},
      {"Misc. Expenses (ASSET)", "Dr"},
      {"Current Liabilities", "Cr"},
      {"Capital Account", "Cr"},
      {"Bank OD A/c", "Cr"},
      {"Loans (Liability)", "Cr"},
      {"Sales Accounts", ""},
      {"Suspense A/c", ""},
      {"Branch / Divisions", ""},
      {"Indirect Expenses", ""},
      {"Tax Refund Receivable", "Cr"},  // "fund" is a liability keyword and is tried first
      {"Loans & Advances (Asset)", "Dr"},
      {"  Sundry Debtors  ", "Dr"},
      {"SUNDRY CREDITORS", "Cr"},
      {"Duties & Taxes", "Cr"},
      {"Reserves & Surplus", "Cr"},
      {"Stock-in-Hand", "Dr"},
      {"Cash-in-Hand", "Dr"},
      {"Bank Accounts", "Dr"},
      {"Secured Loans", "Cr"},
      {"Deposits (Asset)", "Dr"},
      {"Advance to Suppliers", "Dr"},
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    // The empty string stands in for no side, because value_or maps an empty optional to it.
    auto side = reports::_natural_side(c.name);
    EXPECT_EQ(side.value_or(""), c.side) << "'" << c.name << "'";
  }
}

// Creditor matching ignores case. With true as its second argument is_bank_group leaves out an OD
// group, and with false it counts one. Direct Incomes counts as sales while Indirect Incomes does
// not.
TEST(LedgerKinds, SubstringTestsOnTheStoredGroup) {
  EXPECT_TRUE(reports::is_debtor_group("Sundry Debtors"));
  EXPECT_TRUE(reports::is_debtor_group("Debtors - Export"));
  EXPECT_FALSE(reports::is_debtor_group("Sundry Creditors"));
  EXPECT_TRUE(reports::is_creditor_group("sundry creditors"));
  EXPECT_TRUE(reports::is_cash_group("Cash-in-Hand"));
  EXPECT_TRUE(reports::is_bank_group("Bank Accounts", true));
  EXPECT_TRUE(reports::is_bank_group("Bank OD A/c", false));
  EXPECT_FALSE(reports::is_bank_group("Bank OD A/c", true));
  EXPECT_FALSE(reports::is_bank_group("Cash-in-Hand", false));
  EXPECT_TRUE(reports::is_sales_group("Direct Incomes"));
  EXPECT_FALSE(reports::is_sales_group("Indirect Incomes"));
  EXPECT_FALSE(reports::is_expense_group("indirect expenses"));  // exact, case-sensitive
}

// Every ledger is added with a zero balance, so each figure below comes only from voucher lines,
// signed credit positive. Rent is the one ledger given a parent of its own.
class VoucherSums : public testing::ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    add_ledger("Sales", "Sales Accounts", 0);
    add_ledger("Job Work", "Direct Incomes", 0);
    add_ledger("Interest Received", "Indirect Incomes", 0);
    add_ledger("Purchases", "Purchase Accounts", 0);
    add_ledger("Freight Inward", "Direct Expenses", 0);
    add_ledger("Rent", "Indirect Expenses", 0, 0, 0, "Office Costs");
    add_ledger("Ramesh", "Sundry Debtors", 0);
    add_ledger("Export Sales", "Export Sales Group", 0);  // a user-made sub-group below Sales Accounts
    // In the period 2025-04-01..2025-06-30, boundaries included.
    add_line("2025-04-01", "Sales", 100000);
    add_line("2025-06-30", "Sales", 20000);
    add_line("2025-05-10", "Job Work", 5000);
    add_line("2025-05-10", "Interest Received", 700);
    add_line("2025-05-11", "Purchases", -60000);
    add_line("2025-05-12", "Purchases", 1000);  // a purchase return
    add_line("2025-05-12", "Freight Inward", -3000);
    add_line("2025-05-13", "Rent", -12000);
    add_line("2025-05-13", "Ramesh", -125000);
    add_line("2025-05-14", "Export Sales", 9000);
    add_line("2025-05-15", "Deleted Ledger", 4444);  // no such ledger
    // Outside the period.
    add_line("2025-03-31", "Sales", 77777);
    add_line("2025-07-01", "Rent", -88888);
    // add_company creates a second company and returns its id, so this sale belongs to it and must
    // never reach company_id_'s sums.
    add_line("2025-05-10", "Sales", 55555, add_company("Other Co"));
  }
};

TEST_F(VoucherSums, ComputePlFromVouchers) {
  auto db = store::get_db();
  auto groups = reports::_get_ledger_groups_map(db, company_id_);
  // Eight ledgers: the map is read from this company's ledger table, so "Deleted Ledger", which
  // exists only as a voucher line, is absent.
  EXPECT_EQ(groups.size(), 8u);
  EXPECT_EQ(groups["Rent"], "Indirect Expenses");
  auto pl = reports::_compute_pl_from_vouchers(db, company_id_, "2025-04-01", "2025-06-30", groups);
  EXPECT_DOUBLE_EQ(pl.sales, 125000);  // 100000 + 20000 + 5000; interest and the sub-group ignored
  // Purchases are 60000 of debit less the 1000 return, reported as a positive 59000.
  // total_expenses = 59000 + 3000 + 12000 = 74000. The lines one day outside each end of the
  // period are excluded.
  EXPECT_DOUBLE_EQ(pl.purchases, 59000);
  EXPECT_DOUBLE_EQ(pl.direct_expenses, 3000);
  EXPECT_DOUBLE_EQ(pl.indirect_expenses, 12000);
  EXPECT_DOUBLE_EQ(pl.total_expenses, 74000);
}

// With only Purchases in the map, the sales and other expense lines find no group and drop out, so
// the total is the purchases alone.
TEST_F(VoucherSums, ComputePlIgnoresLedgersMissingFromTheMap) {
  auto db = store::get_db();
  reports::LedgerGroups groups{{"Purchases", "Purchase Accounts"}};
  auto pl = reports::_compute_pl_from_vouchers(db, company_id_, "2025-04-01", "2025-06-30", groups);
  EXPECT_DOUBLE_EQ(pl.sales, 0);
  EXPECT_DOUBLE_EQ(pl.purchases, 59000);
  EXPECT_DOUBLE_EQ(pl.total_expenses, 59000);
}

TEST_F(VoucherSums, VoucherTotalsByLedger) {
  auto db = store::get_db();
  auto all = reports::_voucher_totals_by_ledger(db, company_id_, "2025-04-01", "2025-06-30");
  std::map<std::string, reports::LedgerTotal> by_name;
  for (const auto& t : all) by_name[t.name] = t;
  EXPECT_EQ(by_name.size(), 8u);  // "Deleted Ledger" is not in the ledger table
  EXPECT_FALSE(by_name.count("Deleted Ledger"));
  // 100000 + 20000. The out-of-period sale and the other company's sale are left out, and net
  // totals keep their stored signs.
  EXPECT_DOUBLE_EQ(by_name["Sales"].net_total, 120000);
  EXPECT_DOUBLE_EQ(by_name["Purchases"].net_total, -59000);
  // Rent was added with Office Costs as its parent. Sales was added without one and reads back its
  // group.
  EXPECT_EQ(by_name["Rent"].parent, "Office Costs");
  EXPECT_EQ(by_name["Sales"].parent, "Sales Accounts");

  // The group list narrows the result to ledgers of those groups, here the two expense ledgers
  // with lines in the period.
  auto expenses = reports::_voucher_totals_by_ledger(db, company_id_, "2025-04-01", "2025-06-30",
                                                     {"Indirect Expenses", "Direct Expenses"});
  ASSERT_EQ(expenses.size(), 2u);
  EXPECT_EQ(expenses[0].name, "Freight Inward");
  EXPECT_EQ(expenses[1].name, "Rent");
  EXPECT_DOUBLE_EQ(expenses[1].net_total, -12000);
}

}  // namespace
}  // namespace tarvelo
