// Preset questions of the ask page at their boundaries.
#include <gtest/gtest.h>

#include "query/ask_page.hpp"
#include "query/presets.hpp"
#include "report_fixtures.hpp"

namespace tarvelo::query {
namespace {

// Fixture adding two helpers to the report fixture: one writes a voucher line straight into the
// store, the other lists the names in a preset's rows.
class QueryPresets : public testing::ReportTest {
 protected:
  void add_entry(const std::string& date, const std::string& ledger, double amount, const std::string& type,
                 const std::string& number) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                   "voucher_number) VALUES (?, ?, ?, ?, ?, ?)",
                   company_id_, date, ledger, amount, type, number);
    // Rebuilt after every insert so that presets reading the per-month totals see this line too; a
    // two-line voucher therefore triggers two rebuilds.
    store::rebuild_ledger_month_totals(db, company_id_);
  }
  std::vector<std::string> names(const json& results) {
    std::vector<std::string> out;
    // Some presets key their rows by "name" and others by "ledger_name", so either one is taken.
    for (const json& row : results["rows"]) out.push_back(row.contains("name") ? row["name"] : row["ledger_name"]);
    return out;
  }
};

// Cash that left the business above the limit, per payee per day, by the
// money-at-risk rule: contra transfers and bank payments are not cash paid.
TEST_F(QueryPresets, CashPaymentsAboveTenThousand) {
  // Fixes today's date so any date window the preset derives from the clock is the same on every
  // run.
  testing::freeze_on("2026-03-15");
  // Cash-in-Hand and Bank Accounts ledgers are set up so the preset can tell a voucher's cash line
  // from its bank line by group.
  add_ledger("Cash", "Cash-in-Hand", -90000, 0, 0, "Cash-in-Hand");
  add_ledger("Petty Cash", "Cash-in-Hand", -5000, 0, 0, "Cash-in-Hand");
  add_ledger("HDFC", "Bank Accounts", -90000, 0, 0, "Bank Accounts");
  add_ledger("Bank", "Bank Accounts", -90000, 0, 0, "Bank Accounts");
  // Each voucher's payee line is negative and its cash or bank line carries the opposite positive
  // amount; exactly 10,000 is excluded because the rule is strictly above the limit.
  add_entry("2026-01-10", "Mill Supplies", -10000, "Payment", "P1");  // at the limit: not above it
  add_entry("2026-01-10", "Cash", 10000, "Payment", "P1");
  // Paid from Petty Cash rather than Cash, so any ledger under Cash-in-Hand counts as cash; this
  // is the third row, at 10,001.
  add_entry("2026-01-11", "Asha Stores", -10001, "Payment", "P2");
  add_entry("2026-01-11", "Petty Cash", 10001, "Payment", "P2");
  add_entry("2026-01-12", "Bank Transfer Co", -50000, "Payment", "P3");  // no cash line in its voucher
  add_entry("2026-01-12", "HDFC", 50000, "Payment", "P3");
  // The payee and cash lines share number P4 but not the date, and Asha Stores' only row is P2, so
  // a cash line must fall on the payee's own day to count.
  add_entry("2026-01-13", "Asha Stores", -20000, "Payment", "P4");       // cash line on another day
  add_entry("2026-01-14", "Cash", 20000, "Payment", "P4");
  // A Contra moving cash into the bank produces no row even though a Cash line is present.
  add_entry("2026-01-15", "Bank", -30000, "Contra", "C1");               // cash deposited: not a payment
  add_entry("2026-01-15", "Cash", 30000, "Contra", "C1");
  // P5 and P6 are each below the limit, but they are summed per payee per day to 12,000 and listed
  // as "Payment P5, Payment P6".
  add_entry("2026-01-16", "Kiran Hardware", -6000, "Payment", "P5");     // two payments in a day: 12,000
  add_entry("2026-01-16", "Cash", 6000, "Payment", "P5");
  add_entry("2026-01-16", "Kiran Hardware", -6000, "Payment", "P6");
  add_entry("2026-01-16", "Cash", 6000, "Payment", "P6");
  // P7 is used as both a Purchase number and a Payment number; only the Purchase, which has a cash
  // line, yields a row, so lines are matched on voucher type as well as number.
  add_entry("2026-01-17", "Steel Purchase", -40000, "Purchase", "P7");   // a cash purchase ...
  add_entry("2026-01-17", "Cash", 40000, "Purchase", "P7");
  add_entry("2026-01-17", "Mehta Steel", -40000, "Payment", "P7");       // ... and a bank payment of its number
  add_entry("2026-01-17", "HDFC", 40000, "Payment", "P7");
  const json results = get_ask_results(company_id_, "cash_payments_10k");
  EXPECT_EQ(results["title"], "Cash payments above Rs 10,000 (Sec 40A(3) risk)");
  EXPECT_EQ(results["columns"], json::array({"Date", "Ledger", "Amount", "Vouchers"}));
  // Exactly three rows remain: the P7 purchase, Kiran's day total and Asha's P2.
  ASSERT_EQ(results["rows"].size(), 3u) << results.dump(2);
  EXPECT_EQ(results["rows"][0], (json{{"date", "2026-01-17"}, {"ledger_name", "Steel Purchase"}, {"amt", 40000.0},
                                      {"vouchers", "Purchase P7"}}));
  EXPECT_EQ(results["rows"][1]["ledger_name"], "Kiran Hardware");
  EXPECT_EQ(results["rows"][1]["amt"], 12000.0);
  EXPECT_EQ(results["rows"][1]["vouchers"], "Payment P5, Payment P6");
  EXPECT_EQ(results["rows"][2]["ledger_name"], "Asha Stores");
  EXPECT_EQ(results["rows"][2]["amt"], 10001.0);
}

// The two figures passed to add_ledger read here as this year and last year; Rent at 4,000 against
// 10,000 gives 0.40 and is low, while Power at exactly 0.50 is not strictly below half.
TEST_F(QueryPresets, LowExpensesAreStrictlyBelowHalf) {
  add_ledger("Rent", "Indirect Expenses", -4000, -10000);
  add_ledger("Power", "Indirect Expenses", -5000, -10000);
  add_ledger("Wages", "Direct Expenses", -25000, -10000);
  add_ledger("Stationery", "Indirect Expenses", -800, 0);
  add_ledger("Telephone", "Indirect Expenses", 0, -1200);
  EXPECT_EQ(names(get_ask_results(company_id_, "low_expenses")), std::vector<std::string>{"Rent"});
  // Wages going from 10,000 to 25,000 is the only growth case; Stationery has nothing last year
  // and counts as new, and Telephone has nothing this year and counts as not booked.
  EXPECT_EQ(names(get_ask_results(company_id_, "high_growth")), std::vector<std::string>{"Wages"});
  EXPECT_EQ(names(get_ask_results(company_id_, "new_expenses")), std::vector<std::string>{"Stationery"});
  EXPECT_EQ(names(get_ask_results(company_id_, "not_booked")), std::vector<std::string>{"Telephone"});
  // Ordered by this year's size (25,000, 5,000, 4,000, 800); Telephone, at zero this year, is left
  // out.
  EXPECT_EQ(names(get_ask_results(company_id_, "top_expenses")),
            (std::vector<std::string>{"Wages", "Power", "Rent", "Stationery"}));

  // The page's computed columns: ratio, growth and change.
  const json low = ask_table("low_expenses", get_ask_results(company_id_, "low_expenses"), json::object());
  // The fifth cell is ask_table's derived ratio, shown to two decimals: 4000 / 10000 = 0.40.
  EXPECT_EQ(low["rows"][0]["cells"][4]["value"], "0.40");
  const json growth = ask_table("high_growth", get_ask_results(company_id_, "high_growth"), json::object());
  // Growth is (25000 − 10000) / 10000, signed and shown to one decimal.
  EXPECT_EQ(growth["rows"][0]["cells"][4]["value"], "+150.0%");
  const json top = ask_table("top_expenses", get_ask_results(company_id_, "top_expenses"), json::object());
  // A dash is shown instead of a percentage when last year's figure is zero.
  EXPECT_EQ(top["rows"][3]["cells"][4]["value"], "—");  // nothing last year
  EXPECT_EQ(top["rows"][0]["cells"][2]["kind_balance"], true);
  EXPECT_EQ(top["headings"].size(), 5u);
}

// No clock is frozen here; the test expects the quarters Jan–Mar 2026 and Oct–Dec 2025 to follow
// from the voucher dates.
TEST_F(QueryPresets, QuarterComparisonInFebruary) {
  add_ledger("Sales", "Sales Accounts", 0);
  add_entry("2025-11-20", "Sales", 5000, "Sales", "S1");      // previous quarter only
  add_entry("2026-02-10", "Freight", -700, "Journal", "J1");  // this quarter only, no ledger row
  add_entry("2025-12-31", "Rent", -1000, "Journal", "J2");
  add_entry("2026-03-31", "Rent", -1125, "Journal", "J3");
  // J0 falls before both quarters; if it were counted, Rent's previous figure would not be 1,000.
  add_entry("2025-09-30", "Rent", -99999, "Journal", "J0");   // before both quarters
  add_entry("2026-02-14", "Rent", 0, "Journal", "J4");        // the latest date is in February
  const json results = get_ask_results(company_id_, "quarter_compare");
  EXPECT_EQ(results["title"],
            "This quarter (2026-01-01 to 2026-03-31) vs previous quarter (2025-10-01 to 2025-12-31)");
  ASSERT_EQ(results["rows"].size(), 3u) << results.dump();
  // Rent is stored as −1000 and −1125 but reported as positive amounts; (1125 − 1000) / 1000 gives
  // +12.5%.
  EXPECT_EQ(results["rows"][0], (json{{"name", "Rent"}, {"parent", ""}, {"this_quarter_balance", 1125.0},
                                      {"prev_quarter_balance", 1000.0}, {"change_pct", "+12.5%"}}));
  // Rows run by this quarter's size: Rent 1,125, Freight 700, Sales 0. Freight has no ledger row,
  // so its parent is empty and it gets a dash because it has no previous figure.
  EXPECT_EQ(results["rows"][1]["name"], "Freight");
  EXPECT_EQ(results["rows"][1]["change_pct"], "—");
  EXPECT_EQ(results["rows"][2]["name"], "Sales");
  EXPECT_EQ(results["rows"][2]["parent"], "Sales Accounts");
  // Sales has only a previous-quarter figure, so it drops to nothing: −100.0%.
  EXPECT_EQ(results["rows"][2]["change_pct"], "-100.0%");
}

TEST_F(QueryPresets, EmptyBooksAndUnknownIds) {
  // When the company has no vouchers, the quarter preset still returns a title saying so, rather
  // than a title built from empty dates.
  EXPECT_EQ(get_ask_results(company_id_, "quarter_compare")["title"],
            "This quarter vs previous quarter — no voucher data synced");
  // An unknown id returns an empty title, empty columns and empty rows instead of failing.
  EXPECT_EQ(get_ask_results(company_id_, "no_such"),
            (json{{"title", ""}, {"columns", json::array()}, {"rows", json::array()}}));
  EXPECT_EQ(preset_ids().size(), 25u);
  // Every one of the 25 presets must give a non-empty title and no rows on an empty company.
  for (const auto& id : preset_ids()) {
    const json results = get_ask_results(company_id_, id);
    EXPECT_FALSE(results["title"].get<std::string>().empty()) << id;
    EXPECT_TRUE(results["rows"].empty()) << id;
  }
}

TEST_F(QueryPresets, WrongSideBalancesAndDebtors) {
  // A debtor with a positive (credit) balance and a creditor with a negative (debit) balance are
  // wrong-side; Ramesh's −9000 and Sales are not flagged.
  add_ledger("Advance From Asha", "Sundry Debtors", 2500);
  add_ledger("Ramesh", "Sundry Debtors", -9000);
  add_ledger("Overpaid Supplier", "Sundry Creditors", -700);
  add_ledger("Sales", "Sales Accounts", 50000);
  const json wrong = get_ask_results(company_id_, "negative_ledgers");
  ASSERT_EQ(wrong["rows"].size(), 2u);
  EXPECT_EQ(wrong["rows"][0], (json{{"name", "Advance From Asha"}, {"primary_group", "Sundry Debtors"},
                                    {"closing_balance", 2500.0}, {"expected", "Dr (Asset)"}}));
  EXPECT_EQ(wrong["rows"][1]["expected"], "Cr (Liability)");

  // Ramesh is billed 9,000 and receives 1,000, which nets to 8,000, reported as a positive amount.
  add_entry("2026-01-05", "Ramesh", -9000, "Sales", "S1");
  add_entry("2026-01-20", "Ramesh", 1000, "Receipt", "R1");
  add_entry("2026-01-05", "Sales", 9000, "Sales", "S1");
  const json overdue = get_ask_results(company_id_, "overdue_debtors");
  ASSERT_EQ(overdue["rows"].size(), 1u);
  EXPECT_EQ(overdue["rows"][0], (json{{"name", "Ramesh"}, {"net_balance", 8000.0},
                                      {"note", "Check aging in Outstanding report"}}));
  // The third argument maps a ledger name to a figure that ask_table appends as a third cell in
  // that ledger's row.
  const json table = ask_table("overdue_debtors", overdue, json{{"Ramesh", 3000.0}});
  ASSERT_EQ(table["rows"][0]["cells"].size(), 3u);
  EXPECT_EQ(table["rows"][0]["cells"][2]["value"], 3000.0);
  // The single S1 sale of 9,000 is both the top customer's total and January's sales total.
  EXPECT_EQ(get_ask_results(company_id_, "top_customers")["rows"][0], (json{{"name", "Ramesh"}, {"total", 9000.0}}));
  EXPECT_EQ(get_ask_results(company_id_, "monthly_sales")["rows"][0], (json{{"month", "2026-01"}, {"total", 9000.0}}));
}

}  // namespace
}  // namespace tarvelo::query
