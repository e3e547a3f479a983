/*
 * Reads one company's groups_tally, ledgers and companies rows through the caller's connection.
 * NULL text becomes an empty string and a NULL amount becomes 0, so the reports need no
 * missing-value checks.
 */
#include "reports/store_reads.hpp"

namespace tarvelo::reports {
namespace {

std::string text_or_empty(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

double number_or_zero(const SQLite::Column& column) { return column.isNull() ? 0.0 : column.getDouble(); }

}  // namespace

std::map<std::string, GroupFigure> read_group_figures(SQLite::Database& db, int64_t company_id) {
  std::map<std::string, GroupFigure> groups;
  SQLite::Statement statement(db,
                              "SELECT name, closing_balance, prev_year_balance, prev_year_opening FROM groups_tally "
                              "WHERE company_id = ? ORDER BY name");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    // A repeated group name overwrites the earlier row. prev_year_opening keeps NULL as nullopt,
    // so previous_year_stock can tell an unsynced opening from a zero one.
    groups[statement.getColumn(0).getString()] =
        GroupFigure{number_or_zero(statement.getColumn(1)), number_or_zero(statement.getColumn(2)),
                    statement.getColumn(3).isNull() ? std::nullopt
                                                    : std::optional<double>(statement.getColumn(3).getDouble())};
  }
  return groups;
}

double abs_closing(const std::map<std::string, GroupFigure>& groups, std::string_view name) {
  // The lookup builds a std::string because the map is keyed by std::string with the default
  // comparator; a missing group reads 0.
  auto it = groups.find(std::string(name));
  return it == groups.end() ? 0.0 : std::fabs(it->second.closing);
}

double abs_prev_year(const std::map<std::string, GroupFigure>& groups, std::string_view name) {
  auto it = groups.find(std::string(name));
  return it == groups.end() ? 0.0 : std::fabs(it->second.prev_year);
}

std::vector<LedgerRow> read_ledgers(SQLite::Database& db, int64_t company_id) {
  std::vector<LedgerRow> ledgers;
  // Sorting by ABS(COALESCE(closing_balance, 0)) ranks NULL balances with the zero ones, last, and
  // name breaks ties between equal magnitudes.
  SQLite::Statement statement(db,
                              "SELECT name, parent, primary_group, closing_balance, prev_year_balance, "
                              "opening_balance FROM ledgers WHERE company_id = ? "
                              "ORDER BY ABS(COALESCE(closing_balance, 0)) DESC, name");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    LedgerRow row;
    row.name = statement.getColumn(0).getString();
    row.parent = text_or_empty(statement.getColumn(1));
    row.primary_group = text_or_empty(statement.getColumn(2));
    row.closing_balance = number_or_zero(statement.getColumn(3));
    row.prev_year_balance = number_or_zero(statement.getColumn(4));
    row.opening_balance = number_or_zero(statement.getColumn(5));
    ledgers.push_back(std::move(row));
  }
  return ledgers;
}

std::optional<std::string> company_name(SQLite::Database& db, int64_t company_id) {
  SQLite::Statement statement(db, "SELECT name FROM companies WHERE id = ?");
  statement.bind(1, company_id);
  // No matching row gives nullopt rather than an empty name.
  if (!statement.executeStep()) return std::nullopt;
  return statement.getColumn(0).getString();
}

}  // namespace tarvelo::reports
