#pragma once
// Small reads of the synced tables that several reports share. Each uses the
// caller's connection. Amounts are returned signed as stored (negative debit,
// positive credit); empty columns read as 0.
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

namespace tarvelo::reports {

using json = nlohmann::ordered_json;

// A group's two stored figures: the closing balance of the synced year and the
// previous-year column (the opening balance for balance-sheet groups, last
// year's total for the six profit-and-loss groups).
struct GroupFigure {
  double closing = 0;
  double prev_year = 0;
  std::optional<double> prev_year_opening;  // balance at the start of the previous year, when synced
};

// Every groups_tally row of the company, by group name (ordered by name).
std::map<std::string, GroupFigure> read_group_figures(SQLite::Database& db, int64_t company_id);

// |closing| and |prev_year| of a group, 0 when the group is not stored.
double abs_closing(const std::map<std::string, GroupFigure>& groups, std::string_view name);
double abs_prev_year(const std::map<std::string, GroupFigure>& groups, std::string_view name);

// One row of the ledger table as the reports read it.
struct LedgerRow {
  std::string name;
  std::string parent;
  std::string primary_group;  // empty text when the column is empty
  double closing_balance = 0;
  double prev_year_balance = 0;
  double opening_balance = 0;
};

// Every ledger of the company, largest |closing balance| first (then by name).
std::vector<LedgerRow> read_ledgers(SQLite::Database& db, int64_t company_id);

// The company's name, or nothing when there is no such company. Inventory
// tables key a company by name.
std::optional<std::string> company_name(SQLite::Database& db, int64_t company_id);

// Rounds to 2 decimals, for amounts given to charts.
inline double round2(double value) { return std::round(value * 100.0) / 100.0; }

}  // namespace tarvelo::reports
