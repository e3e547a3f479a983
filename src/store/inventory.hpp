#pragma once
// A company's stock data in the store: stock items, categories, godowns,
// stock movements and the log of inventory syncs.
//
// Inventory tables key a company by its name as Tally spells it, not by id.
// Quantities and values are stored as Tally reports them: stock item figures
// are read as magnitudes, and in stock_movements the sign of qty and amount
// gives the direction (below zero is outward, above zero inward).
//
// Each function opens its own connection, commits what it wrote and closes it.
// Read results are JSON objects keyed by column name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"

namespace tarvelo::store {

struct StockItem {
  std::string name;
  std::string parent;  // stock group
  std::string category;
  std::string base_units;
  double opening_qty = 0;
  double opening_value = 0;
  double closing_qty = 0;
  double closing_value = 0;
  double gst_rate = 0;  // percent
  std::string hsn_code;
};

// A stock category or a godown: both are a name under an optional parent.
struct StockMaster {
  std::string name;
  std::string parent;
};

struct StockMovement {
  std::string date;  // "YYYY-MM-DD"
  std::string voucher_type;
  std::string voucher_number;
  std::string item;
  double qty = 0;  // signed: below zero is outward
  double rate = 0;
  double amount = 0;  // signed like qty
  std::string godown;
  std::string party;
};

// Everything one inventory sync read out of Tally for one company.
struct InventorySnapshot {
  std::vector<StockItem> items;
  std::vector<StockMaster> categories;
  std::vector<StockMaster> godowns;
  std::vector<StockMovement> movements;
};

// Replaces the company's stock_items, stock_categories, godowns and
// stock_movements by `snapshot` in ONE transaction: either all four tables
// hold the new rows afterwards or all keep their old rows. Items carry
// last_synced = `synced_at`, movements synced_at = `synced_at`. A category or
// godown whose name repeats is stored once (the first one). Throws (after
// rolling back) when any statement fails, for example on a repeated stock item
// name.
void replace_inventory(const std::string& company_name, const std::string& synced_at,
                       const InventorySnapshot& snapshot);

// Appends one inventory_sync_log row. `status` is "success" or "error".
// Throws when the row cannot be written.
void insert_inventory_sync_log(const std::string& company_name, const std::string& synced_at, int64_t item_count,
                               int64_t movement_count, double duration_seconds, const std::string& status,
                               const std::string& error);

// All stock items of the company, ordered by name.
std::vector<json> get_stock_items(const std::string& company_name);

// The company's movements, ordered by date (then by the order they were
// stored), keeping only those with date >= from_date, date <= to_date and
// item == item for each filter given (dates compare as "YYYY-MM-DD" text).
std::vector<json> get_stock_movements(const std::string& company_name,
                                      const std::optional<std::string>& from_date = std::nullopt,
                                      const std::optional<std::string>& to_date = std::nullopt,
                                      const std::optional<std::string>& item = std::nullopt);

// All godowns / stock categories of the company, ordered by name.
std::vector<json> get_godowns(const std::string& company_name);
std::vector<json> get_stock_categories(const std::string& company_name);

// The company's inventory_sync_log row with the greatest synced_at; null when
// it has none.
json get_last_inventory_sync(const std::string& company_name);

}  // namespace tarvelo::store
