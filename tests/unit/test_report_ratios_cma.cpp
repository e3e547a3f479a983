// Ratio analysis and CMA data on hand-made group figures with answers worked
// out by hand.
#include <gtest/gtest.h>

#include "reports/cma.hpp"
#include "reports/ratios.hpp"
#include "report_fixtures.hpp"
#include "store/db.hpp"

namespace tarvelo {
namespace {

using reports::json;

// Returns the first element of list whose key field equals name, scanning in order. On no match it
// records a non-fatal gtest failure and returns a reference to a function-static null json, so the
// returned reference stays valid after the call.
const json& find_named(const json& list, const std::string& key, const std::string& name) {
  for (const json& item : list) {
    if (item[key] == name) return item;
  }
  static const json missing;
  ADD_FAILURE() << "no entry " << name;
  return missing;
}

class Ratios : public testing::ReportTest {};

TEST_F(Ratios, DebtorDaysUseTheRoundedTurnover) {
  // A ratio with no basis is null (shown as a dash), never 0 x or 0 days.
  struct Case {
    // Both are positive amounts; the loop stores the debtors negated, the sign these fixtures give
    // debit balances.
    double sales, debtors;
    // These are json so that a case can expect null as well as a number.
    json turnover, days;
  };
  const Case cases[] = {
      {1'000, 3'00'000, 0.0, nullptr},     // turnover rounds to 0: no days
      {12'00'000, 2'00'000, 6.0, 61},      // 365 / 6 = 60.83
      {10'00'000, 3'00'000, 3.33, 110},    // 365 / 3.33 = 109.61, not 365 / 3.333 = 109.5
      {5'00'000, 0, nullptr, nullptr},     // no debtors
      {0, 50'000, 0.0, nullptr},           // no sales
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sales);
    // Each case starts from an empty groups_tally table, so one case's groups never add to the
    // next case's.
    auto db = store::get_db();
    store::execute(db, "DELETE FROM groups_tally");
    add_group("Sales Accounts", c.sales);
    add_group("Sundry Debtors", -c.debtors);
    json data = reports::get_ratio_analysis(company_id_);
    // The expected json is compared by value, so a null expectation fails on 0.0 and the reverse.
    EXPECT_EQ(find_named(data["activity"], "name", "Debtor Turnover")["curr"], c.turnover);
    EXPECT_EQ(find_named(data["activity"], "name", "Debtor Days")["curr"], c.days);
  }
}

// The second add_group figure is the previous year's. Direct Incomes join Sales Accounts to make
// the 10,00,000 sales (9,00,000 + 1,00,000).
TEST_F(Ratios, SnapshotWorkedExample) {
  // Sales 10,00,000; purchases 6,00,000; direct 50,000; indirect 1,00,000;
  // other income 20,000; stock 1,00,000 opening, 1,50,000 closing.
  add_group("Sales Accounts", 9'00'000, 7'00'000);
  add_group("Direct Incomes", 1'00'000, 0);
  add_group("Purchase Accounts", -6'00'000, -5'00'000);
  add_group("Direct Expenses", -50'000, -40'000);
  add_group("Indirect Expenses", -1'00'000, -80'000);
  add_group("Indirect Incomes", 20'000, 10'000);
  // The previous Stock-in-Hand of 1,00,000 is this year's opening stock in the cost of goods.
  add_group("Stock-in-Hand", -1'50'000, -1'00'000);
  // Current ratio 8,00,000 / 4,00,000 = 2.0; previous 6,00,000 / 4,00,000 = 1.5.
  add_group("Current Assets", -8'00'000, -6'00'000);
  add_group("Current Liabilities", 4'00'000, 4'00'000);
  // Total assets are 2,00,000 fixed + 8,00,000 current = 10,00,000. Total liabilities are current
  // liabilities 4,00,000 plus loans 1,00,000.
  add_group("Fixed Assets", -2'00'000, -2'00'000);
  add_group("Capital Account", 5'00'000, 4'00'000);
  add_group("Loans (Liability)", 1'00'000, 2'00'000);
  add_group("Sundry Debtors", -2'00'000);
  add_group("Sundry Creditors", 1'50'000);
  add_group("Cash-in-Hand", -10'000);
  add_group("Bank Accounts", -90'000);

  json data = reports::get_ratio_analysis(company_id_);
  // COGS = 6,00,000 + 50,000 + 1,00,000 - 1,50,000 = 6,00,000; GP = 4,00,000;
  // NP = 4,00,000 + 20,000 - 1,00,000 = 3,20,000.
  // Previous: COGS = 5,00,000 + 40,000 - 1,00,000 = 4,40,000; GP = 2,60,000; NP = 1,90,000.
  EXPECT_EQ(data["summary"].dump(),
            R"({"sales":1000000.0,"sales_prev":700000.0,"gross_profit":400000.0,"gross_profit_prev":260000.0,)"
            R"("net_profit":320000.0,"net_profit_prev":190000.0,"total_assets":1000000.0,)"
            R"("total_liabilities":500000.0,"net_worth":500000.0})");
  const json& p = data["profitability"];
  EXPECT_EQ(find_named(p, "name", "Gross Profit Margin")["curr"], 40.0);
  EXPECT_EQ(find_named(p, "name", "Gross Profit Margin")["prev"], 37.1);  // 37.14
  EXPECT_EQ(find_named(p, "name", "Net Profit Margin")["prev"], 27.1);    // 27.14
  // 3,20,000 / capital 5,00,000 = 64; previous 1,90,000 / 4,00,000 = 47.5.
  EXPECT_EQ(find_named(p, "name", "Return on Capital")["curr"], 64.0);
  EXPECT_EQ(find_named(p, "name", "Return on Capital")["prev"], 47.5);
  const json& l = data["liquidity"];
  EXPECT_EQ(find_named(l, "name", "Current Ratio")["curr"], 2.0);
  EXPECT_EQ(find_named(l, "name", "Current Ratio")["prev"], 1.5);  // opening figures
  // The benchmark is a string, not a number.
  EXPECT_EQ(find_named(l, "name", "Current Ratio")["benchmark"], "2.0");
  EXPECT_EQ(find_named(l, "name", "Quick Ratio")["curr"], 1.62);  // 6,50,000 / 4,00,000 = 1.625, a tie: to even
  EXPECT_EQ(find_named(l, "name", "Quick Ratio")["prev"], 1.25);
  // Cash plus bank, 10,000 + 90,000, over 4,00,000.
  EXPECT_EQ(find_named(l, "name", "Cash Ratio")["curr"], 0.25);
  // Cash Ratio carries no benchmark key at all, rather than a null one.
  EXPECT_FALSE(find_named(l, "name", "Cash Ratio").contains("benchmark"));
  const json& v = data["leverage"];
  // Total debt / equity: loans 1,00,000 / capital 5,00,000; before, 2,00,000 /
  // 4,00,000 (once (loans + current liabilities) / capital under another name).
  EXPECT_EQ(find_named(v, "name", "Total debt / equity")["curr"], 0.2);
  EXPECT_EQ(find_named(v, "name", "Total debt / equity")["prev"], 0.5);
  // Capital 5,00,000 over total assets 10,00,000, as a percent.
  EXPECT_EQ(find_named(v, "name", "Proprietary Ratio")["curr"], 50.0);
  const json& a = data["activity"];
  // Purchases 6,00,000 over creditors 1,50,000.
  EXPECT_EQ(find_named(a, "name", "Creditor Turnover")["curr"], 4.0);
  EXPECT_EQ(find_named(a, "name", "Creditor Days")["curr"], 91);  // 365 / 4 = 91.25
  EXPECT_EQ(find_named(a, "name", "Stock Turnover")["curr"], 4.0);
  // Fourteen ratios across the four sections; a ratio added or dropped fails here.
  EXPECT_EQ(data["profitability"].size() + data["liquidity"].size() + data["leverage"].size() +
                data["activity"].size(),
            14u);
}

TEST_F(Ratios, WithoutCapitalTheCapitalRatiosHaveNoBasis) {
  add_group("Sales Accounts", 1'00'000);
  add_group("Current Liabilities", 50'000);
  // Only sales and current liabilities are stored, so there is no capital to divide by.
  json data = reports::get_ratio_analysis(company_id_);
  // Nothing to divide by: no figure (once 0), shown as a dash.
  EXPECT_TRUE(find_named(data["profitability"], "name", "Return on Capital")["curr"].is_null());
  // curr_known false marks a ratio without a basis, alongside its null value.
  EXPECT_EQ(find_named(data["profitability"], "name", "Return on Capital")["curr_known"], false);
  EXPECT_TRUE(find_named(data["leverage"], "name", "Total debt / equity")["curr"].is_null());
  EXPECT_EQ(find_named(data["liquidity"], "name", "Current Ratio")["curr"], 0.0);  // no current assets: a true 0

  add_ledger("Sales", "Sales Accounts", 0);
  add_line("2025-05-01", "Sales", 1'00'000);
  json period = reports::get_ratio_analysis_for_period(company_id_, "2025-04-01", "2026-03-31");
  json all = json::array();
  // The period result is an array of sections, each with a ratios array; flattening them lets
  // find_named search all of them at once.
  for (const json& section : period) {
    for (const json& r : section["ratios"]) all.push_back(r);
  }
  // The period form has 12 ratios, against 14 in the snapshot form.
  EXPECT_EQ(all.size(), 12u);
  // Period values are display strings; the em dash stands for a ratio with no basis.
  EXPECT_EQ(find_named(all, "name", "Return on Equity (ROE)")["value"], "\u2014");
  EXPECT_EQ(find_named(all, "name", "Total debt / equity")["value"], "\u2014");
  EXPECT_EQ(find_named(all, "name", "Interest Coverage")["value"], "\u2014");
}

TEST_F(Ratios, PeriodWorkedExample) {
  add_ledger("Sales", "Sales Accounts", 0);
  add_ledger("Purchases", "Purchase Accounts", 0);
  add_ledger("Rent", "Indirect Expenses", 0);
  add_ledger("Interest on OD", "Indirect Expenses", 0);
  add_ledger("Commission Received", "Indirect Incomes", 0);
  // The fifth argument is the opening balance: equity 5,00,000, debtor 1,00,000, advance tax
  // 30,000 and GST 20,000.
  add_ledger("Owner", "Capital Account", 0, 0, 5'00'000);
  add_ledger("Ravi Traders", "Sundry Debtors", 0, 0, -1'00'000);
  add_ledger("Advance Tax", "Current Assets", 0, 0, -30'000);
  add_ledger("GST Payable", "Current Liabilities", 0, 0, 20'000);
  add_line("2025-05-01", "Sales", 12'34'567);
  // The sale is matched by a debit to the debtor, raising it to 1,00,000 + 12,34,567 = 13,34,567.
  add_line("2025-05-01", "Ravi Traders", -12'34'567);
  add_line("2025-05-02", "Purchases", -6'00'000);
  add_line("2025-05-03", "Rent", -1'00'000);
  add_line("2025-05-04", "Interest on OD", -10'000);
  add_line("2025-05-05", "Commission Received", 5'000);
  add_line("2025-03-31", "Sales", 99'999);       // before the period
  add_line("2025-04-30", "Advance Tax", -10'000);  // a balance line before the end date counts
  add_line("2025-10-01", "GST Payable", 70'000);   // after the end date

  json period = reports::get_ratio_analysis_for_period(company_id_, "2025-04-01", "2025-09-30");
  // Five sections in a fixed order; the indexed lookups below depend on that order.
  ASSERT_EQ(period.size(), 5u);
  std::vector<std::string> titles;
  for (const json& s : period) titles.push_back(s["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"Liquidity Ratios", "Profitability Ratios", "Efficiency Ratios",
                                              "Leverage Ratios", "Operating Ratios"}));
  // Current assets as the balance sheet holds them on the end date, sub-groups
  // included: "Advance Tax" 40,000 and the debtor filed under Sundry Debtors,
  // 13,34,567 (once left out, giving 40,000 / 20,000).
  const json& current = period[0]["ratios"][0];
  // 13,74,567 / 20,000 = 68.728, shown as 68.73. The detail groups digits by threes.
  EXPECT_EQ(current.dump(), R"({"name":"Current Ratio","value":"68.73","benchmark":"> 1.5",)"
                            R"j("detail":"Current Assets (1,374,567) / Current Liabilities (20,000)"})j");
  // Sales 12,34,567; expenses 7,10,000; income 5,000; net profit 5,29,567.
  const json& gp = period[1]["ratios"][0];
  EXPECT_EQ(gp["value"], "51.4%");  // (12,34,567 - 6,00,000) / 12,34,567
  EXPECT_EQ(gp["detail"], "Gross Profit (634,567) / Revenue (1,234,567)");
  EXPECT_EQ(period[1]["ratios"][1]["detail"], "Net Profit (529,567) / Revenue (1,234,567)");
  EXPECT_EQ(period[1]["ratios"][2]["value"], "105.9%");  // / equity 5,00,000
  // Interest coverage: (5,29,567 + 10,000) / 10,000.
  EXPECT_EQ(period[3]["ratios"][1]["value"], "53.96");
  EXPECT_EQ(period[3]["ratios"][1]["detail"], "(Profit + Interest) / Interest Expense (10,000)");
  // 12,34,567 / 13,34,567 = 0.925, shown to two places.
  EXPECT_EQ(period[2]["ratios"][0]["value"], "0.93");  // 12,34,567 / debtors 13,34,567
}

// Over a whole financial year the synced stock enters gross and net profit,
// as on the profit and loss statement for the same period; over a part of a
// year no stock is valued.
TEST_F(Ratios, PeriodProfitTakesTheStockOnlyForAWholeYear) {
  // Closing stock 50,000; the previous 30,000 serves as this year's opening.
  add_group("Stock-in-Hand", -50'000, -30'000);
  add_ledger("Sales", "Sales Accounts", 0);
  add_ledger("Purchases", "Purchase Accounts", 0);
  add_ledger("Rent", "Indirect Expenses", 0);
  add_line("2025-05-01", "Sales", 2'00'000);
  add_line("2025-05-02", "Purchases", -1'50'000);
  add_line("2025-05-03", "Rent", -10'000);
  // Returns the gross and net margin strings, the first two ratios of the second (profitability)
  // section.
  auto margins = [&](const std::string& from, const std::string& to) {
    json period = reports::get_ratio_analysis_for_period(company_id_, from, to);
    return std::make_pair(period[1]["ratios"][0]["value"].get<std::string>(),
                          period[1]["ratios"][1]["value"].get<std::string>());
  };
  // Cost of goods 30,000 + 1,50,000 - 50,000 = 1,30,000: gross 35 %, net 30 %.
  EXPECT_EQ(margins("2025-04-01", "2026-03-31"), std::make_pair(std::string("35.0%"), std::string("30.0%")));
  // A quarter values no stock, so cost of goods is the 1,50,000 purchases. Gross profit is 50,000
  // / 2,00,000 = 25 % and net 40,000 = 20 %.
  EXPECT_EQ(margins("2025-04-01", "2025-06-30"), std::make_pair(std::string("25.0%"), std::string("20.0%")));
}

TEST(WesternGrouped, CommaEveryThreeDigits) {
  const std::pair<double, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567.4, "1,234,567"}, {-5000, "-5,000"}, {999999.5, "1,000,000"}};
  for (const auto& [amount, text] : cases) EXPECT_EQ(reports::western_grouped(amount), text) << amount;
}

// Adds set_growth, which writes the company's projected growth rate in the json form under test.
class Cma : public testing::ReportTest {
 protected:
  // Deletes every company_profile row first, so each call replaces the last. Null leaves no row, a
  // string is stored as text and any other json as a double.
  void set_growth(const json& pct) {
    auto db = store::get_db();
    store::execute(db, "DELETE FROM company_profile");
    if (pct.is_null()) return;
    if (pct.is_string()) {
      store::execute(db, "INSERT INTO company_profile (company_id, projected_growth_pct) VALUES (?, ?)", company_id_,
                     pct.get<std::string>());
    } else {
      store::execute(db, "INSERT INTO company_profile (company_id, projected_growth_pct) VALUES (?, ?)", company_id_,
                     pct.get<double>());
    }
  }
};

TEST_F(Cma, GrowthRateComesFromTheProfile) {
  add_group("Sales Accounts", 1'00'000);
  struct Case {
    json stored;
    int64_t growth_pct;
    double projected_sales;
  };
  const Case cases[] = {
      {nullptr, 15, 1'15'000}, {0.0, 15, 1'15'000}, {"", 15, 1'15'000},
      {29.0, 29, 1'29'000},    {12.5, 12, 1'12'500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.dump());
    set_growth(c.stored);
    json data = reports::get_cma_data(company_id_);
    EXPECT_EQ(data["growth_pct"], c.growth_pct);
    EXPECT_NEAR(data["operating_statement"][0]["proj"].get<double>(), c.projected_sales, 1e-6);
  }
}

TEST_F(Cma, RecordHasTheStatementsInOrder) {
  json data = reports::get_cma_data(company_id_);
  std::vector<std::string> keys;
  for (const auto& [key, value] : data.items()) keys.push_back(key);
  // The expected order is not alphabetical, so this check relies on reports::json keeping keys in
  // insertion order.
  EXPECT_EQ(keys, (std::vector<std::string>{"company_name", "profile", "operating_statement", "balance_sheet_sources",
                                            "balance_sheet_application", "working_capital", "ratios",
                                            "growth_pct"}));
  EXPECT_EQ(data["company_name"], "Hand Made Traders");
  EXPECT_EQ(data["profile"], json::object());
  EXPECT_EQ(data["operating_statement"].size(), 15u);
  EXPECT_EQ(data["balance_sheet_sources"].size(), 7u);
  EXPECT_EQ(data["balance_sheet_application"].size(), 13u);
  EXPECT_EQ(data["ratios"].size(), 11u);
  // No stored groups: every figure is 0.
  for (const json& row : data["operating_statement"]) EXPECT_EQ(row["curr"], 0.0) << row["item"];
  int highlighted = 0;
  // contains yields a bool, counted as 0 or 1; exactly three rows carry a highlight key.
  for (const json& row : data["operating_statement"]) highlighted += row.contains("highlight");
  EXPECT_EQ(highlighted, 3);
  // The third application row is a bold section heading with zero amounts.
  EXPECT_EQ(data["balance_sheet_application"][2].dump(),
            R"({"item":"Current Assets:","prev":0.0,"curr":0.0,"bold":true,"section":true})");
  // An unknown company id yields an empty name rather than an error.
  EXPECT_EQ(reports::get_cma_data(9999)["company_name"], "");
}

TEST_F(Cma, LossCarriesNoTaxAndAHalfDeductedProfitAfterTax) {
  // Sales 1,00,000 and purchases 2,00,000, nothing else: PBT = -1,00,000.
  add_group("Sales Accounts", 1'00'000);
  add_group("Purchase Accounts", -2'00'000);
  json data = reports::get_cma_data(company_id_);
  const json& os = data["operating_statement"];
  EXPECT_EQ(find_named(os, "item", "Profit Before Tax")["curr"], -1'00'000.0);
  EXPECT_EQ(find_named(os, "item", "Tax Provision (estimated 25%)")["curr"], 0.0);
  // After-tax profit is the pretax loss × 0.75 = -75,000, though the tax row is 0.
  EXPECT_EQ(find_named(os, "item", "Net Profit After Tax")["curr"], -75'000.0);
  EXPECT_LT(find_named(data["ratios"], "name", "Net Profit Margin")["value"].get<double>(), 0);
  // -75,000 / 1,00,000 sales, as a percent.
  EXPECT_EQ(find_named(data["ratios"], "name", "Net Profit Margin")["value"], -75.0);
  // Projected PBT = -1,00,000 × 1.18; projected tax still 0.
  EXPECT_NEAR(find_named(os, "item", "Profit Before Tax")["proj"].get<double>(), -1'18'000, 1e-6);
  EXPECT_EQ(find_named(os, "item", "Tax Provision (estimated 25%)")["proj"], 0.0);
}

TEST_F(Cma, DepreciationAndInterestFromIndirectExpenseLedgers) {
  add_group("Sales Accounts", 10'00'000);
  add_group("Indirect Expenses", -1'00'000, -60'000);
  add_ledger("Interest on Finance Lease", "Indirect Expenses", -10'000, -4'000);
  // Named for depreciation, this 20,000 fills the Depreciation row (15,000 previous).
  add_ledger("Depreciation on finance assets", "Indirect Expenses", -20'000, -15'000);
  add_ledger("Bank Charges", "Indirect Expenses", -1'000);
  add_ledger("Rent", "Indirect Expenses", -30'000);
  // Filed under Sundry Creditors, so it enters neither row despite its name.
  add_ledger("Interest on Loan", "Sundry Creditors", -99'000);  // not an indirect expense
  json data = reports::get_cma_data(company_id_);
  const json& os = data["operating_statement"];
  EXPECT_EQ(find_named(os, "item", "Depreciation")["curr"], 20'000.0);
  EXPECT_EQ(find_named(os, "item", "Depreciation")["prev"], 15'000.0);
  EXPECT_NEAR(find_named(os, "item", "Depreciation")["proj"].get<double>(), 22'000, 1e-6);
  // Interest: 10,000 (once, though it names "interest" and "finance") + 20,000 + 1,000.
  EXPECT_EQ(find_named(os, "item", "Interest & Finance Charges")["curr"], 31'000.0);
  // Previous interest is 4,000 + 15,000; Bank Charges and Rent have no previous figure.
  EXPECT_EQ(find_named(os, "item", "Interest & Finance Charges")["prev"], 19'000.0);
  // Operating expenses 1,00,000 - 20,000 - 31,000; PBDIT 10,00,000 - 49,000.
  EXPECT_EQ(find_named(os, "item", "Selling, Admin & Other Expenses")["curr"], 49'000.0);
  EXPECT_EQ(find_named(os, "item", "PBDIT (Profit Before Dep, Interest & Tax)")["curr"], 9'51'000.0);
  // PBDIT 9,51,000 less depreciation 20,000 and interest 31,000.
  EXPECT_EQ(find_named(os, "item", "Profit Before Tax")["curr"], 9'00'000.0);
  EXPECT_EQ(find_named(data["ratios"], "name", "Interest Coverage")["value"], 30.68);  // 9,51,000 / 31,000
}

TEST_F(Cma, WorkingCapitalAndSecondMethodOfLending) {
  add_group("Sales Accounts", 12'00'000);
  add_group("Purchase Accounts", -6'00'000);
  add_group("Current Assets", -10'00'000);
  add_group("Current Liabilities", 8'00'000);
  add_group("Stock-in-Hand", -1'00'000);
  add_group("Sundry Creditors", 75'000);
  add_group("Cash-in-Hand", -20'000);
  json wc = reports::get_cma_data(company_id_)["working_capital"];
  // Under the second method, 75 % of the 10,00,000 current assets is set against the 8,00,000
  // current liabilities, and the negative result is floored at 0.
  EXPECT_EQ(wc["permissible_m2"], 0.0);  // 7,50,000 - 8,00,000 is negative
  // Current assets 10,00,000 less current liabilities 8,00,000.
  EXPECT_EQ(wc["wc_gap"], 2'00'000.0);
  // The 50,000 base equals the 6,00,000 purchases over 12 months.
  EXPECT_EQ(wc["stock"]["days"], 60);     // 1,00,000 / 50,000 × 30
  EXPECT_EQ(wc["creditors"]["days"], 45);  // 75,000 / 50,000 × 30
  EXPECT_EQ(wc["debtors"].dump(), R"({"amount":0.0,"days":0})");  // no Sundry Debtors group
  // 10,00,000 current assets less stock 1,00,000 and cash 20,000.
  EXPECT_EQ(wc["other_ca"]["amount"], 8'80'000.0);
  // 8,00,000 current liabilities less creditors 75,000.
  EXPECT_EQ(wc["other_cl"]["amount"], 7'25'000.0);
  json data = reports::get_cma_data(company_id_);
  EXPECT_EQ(find_named(data["ratios"], "name", "Debtor Turnover (days)")["value"], 0);
  // 10,00,000 / 8,00,000.
  EXPECT_EQ(find_named(data["ratios"], "name", "Current Ratio")["value"], 1.25);
  // Other current assets in the balance-sheet analysis keep the stock.
  EXPECT_EQ(find_named(data["balance_sheet_application"], "item", "  Other Current Assets")["curr"], 9'80'000.0);
}

}  // namespace
}  // namespace tarvelo
