// The stock analytics on the simulator's generated books, read through the
// same parsers the inventory sync uses (stock items of the year, movements of
// this year and the last): the godowns add up to the closing stock for any
// seed, and early in April an item sold in March is neither dead nor never
// sold.
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inventory/analytics.hpp"
#include "tally-sim/generator.hpp"
#include "tally-sim/tally_xml.hpp"
#include "tally/inventory_fetchers.hpp"

namespace tarvelo::testing {
namespace {

struct StockBooks {
  std::vector<inventory::Item> items;
  std::vector<inventory::Movement> movements;
};

// What the inventory sync stores for the company on `today`.
StockBooks synced_stock(const sim::Company& company) {
  const std::vector<const sim::Company*> open = {&company};
  StockBooks books;
  books.items = tally::_parse_stock_items(sim::answer_text(open, sim::make_request("SI", company.name)));
  const int year = company.today.financial_year_start();
  for (int y : {year - 1, year}) {
    auto part = tally::_parse_stock_movements(
        sim::answer_text(open, sim::make_request("IV", company.name, Date{y, 4, 1}, Date{y + 1, 3, 31})));
    books.movements.insert(books.movements.end(), part.begin(), part.end());
  }
  return books;
}

TEST(SampleBooksGodowns, GodownTotalsEqualTheClosingStockValue) {
  for (std::uint64_t seed : {1u, 7u, 42u, 2025u}) {
    SCOPED_TRACE(seed);
    sim::GeneratorOptions options;
    options.name = "Seed Traders " + std::to_string(seed);
    options.seed = seed;
    options.today = Date{2026, 1, 20};
    const StockBooks books = synced_stock(sim::generate_company(options));
    ASSERT_FALSE(books.items.empty());
    ASSERT_FALSE(books.movements.empty());
    const double closing = inventory::valuation_summary(books.items)["total_value"].get<double>();
    double godowns = 0;
    std::set<std::string> names;
    for (const auto& g : inventory::godown_balances(books.items, books.movements)) {
      godowns += g["total_value"].get<double>();
      names.insert(g["godown"].get<std::string>());
      for (const auto& row : g["items"]) EXPECT_GE(row["qty"].get<double>(), 0) << row.dump();
    }
    EXPECT_GT(closing, 0);
    EXPECT_NEAR(godowns, closing, 0.01);
    EXPECT_GE(names.size(), 2u);  // the stock is spread over the godowns, not all in one
  }
}

TEST(SampleBooksAgeing, OnTheFifthOfAprilNothingSoldInMarchIsDeadOrNeverSold) {
  const sim::Company company = sim::generate_company(sim::sample_options(Date{2026, 4, 5}));
  const StockBooks books = synced_stock(company);
  const auto reference = to_time_point(Date{2026, 4, 5}) + std::chrono::hours(10);
  std::set<std::string> sold_in_march;
  for (const auto& m : books.movements) {
    if (m.date.rfind("2026-03", 0) == 0 && m.qty < 0) sold_in_march.insert(m.item);
  }
  ASSERT_GE(sold_in_march.size(), 5u);
  const auto dead = inventory::dead_stock(books.items, books.movements, 180, reference);
  for (const auto& row : dead["items"]) EXPECT_EQ(sold_in_march.count(row["name"].get<std::string>()), 0u) << row.dump();
  for (const auto& row : inventory::slow_movers(books.items, books.movements, 90, reference)) {
    EXPECT_EQ(sold_in_march.count(row["name"].get<std::string>()), 0u) << row.dump();
  }
  const auto directory = inventory::item_directory(books.items, books.movements, reference);
  int full_lines = 0;
  for (const auto& row : directory.rows) {
    const std::string name = row["name"];
    if (!sold_in_march.count(name)) continue;
    SCOPED_TRACE(name);
    EXPECT_NE(row["status"], "dead");
    EXPECT_NE(row["status"], "slow");
    // Sold in March, perhaps again in the first days of April.
    EXPECT_GE(row["last_sold_date"].get<std::string>(), "2026-03-01");
    // Twelve months of activity: the months before April are not blank.
    int active_months = 0;
    for (const auto& qty : row["monthly_activity"]) active_months += qty.get<double>() > 0;
    full_lines += active_months >= 6;
  }
  EXPECT_GE(full_lines, 1);
}

}  // namespace
}  // namespace tarvelo::testing
