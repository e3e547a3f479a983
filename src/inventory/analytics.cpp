/*
 * Computes stock analytics from a company's items and movements, each call making a few linear
 * passes with per-item hash maps. Results are nlohmann ordered_json rows sorted largest first by
 * sort_desc, whose stable sort keeps insertion order on ties. Slow movers, dead stock and stock
 * aging read one rules::item_ages map against a Reference built from the optional moment. Windowed
 * functions test each dated movement with Reference::within. Godown balances reconcile each
 * godown's movement net with the item's closing quantity and value, and keep a bounded heap of
 * each godown's 20 largest rows.
 */
#include "inventory/analytics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "inventory/movement_rules.hpp"

namespace tarvelo::inventory {
namespace {

using rules::Reference;

constexpr const char* kMainLocation = "Main Location";

// A magnitude, because a closing value may arrive as a negative debit.
double value_of(const Item& item) { return std::fabs(item.closing_value); }

// Either a nonzero quantity or a nonzero value is enough, so an item valued at zero quantity still
// holds stock.
bool holds_stock(const Item& item) { return std::fabs(item.closing_qty) > 0 || std::fabs(item.closing_value) > 0; }

// Largest first by `key`; equal keys keep their order.
void sort_desc(std::vector<json>& rows, const char* key) {
  // Every caller builds rows whose `key` holds a number, which get<double> needs.
  std::stable_sort(rows.begin(), rows.end(),
                   [key](const json& a, const json& b) { return a[key].get<double>() > b[key].get<double>(); });
}

// The latest dated movement of each item passing `keep`.
template <typename Keep>
std::unordered_map<std::string, Date> latest_dates(const std::vector<Movement>& movements, Keep keep) {
  std::unordered_map<std::string, Date> latest;
  for (const Movement& m : movements) {
    if (!keep(m)) continue;
    auto date = rules::movement_date(m);
    if (!date) continue;
    auto [it, added] = latest.emplace(m.item, *date);
    if (!added && it->second < *date) it->second = *date;
  }
  return latest;
}

json date_or_empty(const std::unordered_map<std::string, Date>& dates, const std::string& item) {
  auto it = dates.find(item);
  return it == dates.end() ? json("") : json(it->second.iso());
}

json days_or_null(const std::unordered_map<std::string, Date>& dates, const std::string& item, const Reference& ref) {
  auto it = dates.find(item);
  return it == dates.end() ? json(nullptr) : json(ref.days_since(it->second));
}

// The item's age by the one ageing rule (movement_rules.hpp); nothing when
// it never moved.
std::optional<long> age_of(const std::unordered_map<std::string, rules::ItemAge>& ages, const std::string& item,
                           const Reference& ref) {
  auto it = ages.find(item);
  // A missing entry and an entry without a since() date both mean the item never moved; the
  // callers treat that as dead or as "180+".
  if (it == ages.end() || !it->second.since()) return std::nullopt;
  return ref.days_since(*it->second.since());
}

json sale_date(const std::unordered_map<std::string, rules::ItemAge>& ages, const std::string& item) {
  auto it = ages.find(item);
  // Gives "" exactly when sale_days gives null, so the two fields of a row agree.
  return it == ages.end() || !it->second.last_sale ? json("") : json(it->second.last_sale->iso());
}

json sale_days(const std::unordered_map<std::string, rules::ItemAge>& ages, const std::string& item,
               const Reference& ref) {
  auto it = ages.find(item);
  return it == ages.end() || !it->second.last_sale ? json(nullptr) : json(ref.days_since(*it->second.last_sale));
}

double number_of(const json& row, const char* key) {
  auto it = row.find(key);
  // A missing or non-numeric field reads as 0, so such a movement's qty falls on neither side of
  // item_movement_summary.
  return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

json valuation_summary(const std::vector<Item>& items) {
  double total_value = 0, total_qty = 0;
  int64_t with_stock = 0;
  std::vector<json> rows;
  rows.reserve(items.size());
  for (const Item& item : items) {
    const double value = value_of(item), qty = std::fabs(item.closing_qty);
    total_value += value;
    total_qty += qty;
    // The bool adds 1 when either magnitude is positive.
    with_stock += (value > 0 || qty > 0);
    rows.push_back(json{{"name", item.name},
                        {"closing_qty", item.closing_qty},
                        {"closing_value", value},
                        {"base_units", item.base_units},
                        {"category", item.category}});
  }
  sort_desc(rows, "closing_value");
  // Only the ten largest rows survive, but item_count and the totals still cover every item.
  if (rows.size() > 10) rows.resize(10);
  json summary = json::object();
  summary["total_value"] = total_value;
  summary["total_qty"] = total_qty;
  summary["item_count"] = items.size();
  summary["items_with_stock"] = with_stock;
  // For example, 12 items with 9 holding stock give 3.
  summary["zero_stock_items"] = static_cast<int64_t>(items.size()) - with_stock;
  summary["top_items"] = std::move(rows);
  return summary;
}

std::vector<json> fast_movers(const std::vector<Item>& items, const std::vector<Movement>& movements, int period_days,
                              double top_pct, Moment reference) {
  // No rows when either list is empty, before any Reference is built.
  if (items.empty() || movements.empty()) return {};
  const Reference ref = Reference::of(reference);
  struct Sold {
    double qty = 0, revenue = 0;
  };
  std::unordered_map<std::string, Sold> sold;
  for (const Movement& m : movements) {
    auto date = rules::movement_date(m);
    // Undated movements, movements outside the window and movements that are not sales are
    // skipped.
    if (!date || !ref.within(*date, period_days) || !rules::is_sale(m)) continue;
    Sold& s = sold[m.item];
    // Magnitudes, since a sale carries a negative qty and amount.
    s.qty += std::fabs(m.qty);
    s.revenue += std::fabs(m.amount);
  }
  std::vector<json> rows;
  for (const Item& item : items) {
    auto it = sold.find(item.name);
    // An item whose in-window sales summed to zero quantity is left out, like one that never sold.
    if (it == sold.end() || it->second.qty <= 0) continue;
    // Signs are dropped before averaging: opening 40 and closing -20 give (40 + 20) / 2 = 30, and
    // 90 sold then gives turnover 3.
    const double avg_stock = (std::fabs(item.opening_qty) + std::fabs(item.closing_qty)) / 2;
    if (avg_stock == 0) continue;
    rows.push_back(json{{"name", item.name},
                        {"qty_sold", it->second.qty},
                        {"revenue", it->second.revenue},
                        {"avg_stock", avg_stock},
                        {"turnover", it->second.qty / avg_stock},
                        {"base_units", item.base_units},
                        {"closing_value", value_of(item)}});
  }
  sort_desc(rows, "turnover");
  // With 7 rows at 20%, floor(1.4) = 1 row is kept. With no rows, keep is 1 and the resize is
  // skipped.
  const size_t keep = std::max<size_t>(1, static_cast<size_t>(std::floor(rows.size() * top_pct / 100)));
  if (rows.size() > keep) rows.resize(keep);
  return rows;
}

std::vector<json> slow_movers(const std::vector<Item>& items, const std::vector<Movement>& movements,
                              int days_threshold, Moment reference) {
  const Reference ref = Reference::of(reference);
  const auto ages = rules::item_ages(movements);
  std::vector<json> rows;
  for (const Item& item : items) {
    // Only a nonzero closing quantity qualifies here; unlike dead_stock, a value alone does not.
    if (std::fabs(item.closing_qty) <= 0) continue;
    const std::optional<long> age = age_of(ages, item.name, ref);
    // Never-moved items, ages at or under the threshold and dead ages are all left out.
    if (!age || *age <= days_threshold || rules::status_of(age) == rules::Status::kDead) continue;
    rows.push_back(json{{"name", item.name},
                        {"closing_qty", item.closing_qty},
                        {"closing_value", value_of(item)},
                        {"base_units", item.base_units},
                        {"last_sold_date", sale_date(ages, item.name)},
                        {"days_since_last_sale", sale_days(ages, item.name, ref)},
                        {"age_days", *age}});
  }
  sort_desc(rows, "closing_value");
  return rows;
}

json dead_stock(const std::vector<Item>& items, const std::vector<Movement>& movements, int days_threshold,
                Moment reference) {
  const Reference ref = Reference::of(reference);
  const auto ages = rules::item_ages(movements);
  std::vector<json> rows;
  double at_risk = 0;
  for (const Item& item : items) {
    if (!holds_stock(item)) continue;
    const std::optional<long> age = age_of(ages, item.name, ref);
    // An item with no age stays in. With threshold 180, age 180 is dropped and age 181 is kept.
    if (age && *age <= days_threshold) continue;
    at_risk += value_of(item);
    auto it = ages.find(item.name);
    // `moved` guards the since() dereference below.
    const bool moved = it != ages.end() && it->second.last_movement;
    rows.push_back(json{{"name", item.name},
                        {"closing_qty", item.closing_qty},
                        {"closing_value", value_of(item)},
                        {"base_units", item.base_units},
                        {"last_movement_date", moved ? json(it->second.since()->iso()) : json("")},
                        {"days_since_movement", age ? json(*age) : json(nullptr)},
                        {"last_sold_date", sale_date(ages, item.name)}});
  }
  sort_desc(rows, "closing_value");
  const size_t count = rows.size();
  // count is read before rows is moved into the result.
  return json{{"items", std::move(rows)}, {"total_value_at_risk", at_risk}, {"count", count}};
}

std::vector<json> item_margins(const std::vector<Movement>& movements) {
  struct Totals {
    double sold_qty = 0, sold_amount = 0, bought_qty = 0, bought_amount = 0;
  };
  std::vector<std::string> order;
  std::unordered_map<std::string, Totals> totals;
  for (const Movement& m : movements) {
    if (m.item.empty()) continue;
    const bool inward_type = rules::is_inward_type(m.voucher_type);
    // This classification is local and does not use rules::is_sale. A negative qty or an outward
    // type marks a sale, unless the type is inward.
    const bool sale_by_qty_or_type = m.qty < 0 || rules::is_outward_type(m.voucher_type);
    const bool sale = sale_by_qty_or_type && !inward_type;
    // For example, qty -5 on a "Debit Note" is a purchase, qty 3 on "Sales" is a sale, and qty 0
    // on a type that is neither is skipped.
    const bool purchase = !sale && ((m.qty > 0 && !sale_by_qty_or_type) || inward_type);
    if (!sale && !purchase) continue;
    // `order` records each item's first appearance, which becomes the tie order for the final
    // stable sort.
    auto [it, added] = totals.try_emplace(m.item);
    if (added) order.push_back(m.item);
    if (sale) {
      it->second.sold_qty += std::fabs(m.qty);
      it->second.sold_amount += std::fabs(m.amount);
    } else {
      it->second.bought_qty += std::fabs(m.qty);
      it->second.bought_amount += std::fabs(m.amount);
    }
  }
  std::vector<json> rows;
  rows.reserve(order.size());
  for (const std::string& name : order) {
    // Every name in `order` was emplaced above, so this lookup never adds an entry.
    const Totals& t = totals[name];
    // A zero quantity gives an average of 0 instead of a division by zero.
    const double avg_buy = t.bought_qty ? t.bought_amount / t.bought_qty : 0;
    const double avg_sell = t.sold_qty ? t.sold_amount / t.sold_qty : 0;
    // Each unit sold is costed at the average buying price. Bought 10 for 500 (avg 50) and sold 4
    // for 280 give cost 200, gross profit 80 and margin 28.57%.
    const double cost = avg_buy * t.sold_qty;
    const double gross_profit = t.sold_amount - cost;
    rows.push_back(json{{"name", name},
                        {"qty_sold", t.sold_qty},
                        {"qty_bought", t.bought_qty},
                        {"revenue", t.sold_amount},
                        {"cost", cost},
                        {"avg_sell_price", avg_sell},
                        {"avg_buy_price", avg_buy},
                        {"gross_profit", gross_profit},
                        {"margin_pct", t.sold_amount ? gross_profit / t.sold_amount * 100 : 0.0}});
  }
  sort_desc(rows, "gross_profit");
  return rows;
}

json stock_aging(const std::vector<Item>& items, const std::vector<Movement>& movements, Moment reference) {
  static const char* const kBuckets[] = {"0-30", "31-60", "61-90", "91-180", "180+"};
  const Reference ref = Reference::of(reference);
  const auto ages = rules::item_ages(movements);
  std::map<std::string, std::vector<json>> rows;
  json aging = json::object();
  // Presetting all five buckets in kBuckets order makes each appear, in that order, even when
  // empty, because ordered_json keeps insertion order.
  for (const char* bucket : kBuckets) aging[bucket] = json{{"count", 0}, {"value", 0.0}, {"items", json::array()}};
  for (const Item& item : items) {
    if (!holds_stock(item)) continue;
    const std::optional<long> age = age_of(ages, item.name, ref);
    const json days = age ? json(*age) : json(nullptr);
    // An item with no age goes to "180+".
    const char* bucket = "180+";
    if (age) {
      const long d = *age;
      // Bounds are inclusive on the upper side: 30 lands in "0-30", 31 in "31-60" and 181 in
      // "180+". A negative age for a future date lands in "0-30".
      bucket = d <= 30 ? "0-30" : d <= 60 ? "31-60" : d <= 90 ? "61-90" : d <= 180 ? "91-180" : "180+";
    }
    json& b = aging[bucket];
    b["count"] = b["count"].get<int64_t>() + 1;
    b["value"] = b["value"].get<double>() + value_of(item);
    rows[bucket].push_back(json{{"name", item.name},
                                {"closing_value", value_of(item)},
                                {"closing_qty", item.closing_qty},
                                {"days_since_movement", days},
                                {"base_units", item.base_units}});
  }
  // Only buckets that received items appear here. Each list is written back under its preset key,
  // so the output order stays that of kBuckets.
  for (auto& [bucket, list] : rows) {
    sort_desc(list, "closing_value");
    if (list.size() > 20) list.resize(20);
    aging[bucket]["items"] = std::move(list);
  }
  return aging;
}

std::vector<json> godown_balances(const std::vector<Item>& items, const std::vector<Movement>& movements) {
  if (items.empty()) return {};
  struct Flow {
    double net = 0, inward = 0;
  };
  // Per item, per godown (in order of first appearance): the movements' net
  // and what came in.
  std::unordered_map<std::string, std::vector<std::pair<std::string, Flow>>> flows;
  for (const Movement& m : movements) {
    std::string godown = m.godown;
    // Trims whitespace. On an all-blank name the first erase clears the string, and the second
    // erases from npos + 1 = 0.
    godown.erase(0, godown.find_first_not_of(" \t\r\n"));
    godown.erase(godown.find_last_not_of(" \t\r\n") + 1);
    if (godown.empty()) godown = kMainLocation;
    // Flows are gathered for every movement's item name; only names found among the items are read
    // later.
    auto& list = flows[m.item];
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == godown; });
    if (it == list.end()) it = list.insert(list.end(), {godown, Flow{}});
    it->second.net += m.qty;
    // Only positive quantities count as inward, so transfers out never raise a godown's claim to
    // be home.
    if (m.qty > 0) it->second.inward += m.qty;
  }

  // Per godown only its 20 largest rows are kept while the items are read
  // (a heap whose top is the smallest kept), with the total and count of all.
  struct Held {
    const std::string* name;
    double qty, net, value;
    size_t seen;  // equal values keep the earlier row, as a stable sort would
  };
  constexpr size_t kShown = 20;
  // With this comparator the heap's front is the smallest value kept, and on a tie the later-seen
  // row. Evicting the front therefore matches what a stable sort would drop.
  const auto larger = [](const Held& a, const Held& b) { return a.value != b.value ? a.value > b.value : a.seen < b.seen; };
  struct Godown {
    std::vector<Held> top;
    double total = 0;
    size_t count = 0;
  };
  std::vector<std::string> order;
  std::unordered_map<std::string, Godown> godowns;
  size_t seen = 0;
  auto add = [&](const std::string& godown, const Held& row) {
    auto [it, added] = godowns.try_emplace(godown);
    if (added) order.push_back(godown);
    Godown& g = it->second;
    // The total and count cover every row of the godown, not only the 20 kept.
    g.total += row.value;
    ++g.count;
    if (g.top.size() < kShown) {
      g.top.push_back(row);
      std::push_heap(g.top.begin(), g.top.end(), larger);
    } else if (larger(row, g.top.front())) {
      // pop_heap moves the smallest to the back, where the new row overwrites it before the heap
      // is rebuilt.
      std::pop_heap(g.top.begin(), g.top.end(), larger);
      g.top.back() = row;
      std::push_heap(g.top.begin(), g.top.end(), larger);
    }
  };
  for (const Item& item : items) {
    const double qty = std::fabs(item.closing_qty), value = value_of(item);
    if (qty == 0 && value == 0) continue;
    auto found = flows.find(item.name);
    // A copy, so adding the home godown below leaves the shared flows map unchanged.
    std::vector<std::pair<std::string, Flow>> own = found == flows.end() ? decltype(own){} : found->second;
    // Where the item is mostly kept: the godown that received most of it.
    std::string home = kMainLocation;
    double most = 0;
    for (const auto& [godown, flow] : own) {
      // Strict > lets the first godown with the most inward win. When nothing came in, home stays
      // "Main Location".
      if (flow.inward > most) most = flow.inward, home = godown;
    }
    // Home gets a zero flow if absent, so the unexplained stock has a godown to sit in.
    if (std::none_of(own.begin(), own.end(), [&](const auto& p) { return p.first == home; })) {
      own.push_back({home, Flow{}});
    }
    // Each godown's net, the stock the movements do not explain (opening
    // stock, say) at home; godowns the movements emptied hold nothing, and
    // the rest is scaled so the godowns hold the item's closing quantity.
    std::vector<double> held(own.size());
    double explained = 0;
    for (size_t i = 0; i < own.size(); ++i) explained += own[i].second.net;
    double positive = 0;
    for (size_t i = 0; i < own.size(); ++i) {
      // Example: qty 50, home A with net 40, B with net -15, C with net 20. Explained is 45, so A
      // holds 40 + 5 = 45, B clamps to 0 and C holds 20, giving positive = 65.
      held[i] = own[i].second.net + (own[i].first == home ? qty - explained : 0);
      held[i] = std::max(0.0, held[i]);
      positive += held[i];
    }
    for (size_t i = 0; i < own.size(); ++i) {
      // Continuing the example, A gets 45 × 50 / 65 ≈ 34.6 and C gets ≈ 15.4, which add up to 50.
      // When nothing is positive, the whole quantity sits at home.
      double q = positive > 0 ? held[i] * qty / positive : (own[i].first == home ? qty : 0);
      // Without a quantity the value stays whole at home.
      double v = qty > 0 ? q * value / qty : (own[i].first == home ? value : 0);
      if (q == 0 && v == 0) continue;
      // `seen` runs across all items and godowns and fixes the tie order. The row points at
      // item.name, which outlives this function's use of it.
      add(own[i].first, Held{&item.name, q, own[i].second.net, v, seen++});
    }
  }
  std::vector<json> result;
  for (const std::string& name : order) {
    Godown& g = godowns[name];
    // Sorting with `larger` gives largest first, with earlier-seen rows first on ties.
    std::sort(g.top.begin(), g.top.end(), larger);
    json rows = json::array();
    for (const Held& h : g.top) {
      rows.push_back(json{{"name", *h.name}, {"qty", h.qty}, {"net_qty", h.net}, {"value", h.value}});
    }
    result.push_back(json{{"godown", name}, {"items", std::move(rows)}, {"total_value", g.total}, {"item_count", g.count}});
  }
  // Godowns with equal totals keep their first-appearance order.
  sort_desc(result, "total_value");
  return result;
}

std::vector<json> purchase_vs_sales_mismatch(const std::vector<Movement>& movements, int period_days,
                                             double ratio_threshold, Moment reference) {
  if (movements.empty()) return {};
  const Reference ref = Reference::of(reference);
  struct Flow {
    double bought = 0, sold = 0;
  };
  std::vector<std::string> order;
  std::unordered_map<std::string, Flow> flows;
  for (const Movement& m : movements) {
    auto date = rules::movement_date(m);
    if (!date || !ref.within(*date, period_days)) continue;
    const bool sale = rules::is_sale(m);
    // Unlike item_margins, this uses rules::is_sale and rules::is_purchase.
    if (!sale && !rules::is_purchase(m)) continue;
    auto [it, added] = flows.try_emplace(m.item);
    if (added) order.push_back(m.item);
    (sale ? it->second.sold : it->second.bought) += std::fabs(m.qty);
  }
  std::vector<json> rows;
  for (const std::string& name : order) {
    const Flow& f = flows[name];
    // Items never bought inside the window are skipped, even when they sold.
    if (f.bought <= 0) continue;
    // Bought 30 and sold 20 give ratio 1.5, which meets the default threshold. Never sold gives
    // infinity, which always passes.
    const double ratio = f.sold > 0 ? f.bought / f.sold : std::numeric_limits<double>::infinity();
    if (ratio < ratio_threshold) continue;
    rows.push_back(json{{"name", name},
                        {"qty_bought", f.bought},
                        {"qty_sold", f.sold},
                        {"overstock_qty", f.bought - f.sold},
                        {"overstock_ratio", ratio},
                        {"never_sold", f.sold <= 0}});
  }
  // Infinite ratios sort first.
  sort_desc(rows, "overstock_ratio");
  return rows;
}

json item_movement_summary(const std::vector<json>& movements) {
  double in_qty = 0, out_qty = 0, in_amount = 0, out_amount = 0;
  int64_t in_count = 0, out_count = 0;
  for (const json& m : movements) {
    const double qty = number_of(m, "qty"), amount = number_of(m, "amount");
    // The sign of qty picks the side. Amounts are summed as magnitudes so that the averages stay
    // positive.
    if (qty > 0) {
      in_qty += qty;
      in_amount += std::fabs(amount);
      ++in_count;
    } else if (qty < 0) {
      out_qty += -qty;
      out_amount += std::fabs(amount);
      ++out_count;
    }
  }
  json summary = json::object();
  summary["total_inward_qty"] = in_qty;
  summary["total_outward_qty"] = out_qty;
  summary["inward_count"] = in_count;
  summary["outward_count"] = out_count;
  // The average is null rather than 0 when there is no quantity to divide by.
  summary["avg_buy_price"] = in_qty ? json(in_amount / in_qty) : json(nullptr);
  summary["avg_sell_price"] = out_qty ? json(out_amount / out_qty) : json(nullptr);
  return summary;
}

}  // namespace tarvelo::inventory
