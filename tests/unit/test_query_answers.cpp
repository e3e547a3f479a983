// Query-bar answers on tiny hand-made books, in English and Hindi.
#include <gtest/gtest.h>

#include "query/handlers.hpp"
#include "query/process.hpp"
#include "report_fixtures.hpp"

namespace tarvelo::query {
namespace {

// The fixture asks its questions of company_id_. The `other_` field holds a second company's id
// once a test adds one.
class QueryAnswers : public testing::ReportTest {
 protected:
  // Without a scope, the answer covers company_id_ alone.
  json ask(const std::string& question, const Scope& scope = std::nullopt) {
    return process_query(company_id_, question, scope);
  }
  // Writes a contact row directly into ledger_masters. Any field absent from `fields` is stored as
  // an empty string, and a company of 0 means the fixture company.
  void add_master(const std::string& ledger, const json& fields, int64_t company = 0) {
    auto db = store::get_db();
    store::execute(db,
                   "INSERT INTO ledger_masters (company_id, ledger_name, gstin, pan, phone, email, address, "
                   "bank_name, bank_account_number, ifsc_code, state_name, credit_period, contact_person) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   company ? company : company_id_, ledger, fields.value("gstin", ""), fields.value("pan", ""),
                   fields.value("phone", ""), fields.value("email", ""), fields.value("address", ""),
                   fields.value("bank_name", ""), fields.value("bank_account_number", ""),
                   fields.value("ifsc_code", ""), fields.value("state_name", ""), fields.value("credit_period", ""),
                   fields.value("contact_person", ""));
  }
  // The names given here are the ones the answers print in brackets before each firm's figures.
  Scope both() { return std::vector<ScopeCompany>{{company_id_, "Hand Made Traders"}, {other_, "Other & Sons"}}; }
  int64_t other_ = 0;
};

// A debtor's negative balance is money owed to the firm. The credit-side debtor and the zero one
// fall outside the total, so 50,000 + 25,000 gives ₹75,000 from 2 parties. The payable side works
// the same way: only the 40,000 credit counts.
TEST_F(QueryAnswers, DebtorsTotalsAndTopList) {
  add_ledger("Asha Stores", "Sundry Debtors", -50000);
  add_ledger("Bala Agencies", "Sundry Debtors", -25000);
  add_ledger("Chetan Advance", "Sundry Debtors", 10000);
  add_ledger("Dormant Party", "Sundry Debtors", 0);
  add_ledger("Mill Supplies", "Sundry Creditors", 40000);
  add_ledger("Advance to Mill", "Sundry Creditors", -5000);
  // The totals are the outstanding page's, which reads the parties' lines.
  for (const auto& [name, amount] : std::vector<std::pair<std::string, double>>{
           {"Asha Stores", -50000}, {"Bala Agencies", -25000}, {"Chetan Advance", 10000},
           {"Mill Supplies", 40000}, {"Advance to Mill", -5000}}) {
    // Each party's line repeats its closing balance, so the line-based outstanding figures agree
    // with the ledger balances.
    add_line("2026-01-10", name, amount);
  }

  json en = ask("total receivable");
  EXPECT_EQ(en["answer"], "Total receivable: ₹75,000 from 2 parties");
  EXPECT_EQ(en["data"], (json{{"total", 75000.0}, {"count", 2}}));
  EXPECT_EQ(en["link"], (json{{"href", "/reports/outstanding"}, {"label", "See outstanding →"}}));
  EXPECT_EQ(ask("kitna lena")["answer"], "Total lena: ₹75,000 — 2 parties se");
  EXPECT_EQ(ask("creditors")["answer"], "Total payable: ₹40,000 to 1 parties");
  EXPECT_EQ(ask("kitna dena hai")["answer"], "Total dena: ₹40,000 — 1 parties ko");

  // The top lists rank by the size of a balance, whatever its side. The credit-side debtor still
  // appears as ₹10,000, and the debit-side creditor as ₹5,000. The zero balance is left out, which
  // leaves 3 rows.
  json top = ask("top debtors");
  EXPECT_EQ(top["intent"], "top_debtors");
  EXPECT_EQ(top["answer"],
            "Top debtors:\n  • Asha Stores: ₹50,000\n  • Bala Agencies: ₹25,000\n  • Chetan Advance: ₹10,000");
  EXPECT_EQ(top["data"]["rows"].size(), 3u);
  EXPECT_EQ(top["link"], (json{{"href", "/ask?q=top_debtors"}, {"label", "Full list →"}}));
  EXPECT_EQ(ask("sabse zyada lena kitna hai")["answer"].get<std::string>().substr(0, 22), "Sabse zyada lena inse:");
  // Top customers are ranked by what they bought, not by what they owe.
  json by_sales = ask("top sales");
  EXPECT_EQ(by_sales["intent"], "top_customers_by_sales");
  EXPECT_EQ(by_sales["answer"].get<std::string>().substr(0, 25), "No sales to customers (1 ");
  EXPECT_EQ(ask("top creditors")["answer"], "Top creditors:\n  • Mill Supplies: ₹40,000\n  • Advance to Mill: ₹5,000");
  // No expense ledgers exist, so the reply is a fixed sentence and data is null.
  json none = ask("top expenses");
  EXPECT_EQ(none["answer"], "No expense data.");
  EXPECT_TRUE(none["data"].is_null());
}

// The balance of -12500.6 prints as ₹12,501 receivable, rounded to whole rupees. The master items
// follow in a fixed order: GSTIN, phone, account with IFSC, then state.
TEST_F(QueryAnswers, PartyBalanceAndMaster) {
  add_ledger("Ramesh", "Sundry Debtors", -12500.6);
  add_ledger("Zero Traders", "Sundry Debtors", 0);
  add_master("Ramesh", {{"gstin", "27ABCDE1234F1Z5"}, {"phone", "98200 12345"}, {"bank_account_number", "001122"},
                        {"ifsc_code", "HDFC0001"}, {"state_name", "Maharashtra"}});

  json en = ask("ramesh balance");
  EXPECT_EQ(en["intent"], "party_balance");
  EXPECT_EQ(en["answer"],
            "Ramesh: ₹12,501 receivable\nGroup: Sundry Debtors\n  • GSTIN: 27ABCDE1234F1Z5\n  • Phone: 98200 12345\n"
            "  • Bank A/c 001122 (IFSC HDFC0001)\n  • State: Maharashtra");
  EXPECT_EQ(en["link"]["href"], "/reports/ledger/Ramesh?company_id=" + std::to_string(company_id_));
  EXPECT_EQ(en["link"]["label"], "View full ledger →");
  EXPECT_EQ(en["data"]["master"]["gstin"], "27ABCDE1234F1Z5");

  // A zero balance reads "zero balance" in English but just "zero" in the Hindi phrasing. A ledger
  // without a master row shows only its group.
  EXPECT_EQ(ask("zero traders")["answer"], "Zero Traders: ₹0 zero balance\nGroup: Sundry Debtors");
  EXPECT_EQ(ask("zero traders ka baaki hai")["answer"], "Zero Traders: ₹0 zero\nGroup: Sundry Debtors");
  // A word no ledger bears is not taken for a name: the reply says so.
  json hindi_none = ask("mohan ka baaki hai");
  EXPECT_EQ(hindi_none["intent"], "unknown");
  // rfind with position 0 returning 0 checks that the answer begins with this text.
  EXPECT_EQ(hindi_none["answer"].get<std::string>().rfind("\"mohan\" naam ka koi account nahi mila.", 0), 0u);
  EXPECT_EQ(ask("mohan phone")["answer"].get<std::string>().rfind("No account name matches \"mohan\".", 0), 0u);

  // A single-field question puts the value in copyable as well, with its label. The field key goes
  // in data.
  json phone = ask("ramesh phone");
  EXPECT_EQ(phone["answer"], "Ramesh\nPhone: 98200 12345");
  EXPECT_EQ(phone["copyable"], (json{{"value", "98200 12345"}, {"label", "Phone"}}));
  EXPECT_EQ(phone["data"]["field"], "phone");
  EXPECT_EQ(ask("ramesh email")["answer"], "Ramesh: no Email on record.");
  EXPECT_EQ(ask("ramesh ka pan kitna")["answer"], "Ramesh: PAN record mein nahi mila.");
  // For bank details, the account number is the copyable value, not the IFSC.
  json bank = ask("ramesh bank_details");
  EXPECT_EQ(bank["answer"], "Ramesh\n  A/c No: 001122\n  IFSC: HDFC0001");
  EXPECT_EQ(bank["copyable"], (json{{"value", "001122"}, {"label", "Account number"}}));
  EXPECT_EQ(ask("zero traders ifsc")["answer"], "Zero Traders: no bank details on record.");
  // A ledger with no master row gets an empty master object and a note that only its balance is
  // known.
  json contact = ask("zero traders contact");
  EXPECT_EQ(contact["answer"], "Zero Traders\n  (no master record — only ledger balance known)");
  EXPECT_EQ(contact["data"]["master"], json::object());

  // A request for the ledger itself answers with a redirect to the ledger page, not with figures.
  json ledger = ask("ramesh ka khata");
  EXPECT_EQ(ledger["intent"], "party_ledger");
  EXPECT_EQ(ledger["answer"], "Opening Ramesh ledger…");
  EXPECT_EQ(ledger["redirect"], "/reports/ledger/Ramesh?company_id=" + std::to_string(company_id_));
}

// Both ledgers hold the asked word, so the reply lists them in name order for the user to choose.
// Each carries its group and side: a credit of 300 is "dena hai" and a debit of 100 is "lena hai".
TEST_F(QueryAnswers, AmbiguousNameAsksToChoose) {
  add_ledger("Ramesh Traders", "Sundry Debtors", -100);
  add_ledger("Ramesh Steel", "Sundry Creditors", 300);
  json reply = ask("ramesh ka balance");
  EXPECT_EQ(reply["intent"], "disambiguate");
  ASSERT_EQ(reply["candidates"].size(), 2u);
  EXPECT_EQ(reply["candidates"][0]["name"], "Ramesh Steel");
  EXPECT_EQ(reply["answer"],
            "\"ramesh\" — 2 matches mile. Kaunsa chahiye?\n  (1) Ramesh Steel — Sundry Creditors · ₹300 dena hai\n"
            "  (2) Ramesh Traders — Sundry Debtors · ₹100 lena hai");
  // A field question with the same ambiguous word also asks the user to choose.
  EXPECT_EQ(ask("ramesh email")["intent"], "disambiguate");
}

// One name exists in both firms. With the two-firm scope, each firm's balance is listed, and the
// net is 1,000 receivable less 400 payable, giving ₹600 receivable. The candidates follow the
// scope's order.
TEST_F(QueryAnswers, OneNameInTwoFirms) {
  other_ = add_company("Other & Sons");
  add_ledger("Ramesh", "Sundry Debtors", -1000);
  add_ledger("Ramesh", "Sundry Creditors", 400, 0, 0, "", other_);
  json reply = ask("ramesh", both());
  EXPECT_EQ(reply["scope"], "all");
  EXPECT_EQ(reply["answer"],
            "\"ramesh\" found in 2 firms:\n  • [Hand Made Traders] Ramesh: ₹1,000 receivable\n"
            "  • [Other & Sons] Ramesh: ₹400 payable\nNet receivable: ₹600");
  EXPECT_EQ(reply["data"]["cross_company"], true);
  EXPECT_EQ(reply["candidates"].size(), 2u);
  EXPECT_EQ(reply["candidates"][1]["company_name"], "Other & Sons");
  EXPECT_EQ(ask("ramesh ka baaki", both())["answer"],
            "\"ramesh\" — 2 firms mein mila:\n  • [Hand Made Traders] Ramesh: ₹1,000 lena hai\n"
            "  • [Other & Sons] Ramesh: ₹400 dena hai\nNet lena: ₹600");
  // Without the scope only the asked company counts.
  EXPECT_EQ(ask("ramesh")["answer"], "Ramesh: ₹1,000 receivable\nGroup: Sundry Debtors");
}

// The party exists only in the second firm, so its answers carry that firm's bracketed name as a
// prefix, even though only one firm matched.
TEST_F(QueryAnswers, ScopeInOneFirmGetsThePrefix) {
  other_ = add_company("Other & Sons");
  add_ledger("Suresh Kumar", "Sundry Creditors", 2000, 0, 0, "", other_);
  add_master("Suresh Kumar", {{"email", "s@example.in"}}, other_);
  EXPECT_EQ(ask("suresh kumar", both())["answer"], "[Other & Sons] Suresh Kumar: ₹2,000 payable\nGroup: Sundry Creditors\n  • Email: s@example.in");
  EXPECT_EQ(ask("suresh kumar email", both())["answer"], "[Other & Sons] Suresh Kumar\nEmail: s@example.in");
}

// Cash-in-Hand debits are cash held: 3,000 + 500 = ₹3,500 here, and adding the other firm's 700
// gives ₹4,200. Bank sums the Bank Accounts and Bank OCC A/c ledgers by size, largest first:
// 1,50,000 + 90,000 + 20,000 = ₹2,60,000, written with Indian digit grouping.
TEST_F(QueryAnswers, CashAndBankPerFirm) {
  other_ = add_company("Other & Sons");
  add_ledger("Cash", "Cash-in-Hand", -3000);
  add_ledger("Petty Cash", "Cash-in-Hand", -500);
  add_ledger("Cash", "Cash-in-Hand", -700, 0, 0, "", other_);
  add_ledger("HDFC Current", "Bank Accounts", -90000);
  add_ledger("SBI", "Bank Accounts", -150000);
  add_ledger("Cash Credit OD", "Bank OCC A/c", 20000);
  EXPECT_EQ(ask("cash balance")["answer"], "Cash balance: ₹3,500\n  • Cash: ₹3,000\n  • Petty Cash: ₹500");
  EXPECT_EQ(ask("rokda kitna", both())["answer"],
            "Cash balance: ₹4,200\n  [Hand Made Traders] ₹3,500\n  [Other & Sons] ₹700");
  EXPECT_EQ(ask("bank balance")["answer"],
            "Bank balance: ₹2,60,000 across 3 account(s)\n  • SBI: ₹1,50,000\n  • HDFC Current: ₹90,000\n"
            "  • Cash Credit OD: ₹20,000");
  EXPECT_EQ(ask("bank kitna hai")["answer"],
            "Bank mein ₹2,60,000 — 3 account(s)\n  • SBI: ₹1,50,000\n  • HDFC Current: ₹90,000\n"
            "  • Cash Credit OD: ₹20,000");
}

// The date is frozen on 10 May, so the year runs from April. Year to date takes the group figure
// of 92,000 with no from date. Last month sums April's lines: 60,000 - 8,000 = 52,000. Last year's
// range has no lines, so it reports ₹0 and names the dates searched.
TEST_F(QueryAnswers, SalesNetReturnsOnBothPaths) {
  testing::freeze_on("2026-05-10");
  add_ledger("Sales", "Sales Accounts", 100000);
  add_ledger("Sales Returns", "Sales Accounts", -8000);
  add_ledger("Interest Received", "Indirect Incomes", 20000);
  add_ledger("Commission", "Direct Incomes", 5000);
  add_ledger("Rent", "Indirect Expenses", -30000);
  // The year's group figures, as Tally totals them.
  add_group("Sales Accounts", 92000);
  add_group("Indirect Incomes", 20000);
  add_group("Direct Incomes", 5000);
  add_group("Indirect Expenses", -30000);
  add_line("2026-04-03", "Sales", 60000);
  add_line("2026-04-20", "Sales Returns", -8000);
  add_line("2026-05-02", "Sales", 40000);

  json ytd = ask("total sales");
  EXPECT_EQ(ytd["answer"], "Total sales (year to date, FY 2026-27): ₹92,000\n  (without GST, sales accounts)");
  EXPECT_TRUE(ytd["data"]["from"].is_null());
  EXPECT_EQ(ytd["data"]["period"], "year to date");
  EXPECT_EQ(ytd["link"], (json{{"href", "/reports/pl"}, {"label", "View P&L →"}}));
  json month = ask("last month sales");
  EXPECT_EQ(month["answer"], "Total sales (last month (April 2026)): ₹52,000\n  (without GST, sales accounts)");
  EXPECT_EQ(month["data"]["from"], "2026-04-01");
  EXPECT_EQ(month["data"]["total"], 52000.0);
  EXPECT_EQ(month["link"]["href"], "/reports/pl?from_date=2026-04-01&to_date=2026-04-30");
  EXPECT_EQ(ask("pichle mahine ki bikri")["answer"], "Kul bikri (pichle mahine (April 2026)): ₹52,000\n  (GST ke bina, sales accounts)");
  json empty = ask("sales last year");
  EXPECT_EQ(empty["answer"], "Total sales (last FY (2025-26)): ₹0 (no vouchers found in range 2025-04-01 → 2026-03-31)");
  EXPECT_EQ(empty["data"], (json{{"from", "2025-04-01"}, {"to", "2026-03-31"}, {"total", 0.0}, {"measure", "sales"},
                                 {"period", "last FY (2025-26)"}}));
  EXPECT_EQ(ask("pichle saal ki bikri")["answer"],
            "Kul bikri (pichle FY): ₹0 (is range mein vouchers nahi mile: 2025-04-01 → 2026-03-31)");
  // Expenses use the group figures: indirect 30,000 and direct 0. Purchases are reported apart and
  // not added in.
  EXPECT_EQ(ask("expenses")["answer"],
            "Total expenses (year to date, FY 2026-27): ₹30,000\n  Direct expenses: ₹0\n  Indirect expenses: ₹30,000\n"
            "  (purchases not included: ₹0)");
  // Other income is the statement's indirect income; direct income is revenue.
  EXPECT_EQ(ask("income")["answer"], "Other income (year to date, FY 2026-27): ₹20,000");
  EXPECT_EQ(ask("income kitna")["answer"], "Dusri aamdani (saal ki shuruaat se ab tak, FY 2026-27): ₹20,000");

  // The statement's profit: returns lower the sales, direct income is revenue.
  json profit = ask("profit");
  EXPECT_EQ(profit["answer"],
            "Net profit (year to date, FY 2026-27): ₹87,000\n  Sales: ₹92,000\n  Gross profit: ₹97,000\n"
            "  Other income: ₹20,000\n  Indirect expenses: ₹30,000\n  Net profit: ₹87,000");
  EXPECT_EQ(profit["data"]["profit"], 87000.0);
}

TEST_F(QueryAnswers, ProfitIsTheStatementsWithStock) {
  testing::freeze_on("2026-05-10");
  add_ledger("Sales", "Sales Accounts", 100000);
  add_ledger("Purchases", "Purchase Accounts", -70000);
  add_ledger("Courier", "Office Expenses", -4000);  // a user sub-group of indirect expenses
  add_group("Sales Accounts", 100000);
  add_group("Purchase Accounts", -70000);
  add_group("Indirect Expenses", -4000);
  add_group("Stock-in-Hand", -25000, -15000);  // closing 25,000, opening 15,000
  {
    auto db = store::get_db();
    store::execute(db, "INSERT INTO groups_tally (company_id, name, parent, closing_balance) VALUES (?, ?, ?, ?)",
                   company_id_, "Office Expenses", "Indirect Expenses", -4000);
  }
  add_line("2026-04-05", "Sales", 100000);
  add_line("2026-04-06", "Purchases", -70000);
  add_line("2026-05-03", "Courier", -4000);

  // Year to date: cost of goods = 15,000 + 70,000 - 25,000 = 60,000.
  json net = ask("net profit");
  // Gross profit is 100,000 - 60,000 = 40,000, and net profit is 40,000 - 4,000 = 36,000.
  EXPECT_EQ(net["data"]["profit"], 36000.0);
  EXPECT_EQ(ask("gross profit")["data"]["profit"], 40000.0);
  EXPECT_EQ(ask("gp")["data"]["measure"], "gross_profit");
  // A part of a year: no stock valued, as on the profit and loss page; the
  // courier charges under their sub-group still count.
  json may = ask("profit this month");
  EXPECT_EQ(may["data"]["from"], "2026-05-01");
  EXPECT_EQ(may["data"]["profit"], -4000.0);
  EXPECT_NE(may["answer"].get<std::string>().find("Stock is not valued for part of a year"), std::string::npos);
  json april = ask("munafa april ka");
  EXPECT_EQ(april["data"]["profit"], 30000.0);
  EXPECT_EQ(april["answer"].get<std::string>().substr(0, 28), "Shuddh munafa (net profit) (");
  EXPECT_EQ(ask("expenses this month")["data"]["total"], 4000.0);
  // A period word it cannot read is said back.
  json next = ask("profit next month");
  EXPECT_TRUE(next["data"]["from"].is_null());
  EXPECT_NE(next["answer"].get<std::string>().find("I read this as the year to date"), std::string::npos);
}

TEST_F(QueryAnswers, ProfitLabelsAndFirms) {
  add_ledger("Sales", "Sales Accounts", 100000);
  add_ledger("Indirect", "Indirect Incomes", 20000);
  add_ledger("Direct", "Direct Incomes", 5000);
  add_ledger("Purchases", "Purchase Accounts", -125000);
  add_group("Sales Accounts", 100000);
  add_group("Indirect Incomes", 20000);
  add_group("Direct Incomes", 5000);
  add_group("Purchase Accounts", -125000);
  // Gross profit is 1,00,000 + 5,000 - 1,25,000 = -20,000. The 20,000 of other income brings net
  // profit back to exactly ₹0.
  EXPECT_EQ(ask("munafa kitna hai")["answer"],
            "Shuddh munafa (net profit) (saal ki shuruaat se ab tak): ₹0\n  Bikri: ₹1,00,000\n  Sakal munafa: -₹20,000\n"
            "  Anya aay: ₹20,000\n  Indirect kharcha: ₹0\n  Shuddh munafa: ₹0");
  add_ledger("Wages", "Direct Expenses", -1000);
  add_group("Direct Expenses", -1000);
  other_ = add_company("Other & Sons");
  // Adding 1,000 of wages makes gross profit -21,000 and net -1,000. The other firm contributes 0,
  // so the combined figure is a loss of ₹1,000. The per-firm lines run from the largest figure
  // down.
  EXPECT_EQ(ask("loss", both())["answer"],
            "Net loss (combined across firms) (year to date): ₹1,000\n  Sales: ₹1,00,000\n  Gross profit: -₹21,000\n"
            "  Other income: ₹20,000\n  Indirect expenses: ₹0\n  Net profit: -₹1,000\n"
            "  [Other & Sons] ₹0\n  [Hand Made Traders] -₹1,000");
}

TEST_F(QueryAnswers, SummariesPerFirm) {
  testing::freeze_on("2026-05-10");
  other_ = add_company("Other & Sons");
  add_ledger("Purchases", "Purchase Accounts", -1000);
  add_ledger("Purchases", "Purchase Accounts", -5000, 0, 0, "", other_);
  add_group("Purchase Accounts", -1000);
  add_group("Purchase Accounts", -5000, 0, other_);
  // The per-firm lines go largest first, 5,000 before 1,000. Without the scope, no firm lines
  // appear.
  EXPECT_EQ(ask("purchase", both())["answer"],
            "Total purchases (year to date): ₹6,000\n  [Other & Sons] ₹5,000\n  [Hand Made Traders] ₹1,000");
  EXPECT_EQ(ask("purchase")["answer"], "Total purchases (year to date): ₹1,000");
}

TEST_F(QueryAnswers, RedirectsInBothLanguages) {
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"trial balance", "/reports/ledgers", "Opening Trial Balance…"},
      {"balance sheet dikhao", "/reports/bs", "Chittha khol raha hu…"},
      {"P&L", "/reports/pl", "Opening P&L…"},
      {"daybook", "/ask", "Opening Day Book / Ask…"},
      {"cma", "/reports/cma", "Opening CMA…"},
      {"ratios", "/reports/ratios", "Opening Ratios…"},
      {"cash flow", "/reports/cashbank", "Opening Cash & Bank…"},
      {"gst", "/reports/gst-health", "Opening GST Health…"},
      {"gst stock", "/inventory", "Opening Inventory…"},
      {"maal kitna hai", "/inventory", "Stock khol raha hu…"},
  };
  // Each report word yields its page path and a short opening message in the question's language,
  // and data stays null.
  for (const auto& [question, path, answer] : cases) {
    json reply = ask(question);
    EXPECT_EQ(reply["redirect"], path) << question;
    EXPECT_EQ(reply["answer"], answer) << question;
    EXPECT_TRUE(reply["data"].is_null());
  }
}

TEST(QueryMasterBlock, Items) {
  // Null input gives an empty string. So do inputs with only empty values or keys outside the
  // block's list: credit_limit prints nothing. Listed items come out in the block's own order,
  // whatever order the input gives.
  EXPECT_EQ(_fmt_party_master(nullptr), "");
  EXPECT_EQ(_fmt_party_master(json{{"gstin", ""}, {"credit_limit", 5000}}), "");
  EXPECT_EQ(_fmt_party_master(json{{"bank_name", "SBI"}, {"pan", "ABCDE1234F"}, {"credit_period", "30 days"},
                                   {"contact_person", "Mr. Shah"}, {"email", "a@b.in"}}),
            "\n  • PAN: ABCDE1234F\n  • Email: a@b.in\n  • Contact: Mr. Shah\n  • Bank: SBI\n  • Credit: 30 days");
}

}  // namespace
}  // namespace tarvelo::query
