#pragma once
// Stock analytics: pure functions over a company's stock items and stock
// movements. No store, network or clock access beyond the default reference
// moment (the project clock's now); each call is a few linear passes.
//
// Signs. Movements carry Tally's direction in `qty` and `amount` (below zero
// is outward). Stock item figures may arrive with Tally's sign too (a
// closing value is a debit, so negative); every stock VALUE shown or summed
// here is a magnitude. A stock QUANTITY keeps its sign where a row shows it,
// so a negative (oversold) stock stays visible as such.
//
// Shared rules:
//  - A movement's date is the first 10 characters of `date` as YYYY-MM-DD;
//    a missing or unreadable date makes it undated: every date rule skips
//    it, godown balances and item margins still count it.
//  - Outward type: the lower-cased voucher type contains "sale", "delivery
//    note" or "credit note"; inward type: "purchase", "receipt note" or
//    "debit note".
//  - A movement is a sale when its qty is below 0 or its type is outward;
//    otherwise a purchase when its qty is above 0 or its type is inward.
//  - A window of N days holds a movement whose date, at local midnight, is
//    not earlier than the reference moment minus N days: with the current
//    time as reference, a date exactly N days back falls outside.
//  - Days since a date: whole days from that date's midnight to the
//    reference moment (negative for a future date).
//  - One ageing rule for every page: an item's age is the days since it last
//    sold or, never sold, since it last moved; fast up to 30 days, normal
//    (active) up to 90, slow up to 180, dead beyond or never moved
//    (movement_rules.hpp). Slow movers, dead stock, the ageing buckets, the
//    directory's status and the item page all read it.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/inventory.hpp"

namespace tarvelo::inventory {

using json = nlohmann::ordered_json;
using Item = store::StockItem;
using Movement = store::StockMovement;
using Moment = std::optional<std::chrono::system_clock::time_point>;  // nothing: clock::now()

// {total_value, total_qty, item_count, items_with_stock, zero_stock_items,
//  top_items}: magnitudes summed; top_items the ten largest by value (ties
// keep name order), rows {name, closing_qty, closing_value, base_units,
// category}.
json valuation_summary(const std::vector<Item>& items);

// Items sold inside the window, by turnover = qty sold / average of opening
// and closing stock (items with no average stock skipped), largest first;
// the first max(1, rows x top_pct / 100). Rows {name, qty_sold, revenue,
// avg_stock, turnover, base_units, closing_value}.
std::vector<json> fast_movers(const std::vector<Item>& items, const std::vector<Movement>& movements,
                              int period_days = 90, double top_pct = 20, Moment reference = std::nullopt);

// Items holding stock whose age is above days_threshold but not yet dead.
// Rows {name, closing_qty, closing_value, base_units, last_sold_date (""
// when never sold), days_since_last_sale (null when never), age_days}, by
// value, largest first.
std::vector<json> slow_movers(const std::vector<Item>& items, const std::vector<Movement>& movements,
                              int days_threshold = 90, Moment reference = std::nullopt);

// Items holding stock that never moved or whose age is above days_threshold:
// {items: rows {name, closing_qty, closing_value, base_units,
// last_movement_date (the date the age counts from), days_since_movement
// (the age), last_sold_date}, total_value_at_risk, count}.
json dead_stock(const std::vector<Item>& items, const std::vector<Movement>& movements, int days_threshold = 180,
                Moment reference = std::nullopt);

// Per item: average buying and selling prices, the cost of what was sold and
// the gross profit on it. A movement whose type is inward is a purchase even
// with a negative qty. Rows {name, qty_sold, qty_bought, revenue, cost,
// avg_sell_price, avg_buy_price, gross_profit, margin_pct}, by gross profit,
// largest first.
std::vector<json> item_margins(const std::vector<Movement>& movements);

// Items holding stock in five buckets of their age,
// always all present in order "0-30", "31-60", "61-90", "91-180", "180+"
// (never moved: "180+"): {bucket: {count, value, items}}, items being the 20
// largest rows {name, closing_value, closing_qty, days_since_movement,
// base_units}.
json stock_aging(const std::vector<Item>& items, const std::vector<Movement>& movements,
                 Moment reference = std::nullopt);

// Each item's closing stock laid out over the godowns, valued at the item's
// rate (closing value / closing quantity), so the godowns add up to the
// closing stock value. A godown holds the net of the item's movements into
// and out of it; the stock the movements do not explain (the opening stock,
// which the books keep for the item, not per godown) sits where the item is
// mostly kept (the godown that received most of it, else "Main Location"); a
// godown the movements emptied holds nothing and the rest is scaled to the
// closing quantity. A transfer between godowns moves stock, not value.
// Rows {godown, items, total_value, item_count}, largest first, items being
// the 20 largest {name, qty (held there), net_qty (the movements' net),
// value}. Movements of names that are not stock items are left out.
std::vector<json> godown_balances(const std::vector<Item>& items, const std::vector<Movement>& movements = {});

// Items whose purchases inside the window are at least ratio_threshold times
// their sales: rows {name, qty_bought, qty_sold, overstock_qty,
// overstock_ratio, never_sold}, by ratio, largest first; an item bought and
// never sold has an infinite ratio (never_sold true) and comes first.
std::vector<json> purchase_vs_sales_mismatch(const std::vector<Movement>& movements, int period_days = 90,
                                             double ratio_threshold = 1.5, Moment reference = std::nullopt);

// Every named item with its status (fast, normal, slow, dead by its age;
// days_inactive is the age), flags, last sold and last moved dates,
// year-to-date buying and selling, margin, last rate, godowns and a
// twelve-month activity sparkline.
struct ItemDirectory {
  std::vector<json> rows;  // by status (fast, normal, slow, dead), then value, largest first
  json summary;            // {total_items, total_value, fast_count, slow_count, dead_count, zero_count}
};
ItemDirectory item_directory(const std::vector<Item>& items, const std::vector<Movement>& movements,
                             Moment reference = std::nullopt, int dead_days = 180, int slow_days = 90,
                             int fast_days = 30);

// One item's movements summed by direction: {total_inward_qty,
// total_outward_qty, inward_count, outward_count, avg_buy_price,
// avg_sell_price}; an average is null when its quantity is 0; movements of
// qty 0 count on neither side.
json item_movement_summary(const std::vector<json>& movements);

}  // namespace tarvelo::inventory
