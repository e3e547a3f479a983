// The item directory: one row per stock item with its status, year-to-date
// buying and selling, margin, last rate and twelve months of activity.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "inventory/analytics.hpp"
#include "inventory/movement_rules.hpp"

namespace tarvelo::inventory {
namespace {

using rules::Reference;

// The twelve months of activity, ending with the reference day's month.
constexpr int kMonths = 12;

// Counts months from year zero so consecutive months differ by one across a year end: 2023-12
// gives 24287 and 2024-01 gives 24288.
int month_index(const Date& d) { return d.year * 12 + d.month - 1; }

// Rounds to the nearest tenth: 65.4545 becomes 65.5.
double round1(double x) { return std::nearbyint(x * 10) / 10; }

// The sparkline's polyline points in a 72 x 16 box: month i at x = i x 72 /
// 11, its activity from y 16 (none) up to y 2 (the busiest month).
std::string spark_points(const std::array<double, kMonths>& activity) {
  double busiest = *std::max_element(activity.begin(), activity.end());
  // With no activity at all the divisor becomes 1, so the division stays finite and every point
  // sits on the baseline at y 16.
  if (busiest <= 0) busiest = 1;
  std::string points;
  for (int i = 0; i < kMonths; ++i) {
    if (i) points += ' ';
    // Example: month 5 is at x 5 x 72 / 11 = 32.7; activity 3 when the busiest month has 6 lands
    // at y 16 - 0.5 x 14 = 9.0.
    points += fmt::format("{:.1f},{:.1f}", round1(i * 72.0 / 11), round1(16 - activity[i] / busiest * 14));
  }
  return points;
}

// One status as the directory shows it: name goes into the row, flag (if any) joins its flags, and
// rank orders the rows from fast first to dead last.
struct Status {
  const char* name;
  const char* flag;  // nullptr: none
  int rank;
};

// slow_days becomes the upper bound of the normal band, so an age up to fast_days is fast, up to
// slow_days normal, up to dead_days slow, and anything older or absent is dead.
Status status_of(std::optional<long> age, int dead_days, int slow_days, int fast_days) {
  switch (rules::status_of(age, fast_days, slow_days, dead_days)) {
    case rules::Status::kFast: return {"fast", "Fast", 0};
    case rules::Status::kNormal: return {"normal", nullptr, 1};
    case rules::Status::kSlow: return {"slow", "Slow", 2};
    case rules::Status::kDead: break;
  }
  // Reached for kDead and for any value the switch does not name.
  return {"dead", "Dead", 3};
}

// Strips spaces, tabs, carriage returns and newlines at both ends; empty or all-blank text gives
// "", and "  Main \n" gives "Main".
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

ItemDirectory item_directory(const std::vector<Item>& items, const std::vector<Movement>& movements,
                             Moment reference, int dead_days, int slow_days, int fast_days) {
  const Reference ref = Reference::of(reference);
  // The year-to-date window opens on 1 April of the year that financial_year_start gives for the
  // reference day.
  const Date fy_start{ref.day.financial_year_start(), 4, 1};
  // activity[0] is eleven months before the reference month and activity[11] is that month itself.
  const int first_month = month_index(ref.day) - (kMonths - 1);

  // Pointers into the caller's movements, grouped by item name in input order; they are used only
  // within this call.
  std::unordered_map<std::string, std::vector<const Movement*>> by_item;
  for (const Movement& m : movements) by_item[m.item].push_back(&m);

  std::vector<const Item*> named;
  for (const Item& item : items) {
    // Items with an empty name get no row and add nothing to the summary.
    if (!item.name.empty()) named.push_back(&item);
  }
  // Stable, so items sharing a name keep their input order; both of them see the same movements.
  std::stable_sort(named.begin(), named.end(), [](const Item* a, const Item* b) { return a->name < b->name; });

  struct Row {
    int rank;
    double value;
    json record;
  };
  std::vector<Row> rows;
  rows.reserve(named.size());
  int64_t fast = 0, slow = 0, dead = 0, zero = 0;
  double total_value = 0;
  // A shared empty list for items without movements, so own can be a reference either way.
  static const std::vector<const Movement*> kNone;
  for (const Item* item : named) {
    auto found = by_item.find(item->name);
    const auto& own = found == by_item.end() ? kNone : found->second;

    double buy_qty = 0, buy_value = 0, sell_qty = 0, sell_value = 0;
    std::array<double, kMonths> activity{};
    std::set<std::string> godowns;
    std::optional<Date> last, last_sale;
    const Movement* latest = nullptr;  // the first movement on the latest date
    for (const Movement* m : own) {
      // Godowns are collected even from movements whose date cannot be read; everything below
      // skips those movements.
      std::string godown = trimmed(m->godown);
      if (!godown.empty()) godowns.insert(std::move(godown));
      auto date = rules::movement_date(*m);
      if (!date) continue;
      // The strict comparison keeps the first movement of the latest date as latest, in the order
      // the movements arrive.
      if (!last || *last < *date) {
        last = date;
        latest = m;
      }
      if (rules::is_sale(*m) && (!last_sale || *last_sale < *date)) last_sale = date;
      // Dates on or after fy_start count towards the year; the sale test comes first, and a
      // movement that is neither a sale nor a purchase adds nothing.
      if (!(*date < fy_start)) {
        if (rules::is_sale(*m)) {
          sell_qty += std::fabs(m->qty);
          sell_value += std::fabs(m->amount);
        } else if (rules::is_purchase(*m)) {
          buy_qty += std::fabs(m->qty);
          buy_value += std::fabs(m->amount);
        }
      }
      const int month = month_index(*date) - first_month;
      // Both directions add their absolute quantity; dates outside the twelve-month window are
      // dropped.
      if (month >= 0 && month < kMonths) activity[month] += std::fabs(m->qty);
    }

    // The one ageing rule: days since the last sale, else since the last movement.
    const std::optional<Date> since = last_sale ? last_sale : last;
    // An item with no dated movement has no age: status_of makes it dead and days_inactive is
    // null.
    const std::optional<long> age = since ? std::optional<long>(ref.days_since(*since)) : std::nullopt;
    const json days_inactive = age ? json(*age) : json(nullptr);
    const Status status = status_of(age, dead_days, slow_days, fast_days);
    const double qty = item->closing_qty;
    const double value = std::fabs(item->closing_value);
    json flags = json::array();
    if (status.flag) flags.push_back(status.flag);
    // The Zero flag marks nil or negative closing stock and sits alongside any status flag.
    if (qty <= 0) flags.push_back("Zero");

    const double avg_sell = sell_qty ? sell_value / sell_qty : 0;
    const double avg_buy = buy_qty ? buy_value / buy_qty : 0;
    // Margin as a share of the average selling rate: selling 120 and buying 90 on average gives 30
    // x 100 / 120 = 25.0; null when either average is zero.
    const json margin = avg_sell > 0 && avg_buy > 0 ? json(round1((avg_sell - avg_buy) * 100 / avg_sell)) : json(nullptr);
    double last_rate = latest ? std::fabs(latest->rate) : 0;
    // Falls back to closing value over closing quantity, so 500 over 20 gives 25; it stays 0 when
    // either is not positive.
    if (last_rate == 0) last_rate = qty > 0 && value > 0 ? value / qty : 0;

    json r = json::object();
    r["name"] = item->name;
    // An empty category falls back to the stock group.
    r["category"] = !item->category.empty() ? item->category : item->parent;
    r["parent"] = item->parent;
    r["hsn"] = item->hsn_code;
    r["gst_rate"] = item->gst_rate;
    r["unit"] = item->base_units;
    r["qty"] = qty;
    r["value"] = value;
    r["opening_qty"] = item->opening_qty;
    r["opening_value"] = std::fabs(item->opening_value);
    r["last_moved_date"] = last ? last->iso() : "";
    r["last_sold_date"] = last_sale ? last_sale->iso() : "";
    r["days_inactive"] = days_inactive;
    r["status"] = status.name;
    r["flags"] = flags;
    r["zero_stock"] = qty <= 0;  // the one flag the status badge does not already say
    r["ytd_buy_qty"] = buy_qty;
    r["ytd_buy_value"] = buy_value;
    r["ytd_sell_qty"] = sell_qty;
    r["ytd_sell_value"] = sell_value;
    r["margin_pct"] = margin;
    r["last_rate"] = last_rate;
    r["godowns"] = godowns;
    r["spark_points"] = spark_points(activity);
    r["monthly_activity"] = activity;

    // The counts come from the flags, so a zero-stock item also adds to its status count when that
    // status has a flag; a normal item adds only to zero_count.
    for (const json& flag : flags) {
      fast += flag == "Fast";
      slow += flag == "Slow";
      dead += flag == "Dead";
      zero += flag == "Zero";
    }
    total_value += value;
    rows.push_back(Row{status.rank, value, std::move(r)});
  }
  // Status rank first, then larger closing value first: a dead item worth 10000 still follows a
  // fast item worth 5. Stable, so equal pairs keep name order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.value > b.value;
  });

  ItemDirectory directory;
  directory.rows.reserve(rows.size());
  for (Row& row : rows) directory.rows.push_back(std::move(row.record));
  // The summary covers every named item, before any filter the pages apply.
  directory.summary = json{{"total_items", directory.rows.size()},
                           {"total_value", total_value},
                           {"fast_count", fast},
                           {"slow_count", slow},
                           {"dead_count", dead},
                           {"zero_count", zero}};
  return directory;
}

}  // namespace tarvelo::inventory
