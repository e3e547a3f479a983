// Figures reconciled against the books they come from.
//
// Generated companies (the sample and several seeds) are synced through a
// simulated Tally into a fresh store; every party's outstanding is checked
// against its ledger's balance as the simulator computes it from the
// vouchers, the balance sheet is checked to balance on the year-end snapshot
// and on dates of both synced years, and last year's profit on the profit and
// loss statement is checked against last year's column of the balance sheet.
// Small hand-made books check the balance sheet to the paisa, with and
// without a true difference in opening balances.
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "common/local_time.hpp"
#include "insights/report_insights.hpp"
#include "reports/balance_sheet.hpp"
#include "reports/clients.hpp"
#include "reports/cma.hpp"
#include "reports/dashboard.hpp"
#include "reports/figures.hpp"
#include "reports/outstanding.hpp"
#include "reports/profit_and_loss.hpp"
#include "reports/ratios.hpp"
#include "store/db.hpp"
#include "tally-sim/books.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/sim_server.hpp"
#include "tally/company_sync.hpp"
#include "test_support.hpp"

namespace tarvelo {
namespace {

using reports::json;

// Syncs `company` from an in-process simulator; the store's company id.
int64_t sync_from_simulator(const sim::Company& company) {
  sim::Simulator simulator({company});
  const int port = simulator.listen(0);
  std::thread serving([&] { simulator.run(); });
  const json result = tally::sync_company(port, company.name);
  simulator.stop();
  serving.join();
  EXPECT_FALSE(result.is_null());
  return result.is_null() ? 0 : result["company_id"].get<int64_t>();
}

// The sum of every line's amount of a balance sheet (capital and liabilities
// are credits, assets debits): 0 when the sheet balances.
struct Sides {
  double closing = 0;
  double prev_year = 0;
};
Sides unbalanced_by(const json& sheet) {
  Sides s;
  for (const char* side : {"capital", "liabilities", "assets"}) {
    for (const json& line : sheet[side]) {
      s.closing += line["closing"].get<double>();
      s.prev_year += line["prev_year"].get<double>();
    }
  }
  return s;
}

json line_named(const json& sheet, const std::string& name) {
  for (const char* side : {"capital", "liabilities", "assets"}) {
    for (const json& line : sheet[side]) {
      if (line["group"] == name) return line;
    }
  }
  return nullptr;
}

double rupees(sim::Paise paise) { return static_cast<double>(paise) / 100.0; }

class GeneratedBooks : public testing::StoreTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    const int seed = GetParam();
    sim::GeneratorOptions options;
    if (seed == 0) {
      options = sim::sample_options(Date{2025, 11, 20});
    } else {
      options.name = "Reconcile Traders " + std::to_string(seed);
      options.seed = static_cast<std::uint64_t>(seed);
      options.ledgers = 56;
      options.vouchers_per_year = 300;
      options.stock_items = 5;
      options.today = Date{2025, 5 + seed % 7, 2 + seed * 5 % 26};
    }
    clock::freeze(to_time_point(options.today));
    company_ = sim::generate_company(options);
    id_ = sync_from_simulator(company_);
    ASSERT_NE(id_, 0);
  }

  // Each party ledger's balance at the end of `day`, as the books give it.
  std::map<std::string, double> party_balances_on(const Date& day) const {
    const auto balances = sim::compute_balances(company_, sim::Period{day, day});
    std::map<std::string, double> out;
    for (std::size_t i = 0; i < company_.ledgers.size(); ++i) {
      const std::string& group = company_.ledgers[i].parent;
      if (group == "Sundry Debtors" || group == "Sundry Creditors") {
        out[company_.ledgers[i].name] = rupees(balances.ledgers[i].closing);
      }
    }
    return out;
  }

  // Every debtor with a debit balance and every creditor with a credit one is
  // listed with that balance as its total, and nothing else is listed.
  void outstanding_matches(const json& record, const std::map<std::string, double>& balances) const {
    std::map<std::string, double> listed;
    for (const char* list : {"debtors", "creditors"}) {
      for (const json& row : record[list]) listed[row["name"].get<std::string>()] = row["total"].get<double>();
    }
    for (const auto& ledger : company_.ledgers) {
      const std::string& name = ledger.name;
      auto balance = balances.find(name);
      if (balance == balances.end()) continue;
      SCOPED_TRACE(name);
      const bool owed = ledger.parent == "Sundry Debtors" ? balance->second < -0.004 : balance->second > 0.004;
      auto row = listed.find(name);
      ASSERT_EQ(row != listed.end(), owed) << "balance " << balance->second;
      if (owed) EXPECT_NEAR(row->second, std::fabs(balance->second), 0.005);
    }
  }

  sim::Company company_;
  int64_t id_ = 0;
};

TEST_P(GeneratedBooks, OutstandingIsEachPartysLedgerBalance) {
  const Date today = company_.today;
  // The snapshot: the stored closing balances, which are the books' own.
  const auto closing = party_balances_on(today);
  {
    auto db = store::get_db();
    for (const auto& [name, balance] : closing) {
      const json row = store::query_one(db, "SELECT closing_balance FROM ledgers WHERE company_id = ? AND name = ?",
                                        id_, name);
      ASSERT_FALSE(row.is_null()) << name;
      EXPECT_NEAR(row["closing_balance"].get<double>(), balance, 0.005) << name;
    }
  }
  const json now = reports::get_outstanding_with_aging(id_);
  outstanding_matches(now, closing);
  double receivable = 0;
  for (const auto& ledger : company_.ledgers) {
    const double balance = closing.count(ledger.name) ? closing.at(ledger.name) : 0.0;
    if (ledger.parent == "Sundry Debtors" && balance < 0) receivable -= balance;
  }
  EXPECT_NEAR(now["summary"]["total_receivable"].get<double>(), receivable, 0.01);

  // As of dates in both years: the balance on that date.
  const int fy = today.financial_year_start();
  for (const Date& day : {Date{fy - 1, 6, 30}, Date{fy - 1, 12, 31}, Date{fy, 3, 31}, Date{fy, 4, 1}, today.add_days(-10)}) {
    SCOPED_TRACE(day.iso());
    outstanding_matches(reports::get_outstanding_with_aging_as_of(id_, day.iso()), party_balances_on(day));
  }
}

TEST_P(GeneratedBooks, BalanceSheetBalancesAndLastYearsProfitAgrees) {
  // The books' opening trial balance tallies: the ledgers' openings (credit
  // positive) sum to the opening stock.
  sim::Paise openings = 0;
  for (const auto& ledger : company_.ledgers) openings += ledger.opening;
  const auto first_day = sim::compute_balances(company_, sim::Period{company_.books_from, company_.books_from});
  EXPECT_EQ(openings, -first_day.groups[sim::find_group(company_, "Stock-in-Hand")].opening);

  const json sheet = reports::get_balance_sheet_data(id_);
  const Sides off = unbalanced_by(sheet);
  EXPECT_NEAR(off.closing, 0, 0.005);
  EXPECT_NEAR(off.prev_year, 0, 0.005);
  EXPECT_TRUE(line_named(sheet, "Difference in opening balances").is_null());

  // Last year's profit: the statement's, the balance sheet's, and the books'
  // own (the previous year's profit and loss ledgers plus its stock movement).
  const json pl = reports::get_pl_data(id_);
  const json current_period = line_named(sheet, "Profit & Loss A/c (Current Period)");
  ASSERT_FALSE(current_period.is_null());
  EXPECT_NEAR(pl["pnl"]["np_prev"].get<double>(), current_period["prev_year"].get<double>(), 0.01);
  EXPECT_NEAR(pl["pnl"]["np_curr"].get<double>(), current_period["closing"].get<double>(), 0.01);
  const int fy = company_.today.financial_year_start();
  const auto last_year = sim::compute_balances(company_, sim::Period{Date{fy - 1, 4, 1}, Date{fy, 3, 31}});
  double profit = 0;
  for (std::size_t i = 0; i < company_.ledgers.size(); ++i) {
    const int primary = sim::primary_group_of(company_, company_.ledgers[i].parent);
    if (primary >= 0 && sim::is_profit_and_loss_group(company_.groups[primary].name)) {
      profit += rupees(last_year.ledgers[i].closing);
    }
  }
  const int stock_group = sim::find_group(company_, "Stock-in-Hand");
  profit += rupees(last_year.groups[stock_group].opening - last_year.groups[stock_group].closing);
  EXPECT_NEAR(pl["pnl"]["np_prev"].get<double>(), profit, 0.01);
  ASSERT_GT(profit, 0);

  // Last year's profit is what this year brings forward (the books begin last year).
  const json carried = line_named(sheet, "Profit & Loss A/c (Brought Forward)");
  ASSERT_FALSE(carried.is_null());
  EXPECT_NEAR(carried["closing"].get<double>(), profit, 0.01);
  EXPECT_NEAR(carried["prev_year"].get<double>(), 0, 0.005);

  // On dates of both years, the sheet balances too, with every primary head
  // holding its sub-groups (current assets hold the debtors and the banks).
  const json year_end = reports::get_balance_sheet_data(id_);
  for (const Date& day : {Date{fy - 1, 9, 30}, Date{fy, 3, 31}, company_.today}) {
    SCOPED_TRACE(day.iso());
    const json on = reports::get_balance_sheet_as_of(id_, day.iso());
    const Sides as_of = unbalanced_by(on);
    EXPECT_NEAR(as_of.closing, 0, 0.005);
    // A comparison date before the books begin has no valuation to balance with.
    if (!(day < Date{fy, 4, 1})) EXPECT_NEAR(as_of.prev_year, 0, 0.005);
    const json assets = line_named(on, "Current Assets");
    ASSERT_FALSE(assets.is_null());
    EXPECT_LT(assets["closing"].get<double>(), 0);
  }
  // The previous year's end read as of its date is the snapshot's comparison column.
  const json march = reports::get_balance_sheet_as_of(id_, Date{fy, 3, 31}.iso());
  for (const char* head : {"Capital Account", "Current Liabilities", "Loans (Liability)", "Fixed Assets",
                           "Current Assets"}) {
    SCOPED_TRACE(head);
    ASSERT_FALSE(line_named(march, head).is_null());
    EXPECT_NEAR(line_named(march, head)["closing"].get<double>(), line_named(year_end, head)["prev_year"].get<double>(),
                0.01);
  }
  EXPECT_NEAR(line_named(march, "Profit & Loss A/c (Current Period)")["closing"].get<double>(), profit, 0.01);
}

// Debt-equity, cash and bank, and net profit: one figure per measure on
// every page that states it, and the books' own figure.
TEST_P(GeneratedBooks, OneFigurePerMeasure) {
  const int fy = company_.today.financial_year_start();
  const auto books = sim::compute_balances(company_, sim::Period{Date{fy, 4, 1}, company_.today});
  auto group_closing = [&](const char* name) { return rupees(books.groups[sim::find_group(company_, name)].closing); };

  // Debt-equity: the ratio page on both paths, CMA and the balance-sheet finding.
  const double debt_equity = reports::round_to(group_closing("Loans (Liability)") / group_closing("Capital Account"), 2);
  const std::string shown = reports::fixed_text(debt_equity, 2);
  const json ratios = reports::get_ratio_analysis(id_);
  json snapshot_ratio;
  for (const json& entry : ratios["leverage"]) {
    if (entry["name"] == "Total debt / equity") snapshot_ratio = entry["curr"];
  }
  EXPECT_EQ(snapshot_ratio, debt_equity);
  std::string period_ratio;
  for (const json& section : reports::get_ratio_analysis_for_period(id_, Date{fy, 4, 1}.iso(), Date{fy + 1, 3, 31}.iso())) {
    for (const json& ratio : section["ratios"]) {
      if (ratio["name"] == "Total debt / equity") period_ratio = ratio["value"];
    }
  }
  EXPECT_EQ(period_ratio, shown);
  json cma_ratio;
  const json cma = reports::get_cma_data(id_);
  for (const json& row : cma["ratios"]) {
    if (row["name"] == "Total debt / equity") cma_ratio = row["value"];
  }
  EXPECT_EQ(cma_ratio, debt_equity);
  bool finding = false;
  for (const json& f : insights::get_bs_insights(id_)) {
    const std::string title = f["title"].get<std::string>();
    if (title.find("debt-to-equity ratio: ") != std::string::npos) {
      finding = true;
      EXPECT_NE(title.find(": " + shown + "x"), std::string::npos) << title;
    }
  }
  EXPECT_TRUE(finding);

  // Cash and bank net of the overdraft: the dashboard and the clients page.
  const double cash_bank = -group_closing("Cash-in-Hand") - group_closing("Bank Accounts") - group_closing("Bank OD A/c");
  const json dashboard = reports::get_dashboard_data(id_);
  EXPECT_NEAR(dashboard["cash_bank"].get<double>(), cash_bank, 0.005);
  EXPECT_NEAR(dashboard["overdraft"].get<double>(), group_closing("Bank OD A/c"), 0.005);
  const auto clients = reports::get_clients_overview(std::nullopt);
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_NEAR(clients[0]["cash_bank"].get<double>(), cash_bank, 0.005);

  // Net profit: the statement, the dashboard, the clients page, the ratio page.
  const double profit = reports::get_pl_data(id_)["pnl"]["np_curr"].get<double>();
  EXPECT_NEAR(dashboard["profit"].get<double>(), profit, 0.005);
  EXPECT_NEAR(clients[0]["net_profit"].get<double>(), profit, 0.005);
  EXPECT_NEAR(ratios["summary"]["net_profit"].get<double>(), profit, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedBooks, ::testing::Values(0, 3, 8, 13));

// A one-year trader's books: opening stock, a year's trading, closing stock.
// `cash_opening` decides whether the opening trial balance tallies.
sim::Company hand_made_books(double cash_opening) {
  const json books = {
      {"companies",
       {{{"name", "Paisa Exact Traders"},
         {"today", "2025-09-30"},
         {"books_from", "2025-04-01"},
         {"ledgers",
          {{{"name", "Capital"}, {"parent", "Capital Account"}, {"opening", 300000.00}},
           {{"name", "Cash"}, {"parent", "Cash-in-Hand"}, {"opening", cash_opening}},
           {{"name", "Kiran Stores"}, {"parent", "Sundry Debtors"}, {"opening", 0}},
           {{"name", "Mehta Supply"}, {"parent", "Sundry Creditors"}, {"opening", 0}},
           {{"name", "Sales"}, {"parent", "Sales Accounts"}},
           {{"name", "Purchases"}, {"parent", "Purchase Accounts"}},
           {{"name", "Freight"}, {"parent", "Direct Expenses"}},
           {{"name", "Rent"}, {"parent", "Indirect Expenses"}}}},
         {"stock_items",
          {{{"name", "Steel Rod"}, {"parent", "Primary"}, {"unit", "Nos"}, {"decimals", 0}, {"opening_qty", 100},
            {"cost_rate", 2000}, {"sale_rate", 3000}, {"gst_rate", 18}, {"hsn", "7214"}}}},
         {"vouchers",
          {{{"date", "2025-04-10"}, {"type", "Purchase"}, {"number", "P1"}, {"party", "Mehta Supply"},
            {"lines", {{{"ledger", "Mehta Supply"}, {"amount", 100000.00}}}},
            {"inventory",
             {{{"item", "Steel Rod"}, {"qty", 50}, {"rate", 2000}, {"amount", -100000.00}, {"ledger", "Purchases"}}}}},
           {{"date", "2025-05-05"}, {"type", "Payment"}, {"number", "1"},
            {"lines", {{{"ledger", "Freight"}, {"amount", -1234.56}}, {{"ledger", "Cash"}, {"amount", 1234.56}}}}},
           {{"date", "2025-06-12"}, {"type", "Sales"}, {"number", "S1"}, {"party", "Kiran Stores"},
            {"lines", {{{"ledger", "Kiran Stores"}, {"amount", -240000.00}}}},
            {"inventory",
             {{{"item", "Steel Rod"}, {"qty", 80}, {"rate", 3000}, {"amount", 240000.00}, {"ledger", "Sales"}}}}},
           {{"date", "2025-07-01"}, {"type", "Receipt"}, {"number", "2"},
            {"lines",
             {{{"ledger", "Cash"}, {"amount", -150000.25}}, {{"ledger", "Kiran Stores"}, {"amount", 150000.25}}}}},
           {{"date", "2025-08-31"}, {"type", "Payment"}, {"number", "3"},
            {"lines", {{{"ledger", "Rent"}, {"amount", -12345.67}}, {{"ledger", "Cash"}, {"amount", 12345.67}}}}},
           {{"date", "2025-09-15"}, {"type", "Payment"}, {"number", "4"},
            {"lines",
             {{{"ledger", "Mehta Supply"}, {"amount", -60000.10}}, {{"ledger", "Cash"}, {"amount", 60000.10}}}}}}}}}}};
  return sim::books_from_json(books).front();
}

class HandMadeBooks : public testing::StoreTest {};

TEST_F(HandMadeBooks, BalanceSheetBalancesToThePaisa) {
  // Opening stock 100 x 2,000; bought 50, sold 80: closing 70 x 2,000.
  const double profit = 240000.00 - 100000.00 - 1234.56 - 12345.67 + (140000.00 - 200000.00);
  struct Case {
    double cash_opening;
    double difference;  // credit positive, as the sheet carries it
  } cases[] = {
      {-100000.00, 0},             // 3,00,000 Cr = 1,00,000 Dr + stock 2,00,000 Dr
      {-110000.50, 10000.50},      // debits exceed credits by 10,000.50
      {-99999.99, -0.01},          // credits exceed debits by a paisa
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cash_opening);
    SetUp();
    clock::freeze(to_time_point(Date{2025, 9, 30}));
    const int64_t id = sync_from_simulator(hand_made_books(c.cash_opening));
    const json pl = reports::get_pl_data(id);
    EXPECT_NEAR(pl["pnl"]["np_curr"].get<double>(), profit, 0.001);
    EXPECT_NEAR(pl["trading"]["opening_stock_curr"].get<double>(), 200000, 0.001);
    EXPECT_NEAR(pl["trading"]["closing_stock_curr"].get<double>(), 140000, 0.001);

    for (const json& sheet : {reports::get_balance_sheet_data(id), reports::get_balance_sheet_as_of(id, "2025-09-30")}) {
      EXPECT_NEAR(unbalanced_by(sheet).closing, 0, 0.001);
      const json current = line_named(sheet, "Profit & Loss A/c (Current Period)");
      ASSERT_FALSE(current.is_null());
      const json difference = line_named(sheet, "Difference in opening balances");
      // Books that begin this year bring no profit forward.
      EXPECT_TRUE(line_named(sheet, "Profit & Loss A/c (Brought Forward)").is_null());
      if (c.difference == 0) {
        EXPECT_TRUE(difference.is_null());
      } else {
        ASSERT_FALSE(difference.is_null());
        EXPECT_NEAR(difference["closing"].get<double>(), c.difference, 0.001);
      }
    }
    const json snapshot = reports::get_balance_sheet_data(id);
    EXPECT_NEAR(line_named(snapshot, "Profit & Loss A/c (Current Period)")["closing"].get<double>(), profit, 0.001);
    EXPECT_NEAR(line_named(snapshot, "Capital Account")["closing"].get<double>(), 300000, 0.001);
    // Cash 1,50,000.25 in, 73,580.33 out; the debtor owes 89,999.75, the
    // creditor is owed 39,999.90; stock 1,40,000.
    EXPECT_NEAR(line_named(snapshot, "Current Assets")["closing"].get<double>(),
                c.cash_opening - 150000.25 + 1234.56 + 12345.67 + 60000.10 - 89999.75 - 140000, 0.001);
    EXPECT_NEAR(line_named(snapshot, "Current Liabilities")["closing"].get<double>(), 39999.90, 0.001);
    TearDown();
  }
}

}  // namespace
}  // namespace tarvelo
