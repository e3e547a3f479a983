// Ledger list, ledger detail, group drill-down and clients overview on small
// hand-made books.
#include <gtest/gtest.h>

#include "reports/clients.hpp"
#include "reports/ledgers.hpp"
#include "report_fixtures.hpp"
#include "store/db.hpp"
#include "store/ledger_month_totals.hpp"
#include "web/http.hpp"

namespace tarvelo {
namespace {

using reports::json;

// Keeps the rows' order, so comparing the returned vector checks both which rows came back and how
// they were sorted.
std::vector<std::string> names(const std::vector<json>& rows) {
  std::vector<std::string> out;
  for (const json& r : rows) out.push_back(r["name"]);
  return out;
}

class Ledgers : public testing::ReportTest {
 protected:
  // Writes one Payment line straight into voucher_ledger_entries and then rebuilds the company's
  // month totals, so the stored monthly figures match the lines just added; skipping the rebuild
  // would leave them out of step with the lines.
  void add_voucher(const std::string& date, const std::string& ledger, double amount, const std::string& number) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO voucher_ledger_entries (company_id, date, ledger_name, amount, voucher_type, "
                   "voucher_number) VALUES (?, ?, ?, ?, 'Payment', ?)",
                   company_id_, date, ledger, amount, number);
    store::rebuild_ledger_month_totals(db, company_id_);
  }
};

// Search is matched against the ledger name, its parent and its stored group, and the results are
// ordered by the size of the closing balance whatever its sign.
TEST_F(Ledgers, SearchIsCaseInsensitiveWithWildcards) {
  add_ledger("Loan A/c", "Loans (Liability)", 50'000);
  add_ledger("Rent", "Indirect Expenses", -1'000, 0, 0, "Office Costs");
  add_ledger("Dormant Party", "Sundry Debtors", 0);
  add_ledger("ОАО Строй", "Sundry Creditors", 200);   // Cyrillic capitals
  add_ledger("100% Export", "Direct Incomes", 9'000);
  add_ledger("रमेश ट्रेडर्स", "Sundry Debtors", -700);
  struct Case {
    const char* search;
    std::vector<std::string> expected;  // by |closing| descending
  };
  // Worked order for "e%t": 100% Export 9,000, Rent 1,000, रमेश ट्रेडर्स 700, ОАО Строй 200 and
  // Dormant Party 0, which are the absolute closing balances in descending order.
  const Case cases[] = {
      {"a_c", {"Loan A/c"}},                 // "_" is any one character
      {"LOAN", {"Loan A/c"}},
      {"office", {"Rent"}},                   // parent matches
      {"sundry d", {"रमेश ट्रेडर्स", "Dormant Party"}},  // stored group matches; zero balance included
      {"dormant", {"Dormant Party"}},
      {"оао строй", {"ОАО Строй"}},          // lower case of another script
      {"रमेश", {"रमेश ट्रेडर्स"}},
      {"100%", {"100% Export"}},            // a "%" of the text is a wildcard too
      {"e%t", {"100% Export", "Rent", "रमेश ट्रेडर्स", "ОАО Строй", "Dormant Party"}},  // "%" is any run
      {"l%a/c", {"Loan A/c"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    // Labels any failure inside this iteration with the search text, so a failing case can be told
    // apart from the others.
    SCOPED_TRACE(c.search);
    EXPECT_EQ(names(reports::get_ledger_list(company_id_, c.search)), c.expected);
  }
  // Without a search only ledgers with a balance, biggest first.
  EXPECT_EQ(names(reports::get_ledger_list(company_id_, "")),
            (std::vector<std::string>{"Loan A/c", "100% Export", "Rent", "रमेश ट्रेडर्स", "ОАО Строй"}));
  // at(0) throws instead of reading past the end if the search unexpectedly returned no row.
  auto row = reports::get_ledger_list(company_id_, "rent").at(0);
  std::vector<std::string> keys;
  // The expected key order is not alphabetical, so this checks the order in which the list row's
  // fields are emitted, not just which fields are present.
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "parent", "primary_group", "closing_balance", "prev_year_balance",
                                            "opening_balance"}));
}

// Amounts below zero count as debit and amounts above zero as credit in the monthly summary, while
// vouchers and months are listed in opposite orders.
TEST_F(Ledgers, DetailListsNewestFirstAndSumsEachMonth) {
  add_ledger("Loan A/c", "Loans (Liability)", 1'200, 0, 1'000, "Loans (Liability)");
  add_voucher("2025-05-10", "Loan A/c", -500, "P-1");
  add_voucher("2025-05-10", "Loan A/c", 200, "P-2");
  add_voucher("2025-04-02", "Loan A/c", 300, "P-0");
  add_voucher("2025-06-01", "Loan A/c", 50, "P-3");
  // A line on another ledger, dated inside the same months, must not reach this ledger's vouchers
  // or sums.
  add_voucher("2025-06-01", "Other", 999, "X");

  auto detail = reports::get_ledger_detail(company_id_, "Loan A/c");
  ASSERT_TRUE(detail.info.is_object());
  EXPECT_EQ(detail.info.dump(), R"j({"name":"Loan A/c","parent":"Loans (Liability)","primary_group":"Loans (Liability)",)j"
                                R"j("closing_balance":1200.0,"prev_year_balance":0.0,"opening_balance":1000.0})j");
  std::vector<std::string> order;
  for (const json& v : detail.vouchers) order.push_back(v["voucher_number"]);
  // Newest date first; within a date the line stored last comes first.
  EXPECT_EQ(order, (std::vector<std::string>{"P-3", "P-2", "P-1", "P-0"}));
  EXPECT_EQ(detail.vouchers[0].dump(),
            R"({"date":"2025-06-01","voucher_type":"Payment","voucher_number":"P-3","amount":50.0})");
  ASSERT_EQ(detail.monthly_summary.size(), 3u);
  // May holds -500 and +200: debit 500, credit 200, net -500 + 200 = -300.
  EXPECT_EQ(detail.monthly_summary[1].dump(), R"({"month":"2025-05","debit":500.0,"credit":200.0,"net":-300.0})");
  // Months run oldest first, April to June, unlike the voucher list.
  EXPECT_EQ(detail.monthly_summary[0]["month"], "2025-04");

  // Unlike get_ledger_detail, the period form returns the full stored ledger row as info; only the
  // two 10 May lines fall inside May.
  auto period = reports::get_ledger_detail_for_period(company_id_, "Loan A/c", "2025-05-01", "2025-05-31");
  EXPECT_TRUE(period.info.contains("id"));  // the whole stored row
  EXPECT_TRUE(period.info.contains("synced_at"));
  EXPECT_EQ(period.vouchers.size(), 2u);
  EXPECT_EQ(period.monthly_summary.size(), 1u);

  // Lookup is by exact, case-sensitive name, unlike the list search; a miss gives null info and
  // empty lists, not an exception.
  auto missing = reports::get_ledger_detail(company_id_, "loan a/c");  // exact name only
  EXPECT_TRUE(missing.info.is_null());
  EXPECT_TRUE(missing.vouchers.empty());
  EXPECT_TRUE(missing.monthly_summary.empty());
}

// Ledgers and sub-groups with a zero closing balance are left out; ledgers are sorted by the size
// of their balance.
TEST_F(Ledgers, GroupDrilldownListsLedgersAndSubGroupsWithABalance) {
  add_group("Sundry Debtors", -3'000, -1'000);
  {
    // Two sub-groups are inserted directly, one with a balance and one at zero, to show that only
    // the non-zero one is listed.
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO groups_tally (company_id, name, parent, closing_balance, prev_year_balance) VALUES "
                   "(?, 'Delhi Debtors', 'Sundry Debtors', -500, 0), (?, 'Old Debtors', 'Sundry Debtors', 0, 0)",
                   company_id_, company_id_);
  }
  add_ledger("Ravi", "Sundry Debtors", -1'000);
  add_ledger("Sita", "Sundry Debtors", -2'000);
  add_ledger("Closed Party", "Sundry Debtors", 0);
  // Mohan sits under the Delhi Debtors sub-group, yet is expected among Sundry Debtors' own
  // ledgers through the last fixture argument.
  add_ledger("Mohan", "Delhi Debtors", -500, 0, 0, "Sundry Debtors");  // parent names the group

  json data = reports::get_group_drilldown(company_id_, "Sundry Debtors");
  EXPECT_EQ(data["group"]["closing_balance"], -3'000.0);
  EXPECT_TRUE(data["group"].contains("id"));
  // Sita 2,000, Ravi 1,000, Mohan 500 by magnitude; Closed Party at zero is dropped.
  EXPECT_EQ(names(data["ledgers"].get<std::vector<json>>()), (std::vector<std::string>{"Sita", "Ravi", "Mohan"}));
  // Drill-down ledger rows carry eight fields, more than the six of a ledger list row.
  EXPECT_EQ(data["ledgers"][0].size(), 8u);
  EXPECT_EQ(data["sub_groups"].dump(), R"([{"name":"Delhi Debtors","closing_balance":-500.0,"prev_year_balance":0.0}])");

  // An unknown group gives a zero-valued stub carrying the requested name and an empty ledger
  // list, not an error.
  json unknown = reports::get_group_drilldown(company_id_, "No Such Group");
  EXPECT_EQ(unknown["group"].dump(), R"({"name":"No Such Group","closing_balance":0.0,"prev_year_balance":0.0})");
  EXPECT_TRUE(unknown["ledgers"].empty());
}

// Ledger figures over a period come from summing lines, not from stored closing balances, with the
// comparison taken as the year before the period.
TEST_F(Ledgers, GroupDrilldownOverAPeriodSumsLines) {
  add_ledger("Rent", "Office Costs", 0);
  add_ledger("Power", "Office Costs", 0);
  // Idle has a stored balance but no lines, so it is not expected among the period's ledgers.
  add_ledger("Idle", "Office Costs", -5'000);
  add_line("2025-05-01", "Rent", -100);
  add_line("2024-05-01", "Rent", -80);
  add_line("2025-06-01", "Power", -300);
  add_line("2024-03-31", "Power", -999);  // before the comparison period

  json data = reports::get_group_drilldown_for_period(company_id_, "Office Costs", "2025-04-01", "2026-03-31");
  // Power 300 ranks above Rent 100; Rent's -80 line of 2024 falls in the comparison year,
  // 2024-04-01 to 2025-03-31, and Power's -999 line falls before it.
  EXPECT_EQ(names(data["ledgers"].get<std::vector<json>>()), (std::vector<std::string>{"Power", "Rent"}));
  EXPECT_EQ(data["ledgers"][1]["closing_balance"], -100.0);
  EXPECT_EQ(data["ledgers"][1]["prev_year_balance"], -80.0);
  // No stored group row: its figures are the sums of the listed magnitudes.
  EXPECT_EQ(data["group"].dump(), R"({"name":"Office Costs","closing_balance":400.0,"prev_year_balance":80.0})");
}

// Encoding a name twice and decoding twice must give back the exact name, including "/", "%", "+"
// and a malformed "%zz".
TEST(LedgerPath, NamesSurviveTwoRoundsOfEncoding) {
  for (const std::string name : {"Loan A/c", "R&D 100% <Test>", "रमेश ट्रेडर्स", "A+B Co.", "Bad %zz"}) {
    std::string link = web::url_encode(web::url_encode(name));
    // No raw "/" survives encoding, so a name such as "Loan A/c" stays within one path segment.
    EXPECT_EQ(link.find('/'), std::string::npos) << name;
    EXPECT_EQ(web::url_decode(web::url_decode(link)), name);
  }
  EXPECT_EQ(web::url_decode("Loan A%2Fc"), "Loan A/c");
  EXPECT_EQ(web::url_decode("50%"), "50%");    // a lone "%" stays
  EXPECT_EQ(web::url_decode("a+b"), "a+b");    // "+" is not a space in a path
}

// Shares the ReportTest fixture, which provides company_id_ and the add_* helpers used below.
class Clients : public testing::ReportTest {};

// Health is judged from the net margin: 3% or more is good, a loss is bad and anything else is
// warn; with no sales, a loss is bad and a zero result is warn.
TEST_F(Clients, HealthFollowsTheNetMargin) {
  struct Case {
    const char* name;
    double sales, indirect_expenses;
    const char* health;
    double net_pct;
  };
  // Names start A to E so that the overview's name order matches the order of this table.
  const Case cases[] = {
      {"A two percent", 1'00'000, 98'000, "warn", 2.0},
      {"B three percent", 1'00'000, 97'000, "good", 3.0},
      {"C loss", 1'00'000, 1'00'001, "bad", -0.0},
      {"D no sales", 0, 0, "warn", 0.0},
      {"E no sales and a loss", 0, 10, "bad", 0.0},
  };
  std::vector<int64_t> ids;
  for (const Case& c : cases) {
    int64_t id = add_company(c.name);
    ids.push_back(id);
    // The trailing id puts the group under that new company, not under the fixture's default one.
    add_group("Sales Accounts", c.sales, 0, id);
    // Expenses are entered as negative (debit) balances while sales are positive (credit).
    add_group("Indirect Expenses", -c.indirect_expenses, 0, id);
  }
  auto rows = reports::get_clients_overview(ids);
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(rows[i]["name"], cases[i].name);
    EXPECT_EQ(rows[i]["health"], cases[i].health);
  }
  EXPECT_EQ(rows[0]["net_profit_pct"], 2.0);
}

// Sales 8,00,000 + 2,00,000 of direct incomes = 10,00,000, so GP 4,30,000 is 43% and NP 2,90,000
// is 29%; opening stock 50,000 comes from the Stock-in-Hand previous-year figure.
TEST_F(Clients, FiguresFromGroupsAndLedgers) {
  add_group("Sales Accounts", 8'00'000);
  add_group("Direct Incomes", 2'00'000);
  add_group("Purchase Accounts", -5'00'000);
  add_group("Direct Expenses", -1'00'000);
  add_group("Indirect Expenses", -1'50'000);
  add_group("Indirect Incomes", 10'000);
  add_group("Stock-in-Hand", -80'000, -50'000);
  add_group("Cash-in-Hand", -7'000);
  // Receivables count only debit debtor balances: 40,000, not 40,000 - 5,000.
  add_ledger("Ravi", "Sundry Debtors", -40'000);
  add_ledger("Advance from Sita", "Sundry Debtors", 5'000);  // credit: not receivable
  add_ledger("Supplier", "Sundry Creditors", 30'000);
  add_ledger("HDFC", "Bank Accounts", -60'000);
  // Cash and bank: 7,000 + 60,000 - 25,000 = 42,000.
  add_ledger("SBI OD", "Bank OD A/c", 25'000);  // an overdraft reduces cash and bank
  // Without a list of ids every active company is reported; here only the fixture's company
  // exists.
  auto rows = reports::get_clients_overview(std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  // COGS = 50,000 + 5,00,000 + 1,00,000 - 80,000 = 5,70,000; GP = 4,30,000;
  // NP = 4,30,000 + 10,000 - 1,50,000 = 2,90,000.
  EXPECT_EQ(rows[0].dump(),
            json({{"id", company_id_},
                  {"name", "Hand Made Traders"},
                  {"sales", 10'00'000.0},
                  {"gross_profit", 4'30'000.0},
                  {"gross_profit_pct", 43.0},
                  {"net_profit", 2'90'000.0},
                  {"net_profit_pct", 29.0},
                  {"receivables", 40'000.0},
                  {"payables", 30'000.0},
                  {"cash_bank", 42'000.0},
                  {"closing_stock", 80'000.0},
                  {"last_synced_at", nullptr},
                  {"health", "good"}})
                .dump());
}

TEST_F(Clients, AllActiveCompaniesByNameOrOnlyTheNamedOnes) {
  int64_t zeta = add_company("Zeta Stores");
  int64_t alpha = add_company("Alpha Mills");
  int64_t closed = add_company("Closed Co");
  {
    auto db = store::get_db();
    // Marks one company inactive so the default overview must leave it out.
    store::execute(db, "UPDATE companies SET is_active = 0 WHERE id = ?", closed);
  }
  EXPECT_EQ(names(reports::get_clients_overview(std::nullopt)),
            (std::vector<std::string>{"Alpha Mills", "Hand Made Traders", "Zeta Stores"}));
  // Ids passed out of order still come back sorted by name.
  EXPECT_EQ(names(reports::get_clients_overview(std::vector<int64_t>{zeta, alpha})),
            (std::vector<std::string>{"Alpha Mills", "Zeta Stores"}));
  // An empty id list returns nothing, unlike std::nullopt, which means all active companies.
  EXPECT_TRUE(reports::get_clients_overview(std::vector<int64_t>{}).empty());
}

}  // namespace
}  // namespace tarvelo
