// A small firm: companies of three sizes synced from the Tally simulator by
// the real server. The clients overview must state, company by company, the
// figures each company's own books give: worked out here from the
// simulator's books (Tally's balances) and from the voucher lines in the
// store, and shown on the overview page in each company's own row.
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "format/indian.hpp"
#include "harness.hpp"
#include "reports/clients.hpp"
#include "store/db.hpp"
#include "tally-sim/books.hpp"
#include "tally-sim/generator.hpp"

namespace tarvelo::itest {
namespace {

using json = nlohmann::json;

// The server's clock starts on this date, and it is the last day of the financial year whose
// balances expected_figures takes, from 2025-04-01 up to and including it.
const Date kToday{2026, 3, 31};

// Every company is generated with the same seed, 21, so the books are the same on each run.
// Ledger, voucher and stock-item counts differ by size, and the vouchers are counted per year.
std::vector<sim::Company> firm_books() {
  struct Size {
    const char* name;
    int ledgers, vouchers, items;
  };
  // Names must be distinct: the test keys overview rows by name and expects exactly one row per
  // name. The second small company has no stock items.
  const Size sizes[] = {
      {"Small Client One", 55, 120, 5},    {"Small Client Two & Sons", 55, 150, 0},
      {"Medium Client One", 120, 600, 15}, {"Medium Client Two", 140, 700, 20},
      {"Large Client One", 300, 2500, 40},
  };
  std::vector<sim::Company> books;
  for (const Size& size : sizes) {
    sim::GeneratorOptions o;
    o.name = size.name;
    o.seed = 21;
    o.ledgers = size.ledgers;
    o.vouchers_per_year = size.vouchers;
    o.stock_items = size.items;
    o.today = kToday;
    books.push_back(sim::generate_company(o));
  }
  return books;
}

// What the overview must state for a company, from Tally's balances of the
// financial year that ends on kToday (credit positive, in rupees).
struct Figures {
  // All in rupees, each starting at zero.
  double sales = 0, gross_profit = 0, net_profit = 0, receivables = 0, payables = 0, cash_bank = 0,
         closing_stock = 0;
};

Figures expected_figures(const sim::Company& c) {
  const sim::BalanceSheet b = sim::compute_balances(c, {Date{2025, 4, 1}, kToday});
  // A group the company lacks gives an empty Balance, so it adds nothing to any figure below.
  auto group = [&](const char* name) {
    const int g = sim::find_group(c, name);
    return g < 0 ? sim::Balance{} : b.groups[static_cast<size_t>(g)];
  };
  // Paise to rupees, for example 12345 paise becomes 123.45.
  auto rupees = [](sim::Paise p) { return static_cast<double>(p) / 100.0; };
  Figures f;
  f.sales = rupees(group("Sales Accounts").closing + group("Direct Incomes").closing);
  // Stock-in-Hand is an asset, so it carries a debit (negative) balance. Negating it gives a
  // positive stock value.
  const double opening_stock = -rupees(group("Stock-in-Hand").opening);
  f.closing_stock = -rupees(group("Stock-in-Hand").closing);
  // Purchases and direct expenses are debits (negative), so subtracting them adds their size. With
  // opening stock 1000, purchases -5000, direct expenses -500 and closing stock 1500, cost is
  // 1000+5000+500-1500 = 5000.
  const double cost = opening_stock - rupees(group("Purchase Accounts").closing) -
                      rupees(group("Direct Expenses").closing) - f.closing_stock;
  f.gross_profit = f.sales - cost;
  // Both balances are added with their signs: indirect incomes are credits (positive) and raise
  // profit, indirect expenses are debits (negative) and lower it.
  f.net_profit = f.gross_profit + rupees(group("Indirect Incomes").closing) + rupees(group("Indirect Expenses").closing);
  // b.ledgers is indexed like c.ledgers. Only debtors in debit (negative) count as receivables,
  // and only creditors in credit (positive) count as payables. A party on the other side of its
  // usual balance adds nothing.
  for (size_t i = 0; i < c.ledgers.size(); ++i) {
    const double closing = rupees(b.ledgers[i].closing);
    if (c.ledgers[i].parent == "Sundry Debtors" && closing < 0) f.receivables -= closing;
    if (c.ledgers[i].parent == "Sundry Creditors" && closing > 0) f.payables += closing;
  }
  // Cash and bank debits are negated to a positive holding, so a credit balance on Bank OD A/c
  // lowers the total.
  f.cash_bank = -rupees(group("Cash-in-Hand").closing + group("Bank Accounts").closing + group("Bank OD A/c").closing);
  return f;
}

TEST(FirmStore, ClientsOverviewStatesEachCompanysOwnFigures) {
  const std::vector<sim::Company> books = firm_books();
  const auto dir = make_temp_dir("firm-books");
  {
    // The stream closes at the end of this block, so the file is complete before the simulator
    // reads it.
    std::ofstream file(dir / "books.json");
    file << sim::books_to_json(books).dump();
  }
  Simulator tally({"--books", (dir / "books.json").string()});
  // A range of one port, "p-p", lets the server find only this simulator.
  const std::string ports = std::to_string(tally.port()) + "-" + std::to_string(tally.port());
  Server server({{"TARVELO_TALLY_PORTS", ports}, {"TARVELO_SYNC_PAUSES", "0"},
                 {"TARVELO_CLOCK_START", kToday.iso() + "T10:00:00"}});
  const std::string token = server.login("admin", "quilp905");
  ASSERT_FALSE(token.empty());
  bool synced = false;
  // The loop polls for up to 1800 × 100 ms, three minutes. Running being false is not enough on
  // its own: a "[SYNC] Port " line must also have appeared in the output.
  for (int i = 0; i < 1800 && !synced; ++i) {
    if (server.output().find("[TALLY] Found Tally on port") != std::string::npos) {
      auto r = server.get("/api/sync/status", token);
      synced = r && r->status == 200 && !json::parse(r->body)["running"].get<bool>() &&
               server.output().find("[SYNC] Port ") != std::string::npos;
    }
    if (!synced) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(synced) << server.output();

  // get_clients_overview reads the database path from the global config. The config is pointed at
  // the server's database for the one call, then restored.
  const Config saved = config();
  Config c = saved;
  c.DB_PATH = server.db_path();
  set_config(c);
  const auto rows = reports::get_clients_overview(std::nullopt);
  set_config(saved);
  ASSERT_EQ(rows.size(), books.size());
  std::map<std::string, nlohmann::ordered_json> by_name;
  for (const auto& row : rows) by_name[row["name"].get<std::string>()] = row;

  auto clients = server.get("/clients", token);
  ASSERT_TRUE(clients);
  ASSERT_EQ(clients->status, 200);
  auto db = store::open_db(server.db_path());
  for (const sim::Company& company : books) {
    SCOPED_TRACE(company.name);
    ASSERT_EQ(by_name.count(company.name), 1u);
    const auto& row = by_name.at(company.name);
    const Figures want = expected_figures(company);
    const std::pair<const char*, double> figures[] = {
        {"sales", want.sales},           {"gross_profit", want.gross_profit}, {"net_profit", want.net_profit},
        {"receivables", want.receivables}, {"payables", want.payables},     {"cash_bank", want.cash_bank},
        {"closing_stock", want.closing_stock},
    };
    // The tolerance is one paisa.
    for (const auto& [key, value] : figures) EXPECT_NEAR(row[key].get<double>(), value, 0.01) << key;
    // A zero sales figure would make the other sales comparisons pass trivially, so it is ruled
    // out.
    EXPECT_GT(want.sales, 0);

    // The year's sales are the year's lines on the sales ledgers in the store.
    const int64_t id = row["id"].get<int64_t>();
    // SQLite's TOTAL gives 0.0 rather than NULL when no line matches. Each line reaches its
    // primary group through the ledger with the same company and name.
    const double lines_sales =
        store::query_one(db,
                         "SELECT TOTAL(v.amount) AS s FROM voucher_ledger_entries v JOIN ledgers l "
                         "ON l.company_id = v.company_id AND l.name = v.ledger_name WHERE v.company_id = ? "
                         "AND l.primary_group IN ('Sales Accounts', 'Direct Incomes') AND v.date BETWEEN ? AND ?",
                         id, std::string("2025-04-01"), kToday.iso())["s"]
            .get<double>();
    EXPECT_NEAR(lines_sales, want.sales, 0.01);

    // The page shows the figures in the company's own row.
    const std::string link = "/dashboard?company_id=" + std::to_string(id) + "\"";
    // The search starts at the clients table, so a link to the same dashboard elsewhere on the
    // page is not taken for the row.
    const size_t start = clients->body.find(link, clients->body.find("id=\"clients-table\""));
    ASSERT_NE(start, std::string::npos);
    // The row runs from the link to the next "</tr>". If none follows, find gives npos and substr
    // takes the rest of the body.
    const std::string own_row = clients->body.substr(start, clients->body.find("</tr>", start) - start);
    for (double value : {want.sales, want.net_profit, want.receivables, want.closing_stock}) {
      EXPECT_NE(own_row.find(format::format_indian(value)), std::string::npos)
          << format::format_indian(value) << " not in " << own_row;
    }
  }
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing.
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tarvelo::itest
