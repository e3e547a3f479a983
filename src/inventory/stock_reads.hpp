#pragma once
// A company's stock items and movements read straight into the plain
// structs the analytics take (one query each; inventory tables key a company
// by its Tally name). A store failure throws.
#include <optional>
#include <string>
#include <vector>

#include "inventory/analytics.hpp"

namespace tarvelo::inventory {

// Every stock item of the company, ordered by name.
std::vector<Item> load_items(const std::string& company_name);

// Every movement of the company (of one item when `item` is given), ordered
// by date, then as stored.
std::vector<Movement> load_movements(const std::string& company_name, const std::optional<std::string>& item = {});

// The stock item of exactly that name, as the analytics take it; nothing
// when there is none.
std::optional<Item> load_item(const std::string& company_name, const std::string& item_name);

// The stock item of exactly that name (every column), or null.
json find_item(const std::string& company_name, const std::string& item_name);

}  // namespace tarvelo::inventory
