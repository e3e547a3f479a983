/*
 * Syncs one company's inventory from Tally into the store: finds a port serving the company,
 * fetches stock items, categories and godowns strictly, then two financial years of movements, and
 * replaces the stored inventory in a single call. Masters are fetched first with short pauses
 * between requests, and a failure in any of them stops the sync before anything is written.
 * Movement failures never stop it, and only reduce the movements stored. Each outcome, success or
 * error, is written as a row of the inventory sync log under the same synced_at stamp.
 */
#include "tally/inventory_sync.hpp"

#include <chrono>
#include <cmath>

#include "common/local_time.hpp"
#include "common/log.hpp"
#include "config/config.hpp"
#include "store/inventory.hpp"
#include "tally/company_sync.hpp"
#include "tally/inventory_fetchers.hpp"
#include "tally/xml_client.hpp"

namespace tarvelo::tally {

namespace {

// Rounds to hundredths: 12.3456 s becomes 12.35.
double round2(double seconds) { return std::round(seconds * 100.0) / 100.0; }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first active port, in ascending order, whose company list holds the
// company exactly; nothing after printing and logging why there is none.
std::optional<int> find_company_port(const std::string& company, const std::string& host,
                                     const std::string& synced_at) {
  Discovery found;
  try {
    // Scans the configured port range; a discovery error is logged as a failed sync.
    found = discover_tally_ports(config().TALLY_PORT_FIRST, config().TALLY_PORT_LAST, host);
  } catch (const std::exception& e) {
    log::linef("[INV-SYNC] {}: port discovery failed \u2014 {}", company, e.what());
    _log_inventory_sync(company, synced_at, 0, 0, 0, "error", e.what());
    return std::nullopt;
  }
  if (found.ports.empty()) {
    log::linef("[INV-SYNC] {}: no Tally instances found", company);
    _log_inventory_sync(company, synced_at, 0, 0, 0, "error", "no Tally instances found");
    return std::nullopt;
  }
  for (int candidate : found.ports) {
    try {
      for (const std::string& name : get_company_list(candidate, host)) {
        // Exact, case-sensitive comparison of the company name.
        if (name == company) return candidate;
      }
    } catch (const std::exception&) {
      // A port whose company list fails is skipped.
    }
  }
  log::linef("[INV-SYNC] {}: company not loaded on any port", company);
  _log_inventory_sync(company, synced_at, 0, 0, 0, "error", "company not loaded");
  return std::nullopt;
}

// Runs one master fetch. A failure is printed and rethrown as MasterFetchFailed:
// storing an empty list for a request Tally did not answer would wipe the
// company's stored inventory.
struct MasterFetchFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns exactly what fetch returns, so each call site keeps its own list type.
template <typename Fetch>
auto fetch_master(const std::string& company, const char* what, Fetch&& fetch) -> decltype(fetch()) {
  try {
    return fetch();
  } catch (const std::exception& e) {
    log::linef("[INV-SYNC] {}: {} failed \u2014 {}", company, what, e.what());
    // The message names the master, so the sync log shows which request failed.
    throw MasterFetchFailed(fmt::format("{} failed: {}", what, e.what()));
  }
}

// The chunked fetch throws only when the bounds cannot be cut into quarters; the fallback then
// sends one request with no period.
std::vector<store::StockMovement> fetch_current_year(int port, const std::string& company, const std::string& host,
                                                     const std::string& fy_start, const std::string& fy_end) {
  try {
    return fetch_stock_movements_chunked(port, company, fy_start, fy_end, host);
  } catch (const std::exception& e) {
    log::linef("[INV-SYNC] {}: chunked movements failed, trying monolithic \u2014 {}", company, e.what());
  }
  try {
    return fetch_stock_movements(port, company, std::nullopt, std::nullopt, host);
  } catch (const std::exception& e2) {
    log::linef("[INV-SYNC] {}: movements failed \u2014 {}", company, e2.what());
    return {};
  }
}

// The movements of the financial year and of the one before it (as the
// company sync keeps two years of lines), so that early in a year an item
// sold all through March still shows its sales and the twelve-month lines
// are full. A previous year Tally does not give is left out.
std::vector<store::StockMovement> fetch_two_years_movements(int port, const std::string& company,
                                                            const std::string& host) {
  // Both bounds come from the company as Tally reports it, in request form.
  auto [fy_start, fy_end] = _detect_fy_from_company(port, company, host);
  std::vector<store::StockMovement> movements;
  // When fy_start cannot be read as a date, the previous year is not requested.
  if (auto first = iso_of_request_date(fy_start)) {
    const int year = Date::parse(*first)->year;
    pause(0.3);
    try {
      // For fy_start "1-Apr-2025" the year is 2025, so this asks for 1 April 2024 through 31 March
      // 2025.
      movements = fetch_stock_movements_chunked(port, company, Date{year - 1, 4, 1}.tally(), Date{year, 3, 31}.tally(),
                                                host);
      log::linef("[INV-SYNC] {}: previous year movements: {}", company, movements.size());
    } catch (const std::exception& e) {
      log::linef("[INV-SYNC] {}: previous year movements failed (non-fatal) \u2014 {}", company, e.what());
      // Leaves the list empty so the result holds only the current year.
      movements.clear();
    }
  }
  auto current = fetch_current_year(port, company, host, fy_start, fy_end);
  // Previous-year movements come first, then the current year's.
  movements.insert(movements.end(), std::make_move_iterator(current.begin()), std::make_move_iterator(current.end()));
  return movements;
}

}  // namespace

// A failed log write is only printed, so logging can never turn a sync into a failure.
void _log_inventory_sync(const std::string& company, const std::string& synced_at, long item_count,
                         long movement_count, double duration_seconds, const std::string& status,
                         const std::string& error) {
  try {
    store::insert_inventory_sync_log(company, synced_at, item_count, movement_count, round2(duration_seconds), status,
                                     error);
  } catch (const std::exception& e) {
    log::linef("[INV-SYNC] log write failed: {}", e.what());
  }
}

json sync_inventory(const std::string& company, std::optional<int> port, const std::string& host) {
  auto start = std::chrono::steady_clock::now();
  // One timestamp shared by the replaced inventory and every log row of this run.
  const std::string synced_at = local_iso_now();

  if (!port) {
    port = find_company_port(company, host, synced_at);
    // find_company_port has already printed and logged the reason.
    if (!port) return nullptr;
  }
  log::linef("[INV-SYNC] {} on port {}...", company, *port);

  store::InventorySnapshot snapshot;
  try {
    snapshot.items =
        fetch_master(company, "stock items", [&] { return _fetch_stock_items_strict(*port, company, host); });
    pause(0.3);
    snapshot.categories =
        fetch_master(company, "categories", [&] { return _fetch_stock_categories_strict(*port, company, host); });
    pause(0.3);
    snapshot.godowns = fetch_master(company, "godowns", [&] { return _fetch_godowns_strict(*port, company, host); });
    pause(0.3);
  } catch (const MasterFetchFailed& e) {
    log::linef("[INV-SYNC] {}: stored inventory kept", company);
    _log_inventory_sync(company, synced_at, 0, 0, seconds_since(start), "error", e.what());
    return nullptr;
  }
  // Never throws out of the sync; failed years simply add fewer movements.
  snapshot.movements = fetch_two_years_movements(*port, company, host);

  const long items = static_cast<long>(snapshot.items.size());
  const long movements = static_cast<long>(snapshot.movements.size());
  try {
    store::replace_inventory(company, synced_at, snapshot);
  } catch (const std::exception& e) {
    // The transaction rolled back: the company's previous inventory stays whole.
    log::linef("[INV-SYNC] {}: DB write failed \u2014 {}", company, e.what());
    _log_inventory_sync(company, synced_at, items, movements, seconds_since(start), "error", e.what());
    return nullptr;
  }

  // Rounded once so the log row and the returned summary show the same duration.
  double duration = round2(seconds_since(start));
  _log_inventory_sync(company, synced_at, items, movements, duration, "success", "");
  log::linef("[INV-SYNC] {}: {} items, {} categories, {} godowns, {} movements in {:.1f}s", company, items,
             snapshot.categories.size(), snapshot.godowns.size(), movements, duration);
  return json{{"company", company},
              {"items", items},
              {"categories", snapshot.categories.size()},
              {"godowns", snapshot.godowns.size()},
              {"movements", movements},
              {"duration", duration}};
}

}  // namespace tarvelo::tally
