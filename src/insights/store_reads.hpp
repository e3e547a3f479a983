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

// ASCII lower case, as the stored group vocabulary needs.
std::string lower(std::string text);

}  // namespace tarvelo::insights
