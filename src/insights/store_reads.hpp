#pragma once
// The few store reads the insight generators share. Each takes the caller's
// connection and leaves it open.
#include <cstdint>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "insights/finding.hpp"

namespace tarvelo::insights {

// Every stored group of the company with its closing and previous-year figures.
GroupFigures read_groups(SQLite::Database& db, int64_t company_id);

// Current assets and liabilities as the balance sheet's finding and the ratio
// page read them: |"Current Assets"| and |"Current Liabilities"|, each group
// including everything filed below it. When "Current Assets" is 0 its parts
// (debtors, cash, bank, stock) stand in; when "Current Liabilities" is 0,
// creditors and duties & taxes do.
struct CurrentPosition {
  double assets = 0;
  double liabilities = 0;
};
CurrentPosition current_position(const GroupFigures& groups);

// ASCII lower case, as the stored group vocabulary needs.
std::string lower(std::string text);

}  // namespace tarvelo::insights
