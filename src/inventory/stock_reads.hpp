#pragma once
// A company's stock items and movements read straight into the plain
// structs the analytics take (one query each; inventory tables key a company
// by its Tally name). A store failure throws.
#include <string>
#include <vector>

#include "inventory/analytics.hpp"

namespace tarvelo::inventory {

// Every stock item of the company, ordered by name.
std::vector<Item> load_items(const std::string& company_name);

// Every movement of the company, ordered by date, then as stored.
std::vector<Movement> load_movements(const std::string& company_name);

// The stock item of exactly that name (every column), or null.
json find_item(const std::string& company_name, const std::string& item_name);

}  // namespace tarvelo::inventory
