// Inventory pages: the analytics tabs, the item directory and one item's
// movements. Each: sign-in guard, visible companies, selected company (the
// stock tables key it by name), load its items and movements once, run the
// analytics in memory inside a guard, render.
#include "inventory/routes.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>

#include "auth/auth.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "inventory/analytics.hpp"
#include "inventory/stock_reads.hpp"
#include "store/inventory.hpp"
#include "web/frame.hpp"
#include "web/paging.hpp"
#include "web/router.hpp"

namespace tarvelo::inventory {
namespace {

using web::Request;
using web::Response;

// How many of the newest movements the overview lists.
constexpr size_t kRecentMovements = 50;

// Shown in place of the results when loading or analysing the stock throws, so empty lists are not
// read as nothing wrong.
const char* const kNotRunMessage =
    "The stock analysis could not run on this company's stock, so the lists below are not an all-clear.";

// What each page handler needs after sign-in: the user, the companies they may see and the chosen
// one (null when there is none).
struct Page {
  json user;
  std::vector<json> companies;
  json company;
  std::string company_name() const { return company["name"].get<std::string>(); }
};

// A null user ends the request here without building a page; the handlers return at once on
// nullopt.
std::optional<Page> open_page(const Request& request, Response& response) {
  json user = web::_require_auth(request, response);
  if (user.is_null()) return std::nullopt;
  Page page;
  page.companies = auth::get_filtered_companies(user);
  // company_id picks among the visible companies only, or yields the default that
  // _get_company_or_default chooses.
  page.company = web::_get_company_or_default(web::int_param(request, "company_id"), page.companies);
  page.user = std::move(user);
  return page;
}

// A query value from a fixed set; anything else reads as the first.
std::string choice(const Request& request, const char* name, std::initializer_list<const char*> allowed) {
  const std::string value = web::param(request, name).value_or("");
  for (const char* a : allowed) {
    if (value == a) return value;
  }
  // A missing, unknown or differently cased value reads as the first allowed one: tab=Movers gives
  // "overview".
  return *allowed.begin();
}

json movement_row(const Movement& m) {
  return json{{"date", m.date},     {"voucher_type", m.voucher_type}, {"voucher_number", m.voucher_number},
              {"item", m.item},     {"qty", m.qty},                   {"rate", m.rate},
              {"amount", m.amount}, {"godown", m.godown},             {"party", m.party}};
}

// The newest movements first.
json recent_movements(const std::vector<Movement>& movements) {
  json rows = json::array();
  // load_movements orders by date then id, so walking from the end gives the newest first, up to
  // kRecentMovements rows.
  for (auto it = movements.rbegin(); it != movements.rend() && rows.size() < kRecentMovements; ++it) {
    rows.push_back(movement_row(*it));
  }
  return rows;
}

// {labels, values} for a bar chart.
json bars(const json& rows, const char* label_key, const char* value_key) {
  // labels[i] and values[i] come from the same row, in the rows' order.
  json chart = json{{"labels", json::array()}, {"values", json::array()}};
  for (const json& row : rows) {
    chart["labels"].push_back(row[label_key]);
    chart["values"].push_back(row[value_key]);
  }
  return chart;
}

// The movements of the financial year to date (and undated ones): the store
// keeps last year's too, for ageing and the twelve-month lines.
std::vector<Movement> this_year(const std::vector<Movement>& movements) {
  const std::string fy_start = Date{today().financial_year_start(), 4, 1}.iso();
  std::vector<Movement> kept;
  for (const Movement& m : movements) {
    // ISO dates compare as text in date order, so "2024-04-01" >= "2024-04-01" keeps the first
    // day. Text shorter than ten characters is kept as undated. The window follows today(), not a
    // reference moment.
    if (m.date.size() < 10 || m.date.substr(0, 10) >= fy_start) kept.push_back(m);
  }
  return kept;
}

// Every analysis except the margins gets all movements; a throw from any of them abandons the
// whole set and is handled by the caller.
json analyse(const std::vector<Item>& items, const std::vector<Movement>& movements) {
  json insights = json::object();
  insights["valuation"] = valuation_summary(items);
  insights["fast_movers"] = fast_movers(items, movements);
  insights["slow_movers"] = slow_movers(items, movements);
  insights["dead_stock"] = dead_stock(items, movements);
  auto margins = item_margins(this_year(movements));
  // Only the first 50 margin rows go to the page.
  if (margins.size() > 50) margins.resize(50);
  insights["margins"] = std::move(margins);
  insights["aging"] = stock_aging(items, movements);
  insights["godown_balances"] = godown_balances(items, movements);
  insights["mismatch"] = purchase_vs_sales_mismatch(movements);
  return insights;
}

// The ageing buckets as a list, for the page to walk in order; rows of
// items that never moved say so.
json aging_buckets(const json& aging) {
  json list = json::array();
  for (const auto& [bucket, figures] : aging.items()) {
    json row = figures;
    row["bucket"] = bucket;
    // An item whose days_since_movement is null is marked as never moved.
    for (json& item : row["items"]) item["never_moved"] = item["days_since_movement"].is_null();
    list.push_back(std::move(row));
  }
  return list;
}

void overview(const Request& request, Response& response) {
  auto page = open_page(request, response);
  if (!page) return;
  const std::string tab = choice(request, "tab", {"overview", "movers", "margins", "ageing", "godowns", "mismatch"});
  json own = json::object();
  json insights = json::object();
  json godowns = json::array(), movements = json::array(), last_sync = nullptr;
  size_t item_count = 0, movement_count = 0;
  // Without a company the page renders with empty lists and zero counts.
  if (!page->company.is_null()) {
    const std::string name = page->company_name();
    godowns = store::get_godowns(name);
    last_sync = store::get_last_inventory_sync(name);
    try {
      const auto items = load_items(name);
      const auto all_movements = load_movements(name);
      item_count = items.size();
      movement_count = all_movements.size();
      // Counts and recent movements cover every stored movement, not only this year's.
      movements = recent_movements(all_movements);
      insights = analyse(items, all_movements);
      own["aging_buckets"] = aging_buckets(insights["aging"]);
      own["aging_chart"] = bars(own["aging_buckets"], "bucket", "value");
      own["top_items_chart"] = bars(insights["valuation"]["top_items"], "name", "closing_value");
      own["godown_chart"] = bars(insights["godown_balances"], "godown", "total_value");
    } catch (const std::exception& e) {
      log::linef("[INVENTORY] insights error: {}", e.what());
      // The error replaces every result, and the charts in own are not set, since they come after
      // the analysis inside the try block.
      insights = json{{"error", kNotRunMessage}};
    }
  }
  own["company"] = page->company;
  own["company_id"] = page->company.is_null() ? json(nullptr) : page->company["id"];
  own["items"] = json::array();  // the item directory lists every item; this page needs only the count
  own["item_count"] = item_count;
  own["movements"] = movements;
  own["movement_count"] = movement_count;
  own["godowns"] = godowns;
  own["last_sync"] = last_sync;
  own["insights"] = insights;
  // Empty when the analysis ran or no company was chosen.
  own["inventory_error"] = insights.value("error", "");
  own["active_tab"] = tab;
  own["form_action"] = "/inventory";
  own["page_title"] = "Inventory";
  web::render_page(response, "inventory.html", web::_ctx(request, page->user, page->companies, own));
}

// One option per filter value, in a fixed order; only the chosen one is marked selected.
json filter_options(const std::string& chosen) {
  static const std::pair<const char*, const char*> kOptions[] = {
      {"all", "All items"},   {"fast", "Fast"},          {"normal", "Normal"},
      {"slow", "Slow"},       {"dead", "Dead"},          {"zero", "Nil or negative stock"}};
  json options = json::array();
  for (const auto& [value, label] : kOptions) {
    options.push_back(json{{"value", value}, {"label", label}, {"selected", chosen == value}});
  }
  return options;
}

// ASCII lower case, for the directory's search.
std::string folded(std::string text) {
  // Bytes outside ASCII are left unchanged, so letters beyond ASCII match only in their exact
  // case.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// True when the directory row passes the status filter ("zero": nil or
// negative stock) and its name, category, group, HSN or a godown contains
// `needle` (lower case), ignoring ASCII case.
bool directory_row_matches(const json& row, const std::string& filter, const std::string& needle) {
  // "zero" tests the zero_stock field whatever the status; "all" lets every row pass; any other
  // filter needs an exact status match.
  if (filter == "zero" ? !row.value("zero_stock", false) : filter != "all" && row.value("status", "") != filter) {
    return false;
  }
  if (needle.empty()) return true;
  // Only string fields are searched; the needle must already be folded, as directory() does.
  auto has = [&](const json& value) { return value.is_string() && folded(value.get<std::string>()).find(needle) != std::string::npos; };
  if (has(row["name"]) || has(row["category"]) || has(row["parent"]) || has(row["hsn"])) return true;
  for (const json& godown : row["godowns"]) {
    if (has(godown)) return true;
  }
  return false;
}

void directory(const Request& request, Response& response) {
  auto page = open_page(request, response);
  if (!page) return;
  const std::string filter = choice(request, "filter", {"all", "fast", "normal", "slow", "dead", "zero"});
  const std::string search = web::param(request, "search").value_or("");
  const int64_t requested_page = web::page_param(request);
  json own = json::object();
  json rows = json::array(), summary = json::object(), last_sync = nullptr;
  std::string error;
  size_t matching = 0;
  if (!page->company.is_null()) {
    const std::string name = page->company_name();
    last_sync = store::get_last_inventory_sync(name);
    try {
      // Every item's status and the summary need every movement; only the
      // page's rows go to the template.
      auto result = item_directory(load_items(name), load_movements(name));
      summary = std::move(result.summary);
      const std::string needle = folded(search);
      // Pointers into result.rows, which is not resized afterwards, so they stay valid while rows
      // are moved out below.
      std::vector<json*> kept;
      for (json& row : result.rows) {
        if (directory_row_matches(row, filter, needle)) kept.push_back(&row);
      }
      matching = kept.size();
      // Paging runs over the matching rows only; the summary still counts every item.
      const web::Pager pager = web::paginate(static_cast<int64_t>(kept.size()), requested_page);
      for (int64_t i = pager.offset(); i < pager.last_row(); ++i) {
        json& row = *kept[static_cast<size_t>(i)];
        // Set only on the rows sent to the template.
        row["has_margin"] = !row["margin_pct"].is_null();
        rows.push_back(std::move(row));
      }
      // The filter query value is left empty for "all", so page links carry only a real filter
      // choice.
      own["pager"] = web::pager_keys(pager, "/inventory/directory",
                                     {{"company_id", std::to_string(page->company["id"].get<int64_t>())},
                                      {"filter", filter == "all" ? "" : filter},
                                      {"search", search}});
    } catch (const std::exception& e) {
      log::linef("[ITEM-DIR] error: {}", e.what());
      // Any rows or summary gathered before the throw are dropped so the page shows only the
      // error.
      rows = json::array();
      summary = json::object();
      error = kNotRunMessage;
    }
  }
  own["company"] = page->company;
  own["items"] = rows;
  own["summary"] = summary;
  own["matching_count"] = matching;
  own["is_filtered"] = filter != "all" || !search.empty();
  own["last_sync"] = last_sync;
  own["filter"] = filter;
  own["filter_options"] = filter_options(filter);
  own["search"] = search;
  own["inventory_error"] = error;
  own["company_id"] = page->company.is_null() ? json(nullptr) : page->company["id"];
  own["form_action"] = "/inventory/directory";
  own["page_title"] = "Item Directory";
  web::render_page(response, "inventory_directory.html", web::_ctx(request, page->user, page->companies, own));
}

void item_page(const Request& request, Response& response) {
  auto page = open_page(request, response);
  if (!page) return;
  // Links encode the name twice, so a "/" in it survives the server's own
  // decoding of the path; decode the second layer here.
  const std::string received = request.matches[1].str();
  // Decodes the second encoding layer only, undoing one of the two url_encode calls used for
  // form_action.
  const std::string item_name = web::url_decode(received);
  json item = nullptr;
  json movements = json::array();
  json summary = nullptr;
  json own = json::object();
  if (!page->company.is_null()) {
    const std::string name = page->company_name();
    item = find_item(name, item_name);
    // The status row is built only when the analytics' item struct is found; it uses only this
    // item's movements, which is all item_directory would group under its name anyway.
    if (auto stock = load_item(name, item_name)) {
      // The item's status by the same ageing rule as the directory's.
      own["status"] = item_directory({*stock}, load_movements(name, item_name)).rows.front();
    }
    if (!item.is_null()) {
      // Both date bounds are nullopt, so every stored movement of the item is listed.
      auto rows = store::get_stock_movements(name, std::nullopt, std::nullopt, item_name);
      if (!rows.empty()) summary = item_movement_summary(rows);
      for (json& row : rows) {
        // A quantity that is not a number counts as 0 and fills neither column; outward quantities
        // are shown positive.
        const double qty = row["qty"].is_number() ? row["qty"].get<double>() : 0.0;
        row["inward_qty"] = qty > 0 ? json(qty) : json(nullptr);
        row["outward_qty"] = qty < 0 ? json(-qty) : json(nullptr);
      }
      movements = std::move(rows);
    }
  }
  own["company"] = page->company;
  own["item"] = item;
  own["item_name"] = item_name;
  own["movements"] = movements;
  own["summary"] = summary;
  // Encoded twice, as links are, so a "/" in the name survives the server's own decoding of the
  // path.
  own["form_action"] = "/inventory/item/" + web::url_encode(web::url_encode(item_name));
  own["page_title"] = item_name;
  // An unknown item still renders the page, with status 404.
  web::render_page(response, "inventory_item.html", web::_ctx(request, page->user, page->companies, own),
                   item.is_null() ? 404 : 200);
}

}  // namespace

void register_routes(web::Router& router) {
  router.get("/inventory", overview);
  router.get("/inventory/directory", directory);
  // The capture takes the rest of the path, slashes included.
  router.get(R"(/inventory/item/(.+))", item_page);
}

}  // namespace tarvelo::inventory
