// Stock analytics with a fixed reference moment: windows at their edges,
// the sale/purchase splits, one ageing rule everywhere, godown holdings,
// stock values synced with Tally's sign, and undated movements.
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/local_time.hpp"
#include "inventory/analytics.hpp"

namespace tarvelo::testing {
namespace {

using inventory::Item;
using inventory::json;
using inventory::Movement;

// Every window is measured from this fixed day, so results do not depend on when the tests run.
const Date kToday = *Date::parse("2026-03-15");
// 10 in the morning: a date exactly N days back starts before "now - N days".
const auto kNow = to_time_point(kToday) + std::chrono::hours(10);

// Gives the ISO date n days before kToday; a negative n gives a future date.
std::string days_ago(int n) { return kToday.add_days(-n).iso(); }

// Builds a stock item in Nos with the given closing figures; opening quantity defaults to 0.
Item item(const std::string& name, double closing_qty, double closing_value, double opening_qty = 0) {
  Item i;
  i.name = name;
  i.base_units = "Nos";
  i.opening_qty = opening_qty;
  i.closing_qty = closing_qty;
  i.closing_value = closing_value;
  return i;
}

// Builds one stock movement: sales pass a negative qty and amount, purchases positive ones, and
// godown and rate default to empty and 0.
Movement move(const std::string& date, const std::string& type, const std::string& name, double qty, double amount,
              const std::string& godown = "", double rate = 0) {
  Movement m;
  m.date = date;
  m.voucher_type = type;
  m.item = name;
  m.qty = qty;
  m.amount = amount;
  m.godown = godown;
  m.rate = rate;
  return m;
}

std::vector<std::string> names(const std::vector<json>& rows) {
  std::vector<std::string> out;
  for (const json& r : rows) out.push_back(r["name"].get<std::string>());
  return out;
}

// Returns a pointer into rows that is valid only while that vector lives, or nullptr when no row
// has the name.
const json* row_named(const std::vector<json>& rows, const std::string& name) {
  for (const json& r : rows) {
    if (r["name"] == name) return &r;
  }
  return nullptr;
}

// Every item holds 10 and sells i + 1 units; the expected count is the integer fifth but at least
// one, so 9 gives 1, 10 and 14 give 2, and 15 gives 3. The last item sold the most, so it leads.
TEST(InventoryFastMovers, KeepTheTopFifthButAtLeastOne) {
  for (int qualifying : {9, 10, 14, 15}) {
    std::vector<Item> items;
    std::vector<Movement> moves;
    for (int i = 0; i < qualifying; ++i) {
      const std::string name = "Item " + std::to_string(10 + i);
      items.push_back(item(name, 10, 1000, 10));
      moves.push_back(move(days_ago(5), "Sales", name, -(i + 1), -(i + 1) * 100.0));
    }
    auto rows = inventory::fast_movers(items, moves, 90, 20, kNow);
    EXPECT_EQ(rows.size(), static_cast<size_t>(std::max(1, qualifying / 5))) << qualifying;
    EXPECT_EQ(rows[0]["name"], "Item " + std::to_string(10 + qualifying - 1));  // highest turnover
  }
}

// Because now is 10:00, a sale dated exactly 90 days back falls before the window start and drops
// out, while one 89 days back counts. Turnover is 5 sold over stock of 10, which is 0.5, and the
// item with no stock is not listed even though it sold.
TEST(InventoryFastMovers, WindowEdgeAndItemsWithoutStock) {
  std::vector<Item> items = {item("Sold at edge", 10, 100, 10), item("Sold inside", 10, 100, 10),
                             item("No stock ever", 0, 0, 0)};
  std::vector<Movement> moves = {move(days_ago(90), "Sales", "Sold at edge", -5, -50),
                                 move(days_ago(89), "Sales", "Sold inside", -5, -50),
                                 move(days_ago(1), "Sales", "No stock ever", -5, -50)};
  auto rows = inventory::fast_movers(items, moves, 90, 100, kNow);
  EXPECT_EQ(names(rows), std::vector<std::string>{"Sold inside"});
  EXPECT_DOUBLE_EQ(rows[0]["turnover"].get<double>(), 0.5);
  EXPECT_TRUE(inventory::fast_movers({}, moves, 90, 20, kNow).empty());
  EXPECT_TRUE(inventory::fast_movers(items, {}, 90, 20, kNow).empty());
}

// One ageing rule: days since the last sale (never sold: since the last
// movement); slow from 91 days, dead from 181 or never moved.
TEST(InventorySlowAndDead, EdgesOfTheAgeingRule) {
  // The expected edges: the item sold 90 days ago is neither slow nor dead, the purchase 10 days
  // ago leaves "Sold 100 bought 10" at age 100, and the idle item with nil stock appears in
  // neither list. Dead stock's value at risk sums the closing values 200 + 100 + 50 = 350.
  std::vector<Item> items = {item("Last sold 91 days ago", 5, 500),   item("Last sold 90 days ago", 5, 400),
                             item("Sold 100 bought 10", 5, 300),      item("Never moved", 5, 200),
                             item("Nil stock, never moved", 0, 0),    item("Bought 180 days ago", 5, 150),
                             item("Bought 181 days ago", 5, 100),     item("Sold 200 bought yesterday", 5, 50)};
  std::vector<Movement> moves = {
      move(days_ago(91), "Sales", "Last sold 91 days ago", -1, -10),
      move(days_ago(90), "Sales", "Last sold 90 days ago", -1, -10),
      move(days_ago(100), "Sales", "Sold 100 bought 10", -1, -10),
      move(days_ago(10), "Purchase", "Sold 100 bought 10", 3, 30),
      move(days_ago(180), "Purchase", "Bought 180 days ago", 1, 10),
      move(days_ago(181), "Purchase", "Bought 181 days ago", 1, 10),
      move(days_ago(200), "Sales", "Sold 200 bought yesterday", -1, -10),
      move(days_ago(1), "Purchase", "Sold 200 bought yesterday", 6, 60),
  };
  auto slow = inventory::slow_movers(items, moves, 90, kNow);
  EXPECT_EQ(names(slow), (std::vector<std::string>{"Last sold 91 days ago", "Sold 100 bought 10", "Bought 180 days ago"}));
  EXPECT_EQ(slow[0]["last_sold_date"], days_ago(91));
  EXPECT_EQ(slow[0]["days_since_last_sale"], 91);
  EXPECT_EQ(slow[1]["age_days"], 100);  // the purchase 10 days ago does not make it young
  // An item never sold has an empty last_sold_date and a null days_since_last_sale, while age_days
  // still reports 180 from its purchase.
  EXPECT_EQ(slow[2]["last_sold_date"], "");
  EXPECT_TRUE(slow[2]["days_since_last_sale"].is_null());
  EXPECT_EQ(slow[2]["age_days"], 180);

  json dead = inventory::dead_stock(items, moves, 180, kNow);
  EXPECT_EQ(names(dead["items"]),
            (std::vector<std::string>{"Never moved", "Bought 181 days ago", "Sold 200 bought yesterday"}));
  EXPECT_EQ(dead["count"], 3);
  EXPECT_DOUBLE_EQ(dead["total_value_at_risk"].get<double>(), 350);
  EXPECT_EQ(dead["items"][0]["last_movement_date"], "");
  EXPECT_TRUE(dead["items"][0]["days_since_movement"].is_null());
  EXPECT_EQ(dead["items"][2]["last_sold_date"], days_ago(200));
  EXPECT_EQ(dead["items"][2]["days_since_movement"], 200);

  // The directory and the ageing buckets say the same of every item in stock.
  auto directory = inventory::item_directory(items, moves, kNow);
  json aging = inventory::stock_aging(items, moves, kNow);
  // Only items with positive quantity are cross-checked: an item is in the slow list exactly when
  // the directory calls it slow, in dead stock exactly when it says dead, and in the 91-180 or
  // 180+ bucket exactly when it is either.
  for (const json& row : directory.rows) {
    if (row["qty"].get<double>() <= 0) continue;
    SCOPED_TRACE(row["name"].get<std::string>());
    const bool in_slow = row_named(slow, row["name"]) != nullptr;
    const bool in_dead = row_named(dead["items"], row["name"]) != nullptr;
    EXPECT_EQ(in_slow, row["status"] == "slow");
    EXPECT_EQ(in_dead, row["status"] == "dead");
    bool in_old_buckets = false;
    for (const char* bucket : {"91-180", "180+"}) {
      // The bucket's items are copied into a vector so that row_named can search them.
      std::vector<json> listed = aging[bucket]["items"];
      in_old_buckets = in_old_buckets || row_named(listed, row["name"]) != nullptr;
    }
    EXPECT_EQ(in_old_buckets, in_slow || in_dead);
  }
}

// Each case holds one item whose only movement is a purchase that many days back. The bucket edges
// include 30, 90 and 180, so 180 is still slow and 181 is dead, and a date three days ahead gives
// -3 and lands in 0-30 as fast.
TEST(InventoryBands, AgeingDirectoryAndDeadStockAgree) {
  struct Case {
    int days;  // since the last movement (a purchase); negative is a future date
    const char* bucket;
    const char* status;
    bool slow;
    bool dead;
  } cases[] = {
      {-3, "0-30", "fast", false, false},     {30, "0-30", "fast", false, false},
      {31, "31-60", "normal", false, false},  {90, "61-90", "normal", false, false},
      {91, "91-180", "slow", true, false},    {180, "91-180", "slow", true, false},
      {181, "180+", "dead", false, true},     {731, "180+", "dead", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    std::vector<Item> items = {item("Widget", 4, 400)};
    std::vector<Movement> moves = {move(days_ago(c.days), "Purchase", "Widget", 4, 400)};
    json aging = inventory::stock_aging(items, moves, kNow);
    EXPECT_EQ(aging[c.bucket]["count"], 1);
    EXPECT_EQ(aging[c.bucket]["items"][0]["days_since_movement"], c.days);
    auto directory = inventory::item_directory(items, moves, kNow);
    EXPECT_EQ(directory.rows[0]["status"], c.status);
    EXPECT_EQ(directory.rows[0]["days_inactive"], c.days);
    EXPECT_EQ(inventory::slow_movers(items, moves, 90, kNow).size(), c.slow ? 1u : 0u);
    EXPECT_EQ(inventory::dead_stock(items, moves, 180, kNow)["count"], c.dead ? 1 : 0);
  }
  // Never moved: the oldest bucket and "dead".
  json aging = inventory::stock_aging({item("Idle", 1, 10)}, {}, kNow);
  EXPECT_EQ(aging["180+"]["count"], 1);
  // With no movements the age is null rather than a count of days.
  EXPECT_TRUE(aging["180+"]["items"][0]["days_since_movement"].is_null());
  std::vector<std::string> order;
  // Buckets must come out youngest first, so the json keeps insertion order.
  for (const auto& [bucket, figures] : aging.items()) order.push_back(bucket);
  EXPECT_EQ(order, (std::vector<std::string>{"0-30", "31-60", "61-90", "91-180", "180+"}));
  // An idle item that has stock is flagged only Dead.
  EXPECT_EQ(inventory::item_directory({item("Idle", 1, 10)}, {}, kNow).rows[0]["flags"], (json{"Dead"}));
}

// For Rice, the debit note's 2 join the 10 bought, so 12 units cost 1000 + 200, an average of 100;
// the 4 sold cost 400 against 600 of sales, a gross profit of 200. Dal was never bought, so its
// cost is 0 and its margin 100%, and its profit of 300 puts it first. The undated sale makes the
// third row.
TEST(InventoryMargins, TypeDecidesBeforeSign) {
  std::vector<Movement> moves = {
      move(days_ago(20), "Purchase", "Rice", 10, 1000),
      move(days_ago(10), "Sales", "Rice", -4, -600),
      move(days_ago(5), "Debit Note", "Rice", -2, -200),  // a purchase return: purchase side here
      move(days_ago(5), "Sales", "Dal", -2, -300),        // sold, never bought
      move("", "Sales", "Undated", -1, -50),               // undated still counts here
  };
  auto rows = inventory::item_margins(moves);
  ASSERT_EQ(rows.size(), 3u);
  const json* rice = row_named(rows, "Rice");
  ASSERT_NE(rice, nullptr);
  EXPECT_DOUBLE_EQ((*rice)["qty_bought"].get<double>(), 12);
  EXPECT_DOUBLE_EQ((*rice)["avg_buy_price"].get<double>(), 100);
  EXPECT_DOUBLE_EQ((*rice)["cost"].get<double>(), 400);
  EXPECT_DOUBLE_EQ((*rice)["gross_profit"].get<double>(), 200);
  const json* dal = row_named(rows, "Dal");
  EXPECT_DOUBLE_EQ((*dal)["cost"].get<double>(), 0);
  EXPECT_DOUBLE_EQ((*dal)["margin_pct"].get<double>(), 100);
  EXPECT_EQ(rows[0]["name"], "Dal");  // largest gross profit first

  // The same debit note is a sale in the mismatch report (negative qty).
  auto mismatch = inventory::purchase_vs_sales_mismatch(moves, 90, 1.5, kNow);
  const json* rice_flow = row_named(mismatch, "Rice");
  ASSERT_NE(rice_flow, nullptr);
  EXPECT_DOUBLE_EQ((*rice_flow)["qty_sold"].get<double>(), 6);
}

// With 30 bought and a threshold of 1.5, selling 20 gives a ratio of exactly 1.5 and is reported,
// while 21 gives about 1.43 and is not, so the threshold is inclusive.
TEST(InventoryMismatch, RatioThresholdAndNeverSold) {
  for (auto [sold, reported] : {std::pair{20.0, true}, std::pair{21.0, false}}) {
    std::vector<Movement> moves = {move(days_ago(30), "Purchase", "Cement", 30, 3000),
                                   move(days_ago(20), "Sales", "Cement", -sold, -sold * 120)};
    auto rows = inventory::purchase_vs_sales_mismatch(moves, 90, 1.5, kNow);
    EXPECT_EQ(rows.size(), reported ? 1u : 0u) << sold;
  }
  std::vector<Movement> moves = {move(days_ago(30), "Purchase", "Cement", 30, 3000),
                                 move(days_ago(20), "Sales", "Cement", -10, -1200),
                                 move(days_ago(5), "Purchase", "Sand", 5, 500),
                                 move(days_ago(95), "Purchase", "Old Stock", 50, 500)};
  // Old Stock was bought 95 days back, outside the 90-day window, so it is not listed. Sand never
  // sold, so its ratio is infinite and it leads; Cement's 30 over 10 is 3, and its overstock of 20
  // matches 30 bought less 10 sold.
  auto rows = inventory::purchase_vs_sales_mismatch(moves, 90, 1.5, kNow);
  EXPECT_EQ(names(rows), (std::vector<std::string>{"Sand", "Cement"}));
  EXPECT_TRUE(rows[0]["never_sold"].get<bool>());
  EXPECT_TRUE(std::isinf(rows[0]["overstock_ratio"].get<double>()));
  EXPECT_DOUBLE_EQ(rows[1]["overstock_ratio"].get<double>(), 3);
  EXPECT_DOUBLE_EQ(rows[1]["overstock_qty"].get<double>(), 20);
}

TEST(InventoryGodowns, GodownsHoldTheClosingStockAtTheItemsRate) {
  // Rice: 30 in stock worth 3,000 (rate 100). Bought 20 into A and 10 into B,
  // sold 5 from A, moved 5 from A to B: nets A 10, B 15; the 5 the movements
  // do not explain (opening stock) sit in A, which received most.
  std::vector<Item> items = {item("Rice", 30, -3000), item("Pipe", 4, 400), item("Tap", 10, 1000),
                             item("Empty", 0, 0)};
  std::vector<Movement> moves = {move(days_ago(30), "Purchase", "Rice", 20, 2000, "A"),
                                 move(days_ago(29), "Purchase", "Rice", 10, 1000, " B "),
                                 move(days_ago(20), "Sales", "Rice", -5, -600, "A"),
                                 move(days_ago(10), "Stock Journal", "Rice", -5, 0, "A"),
                                 move(days_ago(10), "Stock Journal", "Rice", 5, 0, "B"),
                                 move("not a date", "Purchase", "Pipe", 4, 400, ""),
                                 // Tap: 3 came into the shop, 8 left the warehouse, 10 remain.
                                 move(days_ago(3), "Purchase", "Tap", 3, 300, "Shop"),
                                 move(days_ago(2), "Sales", "Tap", -8, -900, "Warehouse"),
                                 move(days_ago(2), "Sales", "Ghost", -2, -20, "Shop")};
  // Each godown row lists its items and sums total_value; " B " must land in the same godown as
  // "B", and a movement with no godown goes to Main Location.
  auto rows = inventory::godown_balances(items, moves);
  std::map<std::string, json> by_godown;
  double total = 0;
  for (const json& r : rows) {
    by_godown[r["godown"].get<std::string>()] = r;
    total += r["total_value"].get<double>();
  }
  // The total is 3000 for Rice as the magnitude of its -3000, plus 400 for Pipe and 1000 for Tap.
  EXPECT_DOUBLE_EQ(total, 4400);  // the closing stock value
  const json& a = by_godown.at("A");
  EXPECT_DOUBLE_EQ(a["items"][0]["qty"].get<double>(), 15);
  EXPECT_DOUBLE_EQ(a["items"][0]["net_qty"].get<double>(), 10);
  EXPECT_DOUBLE_EQ(a["total_value"].get<double>(), 1500);
  EXPECT_DOUBLE_EQ(by_godown.at("B")["total_value"].get<double>(), 1500);
  // The undated purchase still counts, in the main location.
  EXPECT_DOUBLE_EQ(by_godown.at("Main Location")["total_value"].get<double>(), 400);
  // The warehouse gave out more than the movements put in: it holds nothing,
  // and the shop, which received the item, holds the 10.
  EXPECT_EQ(by_godown.count("Warehouse"), 0u);
  EXPECT_DOUBLE_EQ(by_godown.at("Shop")["total_value"].get<double>(), 1000);
  EXPECT_EQ(by_godown.at("Shop")["item_count"], 1);  // Ghost is no stock item

  // A transfer moves stock, not value: without it the total is the same.
  std::vector<Movement> no_transfer(moves.begin(), moves.begin() + 3);
  double without_transfer = 0;
  for (const json& r : inventory::godown_balances({items[0]}, no_transfer)) {
    without_transfer += r["total_value"].get<double>();
  }
  EXPECT_DOUBLE_EQ(without_transfer, 3000);

  // Without movements every item that has stock sits in Main Location; the empty item is not
  // counted, which leaves 3.
  auto without = inventory::godown_balances(items);
  ASSERT_EQ(without.size(), 1u);
  EXPECT_EQ(without[0]["godown"], "Main Location");
  EXPECT_EQ(without[0]["item_count"], 3);
  EXPECT_DOUBLE_EQ(without[0]["total_value"].get<double>(), 4400);
  // No items means no godowns, whatever the movements.
  EXPECT_TRUE(inventory::godown_balances({}, moves).empty());
}

// A godown lists its 20 largest items, largest first (equal values in the
// items' order), and counts and totals every item it holds.
TEST(InventoryGodowns, AGodownListsItsTwentyLargestAndCountsAll) {
  std::vector<Item> items;
  std::vector<std::pair<double, std::string>> values;
  for (int k = 0; k < 60; ++k) {
    // Values repeat (every seventh is 700) and arrive in no order.
    const double value = k % 7 == 0 ? 700 : 100 + (k * 37) % 53 * 10;
    const std::string name = "Item " + std::to_string(k);
    items.push_back(item(name, 1, value));
    values.push_back({value, name});
  }
  // The stable sort keeps equal values in insertion order, which gives the expected list to
  // compare against.
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  double total = 0;
  for (const auto& v : values) total += v.first;

  const auto rows = inventory::godown_balances(items);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["item_count"], 60);
  EXPECT_DOUBLE_EQ(rows[0]["total_value"].get<double>(), total);
  ASSERT_EQ(rows[0]["items"].size(), 20u);
  for (size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(rows[0]["items"][i]["name"], values[i].second) << i;
    EXPECT_DOUBLE_EQ(rows[0]["items"][i]["value"].get<double>(), values[i].first) << i;
  }
}

TEST(InventorySyncedSigns, ValuesAreMagnitudesQuantitiesKeepTheirSign) {
  // Tally reports a closing value as a debit: negative.
  std::vector<Item> items = {item("Big", 10, -9000), item("Small", 2, -1000), item("Oversold", -3, 450)};
  // Valuation uses magnitudes, 9000 + 1000 + 450 = 10450, and ranks by them, while Oversold keeps
  // its quantity of -3.
  json valuation = inventory::valuation_summary(items);
  EXPECT_DOUBLE_EQ(valuation["total_value"].get<double>(), 10450);
  EXPECT_EQ(names(valuation["top_items"]), (std::vector<std::string>{"Big", "Small", "Oversold"}));
  EXPECT_DOUBLE_EQ(valuation["top_items"][0]["closing_value"].get<double>(), 9000);

  // With no movements all three items are dead, so the full 10450 is at risk.
  json dead = inventory::dead_stock(items, {}, 180, kNow);
  EXPECT_DOUBLE_EQ(dead["total_value_at_risk"].get<double>(), 10450);
  EXPECT_EQ(names(dead["items"]), (std::vector<std::string>{"Big", "Small", "Oversold"}));

  auto directory = inventory::item_directory(items, {}, kNow);
  EXPECT_DOUBLE_EQ(directory.summary["total_value"].get<double>(), 10450);
  const json* oversold = row_named(directory.rows, "Oversold");
  EXPECT_DOUBLE_EQ((*oversold)["qty"].get<double>(), -3);
  // A negative quantity gets the Zero flag and counts towards zero_count.
  EXPECT_EQ((*oversold)["flags"], (json{"Dead", "Zero"}));
  EXPECT_EQ(directory.summary["zero_count"], 1);
  EXPECT_EQ(directory.summary["dead_count"], 3);
  EXPECT_EQ(names(directory.rows), (std::vector<std::string>{"Big", "Small", "Oversold"}));
}

// Twelve items have stock: six at 100 named Item 10 to 15 and six at 50. The top ten take the six
// at 100, then Item 16 to 19 in name order, and the nil item counts only as zero stock.
TEST(InventoryValuation, EmptyAndTopTen) {
  json empty = inventory::valuation_summary({});
  EXPECT_EQ(empty["item_count"], 0);
  EXPECT_DOUBLE_EQ(empty["total_value"].get<double>(), 0);
  EXPECT_TRUE(empty["top_items"].empty());

  std::vector<Item> items;
  for (int i = 0; i < 12; ++i) items.push_back(item("Item " + std::to_string(10 + i), 1, i < 6 ? 100 : 50));
  items.push_back(item("Nil", 0, 0));
  json v = inventory::valuation_summary(items);
  EXPECT_EQ(v["items_with_stock"], 12);
  EXPECT_EQ(v["zero_stock_items"], 1);
  ASSERT_EQ(v["top_items"].size(), 10u);
  EXPECT_EQ(v["top_items"][0]["name"], "Item 10");  // ties keep name order
  EXPECT_EQ(v["top_items"][9]["name"], "Item 19");
}

// Today is 2026-03-15, so the year to date starts on 2025-04-01: the March 2025 purchase belongs
// to last year, and the undated sale falls outside every date rule. Sales to date are 4 + 2 + 1 =
// 7 units for 500 + 260 + 140 = 900.
TEST(InventoryDirectory, YearToDateRatesAndSparkline) {
  std::vector<Item> items = {item("Tea", 20, 2400)};
  std::vector<Movement> moves = {
      move("2025-03-31", "Purchase", "Tea", 100, 9000, "Old Godown", 90),  // last financial year
      move("2025-04-01", "Purchase", "Tea", 10, 1000, "Main", 100),        // first day of this one
      move("2025-10-05", "Sales", "Tea", -4, -500, "Main", 125),
      move("2026-03-02", "Sales", "Tea", -2, -260, "Shop", -130),
      move("2026-03-02", "Sales", "Tea", -1, -140, "Shop", 140),  // same day, stored later
      move("", "Sales", "Tea", -50, -5000, "Nowhere", 1),          // undated: no date rule sees it
  };
  auto directory = inventory::item_directory(items, moves, kNow);
  ASSERT_EQ(directory.rows.size(), 1u);
  const json& tea = directory.rows[0];
  EXPECT_DOUBLE_EQ(tea["ytd_buy_qty"].get<double>(), 10);
  EXPECT_DOUBLE_EQ(tea["ytd_buy_value"].get<double>(), 1000);
  EXPECT_DOUBLE_EQ(tea["ytd_sell_qty"].get<double>(), 7);
  EXPECT_DOUBLE_EQ(tea["ytd_sell_value"].get<double>(), 900);
  // (900/7 - 100) x 100 / (900/7) = 22.2
  EXPECT_DOUBLE_EQ(tea["margin_pct"].get<double>(), 22.2);
  EXPECT_DOUBLE_EQ(tea["last_rate"].get<double>(), 130);  // first movement of the latest day, as a magnitude
  EXPECT_EQ(tea["last_moved_date"], "2026-03-02");
  // Godowns are listed sorted and include those of last year's movement and of the undated one.
  EXPECT_EQ(tea["godowns"], (json{"Main", "Nowhere", "Old Godown", "Shop"}));
  // Twelve months to March 2026: April 2025 first, March 2026 last.
  EXPECT_EQ(tea["monthly_activity"], (json{10, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 3}));
  // Points step 72 / 11 along x and map a month's quantity q to 16 - 14 x q / 10, scaled against
  // the largest month, 10: April's 10 gives 2.0, October's 4 gives 10.4 and March's 3 gives 11.8.
  EXPECT_EQ(tea["spark_points"],
            "0.0,2.0 6.5,16.0 13.1,16.0 19.6,16.0 26.2,16.0 32.7,16.0 39.3,10.4 45.8,16.0 52.4,16.0 58.9,16.0 "
            "65.5,16.0 72.0,11.8");
  EXPECT_EQ(tea["status"], "fast");

  // Without movements: a flat line and the rate from the closing figures.
  const json idle = inventory::item_directory(items, {}, kNow).rows[0];
  EXPECT_EQ(idle["spark_points"],
            "0.0,16.0 6.5,16.0 13.1,16.0 19.6,16.0 26.2,16.0 32.7,16.0 39.3,16.0 45.8,16.0 52.4,16.0 58.9,16.0 "
            "65.5,16.0 72.0,16.0");
  // With no movements the rate is closing value over quantity, 2400 / 20 = 120, and with no sales
  // margin_pct is null.
  EXPECT_DOUBLE_EQ(idle["last_rate"].get<double>(), 120);
  EXPECT_TRUE(idle["margin_pct"].is_null());
}

// A positive qty is inward and a negative one outward; the zero and null rows count on neither
// side. Averages divide amounts by quantities as magnitudes: 1000 / 10 = 100 and 600 / 4 = 150.
TEST(InventoryItemSummary, DirectionsAndAverages) {
  std::vector<json> moves = {json{{"qty", 10.0}, {"amount", 1000.0}}, json{{"qty", -4.0}, {"amount", -600.0}},
                             json{{"qty", 0.0}, {"amount", 50.0}}, json{{"qty", nullptr}, {"amount", nullptr}}};
  json s = inventory::item_movement_summary(moves);
  EXPECT_DOUBLE_EQ(s["total_inward_qty"].get<double>(), 10);
  EXPECT_DOUBLE_EQ(s["total_outward_qty"].get<double>(), 4);
  EXPECT_EQ(s["inward_count"], 1);
  EXPECT_EQ(s["outward_count"], 1);
  EXPECT_DOUBLE_EQ(s["avg_buy_price"].get<double>(), 100);
  EXPECT_DOUBLE_EQ(s["avg_sell_price"].get<double>(), 150);
  json only_in = inventory::item_movement_summary({json{{"qty", 2.0}, {"amount", 20.0}}});
  // With no outward movement the sell price is null, not 0.
  EXPECT_TRUE(only_in["avg_sell_price"].is_null());
}

}  // namespace
}  // namespace tarvelo::testing
