#pragma once
// The inventory sync: copies one company's stock items, stock categories,
// godowns and the stock movements of its financial year and the year before
// out of Tally into the store, and records every attempt in
// inventory_sync_log.
//
// It runs after each company sync of a sync pass and on demand from the
// inventory page ("/sync-inventory"). The four stock tables of the company
// are replaced in one transaction, so readers see either the old or the new
// inventory, never a mix; a failed write, no Tally, or the company not being
// open leaves them untouched and logs an "error" row.
//
// When Tally does not answer the stock item, category or godown request (or
// answers something that is not an ENVELOPE), the sync stops there: the stored
// inventory stays and an "error" row is logged. A quarter of movements that
// fails, or the whole previous year, is left out without failing the sync. Two inventory syncs of one
// company may overlap; the last commit wins.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tarvelo::web {
class Router;
}

namespace tarvelo::tally {

using json = nlohmann::ordered_json;

// Syncs the company's inventory from the Tally on `port`; without a port,
// discovers Tally and takes the first active port (ascending) whose company
// list holds `company` exactly. Returns {"company", "items", "categories",
// "godowns", "movements" (counts), "duration" (seconds, 2 decimals)} on
// success, null when nothing was stored (the reason is printed and logged).
// Throws only for failures outside its own steps (none expected).
json sync_inventory(const std::string& company, std::optional<int> port = std::nullopt,
                    const std::string& host = "localhost");

// Appends an inventory_sync_log row; a failure to write it is printed as
// "[INV-SYNC] log write failed: {e}" and otherwise ignored.
void _log_inventory_sync(const std::string& company, const std::string& synced_at, long item_count,
                         long movement_count, double duration_seconds, const std::string& status,
                         const std::string& error);

// POST "/sync-inventory".
void register_inventory_routes(web::Router& router);

}  // namespace tarvelo::tally
