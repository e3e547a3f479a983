/*
 * Reads ledger rows of the given companies and either sums them by primary-group pattern or lists
 * the largest balances. _sum_by_groups fetches every ledger and filters in C++ with _group_like,
 * while the voucher sum and the top lists filter in SQL with LIKE or IN. Every statement builds
 * its IN list with placeholders() and binds values in the same order as the "?" marks appear in
 * its text. Each read takes its own connection from store::get_db().
 */
#include "query/group_sums.hpp"

#include <cmath>

#include "store/db.hpp"

namespace tarvelo::query {
namespace {

// Only ASCII A-Z are lowered; other bytes, such as UTF-8 Devanagari, pass unchanged, so patterns
// must already be lower-case to match.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A NULL column becomes an empty string, so an absent group matches no non-empty pattern.
std::string text_of(const SQLite::Column& column) { return column.isNull() ? std::string() : column.getString(); }

// `where` is pasted into the SQL and its "?" marks take `values`. The marks come in this order:
// the IN list (ids), then `where` (values), then LIMIT. Rows with a zero or NULL balance fail the
// != 0 test. Balances -500, 300 and -300 come out as -500 first, then the two 300s by id.
std::vector<json> top_rows(const std::string& where, const std::vector<int64_t>& ids,
                           const std::vector<std::string>& values, int limit) {
  // No companies: no rows, and no query is run.
  if (ids.empty()) return {};
  auto db = store::get_db();
  SQLite::Statement statement(db,
                              "SELECT id, company_id, name, primary_group, closing_balance FROM ledgers "
                              "WHERE company_id IN (" + placeholders(ids.size()) + ") AND " + where +
                                  " AND closing_balance != 0 ORDER BY ABS(closing_balance) DESC, id LIMIT ?");
  // SQLite parameter positions start at 1.
  int index = 1;
  for (int64_t id : ids) statement.bind(index++, id);
  for (const auto& value : values) statement.bind(index++, value);
  statement.bind(index, limit);
  return store::rows(statement);
}

}  // namespace

// For example, 3 gives "?, ?, ?" and 0 gives an empty string.
std::string placeholders(size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += i ? ", ?" : "?";
  return out;
}

// This is a substring test, not a word match: "bank" also matches "bank od a/c". An empty pattern
// list matches nothing, but an empty pattern matches every group.
bool _group_like(const std::string& primary_group, const std::vector<std::string>& patterns) {
  const std::string group = lower(primary_group);
  for (const auto& pattern : patterns) {
    if (group.find(pattern) != std::string::npos) return true;
  }
  return false;
}

json to_json(const LedgerItem& item) {
  return json{{"company_id", item.company_id}, {"name", item.name}, {"group", item.group}, {"balance", item.balance}};
}

// Balances keep their sign, so debits and credits cancel: ledgers of -1000 and 400 give a total of
// -600.
GroupSum _sum_by_groups(const std::vector<int64_t>& company_ids, const std::vector<std::string>& patterns,
                        bool exclude_zero) {
  GroupSum sum;
  if (company_ids.empty()) return sum;
  auto db = store::get_db();
  SQLite::Statement statement(db,
                              "SELECT company_id, name, primary_group, closing_balance FROM ledgers "
                              "WHERE company_id IN (" + placeholders(company_ids.size()) + ") ORDER BY id");
  for (size_t i = 0; i < company_ids.size(); ++i) statement.bind(static_cast<int>(i + 1), company_ids[i]);
  while (statement.executeStep()) {
    LedgerItem item;
    item.group = text_of(statement.getColumn(2));
    // The group is tested before the other columns are read, so unmatched ledgers cost only this
    // one column.
    if (!_group_like(item.group, patterns)) continue;
    const auto balance = statement.getColumn(3);
    // A NULL balance counts as 0, so `exclude_zero` drops it too.
    item.balance = balance.isNull() ? 0.0 : balance.getDouble();
    if (exclude_zero && item.balance == 0) continue;
    item.company_id = statement.getColumn(0).getInt64();
    item.name = text_of(statement.getColumn(1));
    sum.total += item.balance;
    sum.items.push_back(std::move(item));
  }
  return sum;
}

VoucherSum _sum_voucher_entries_by_group(const std::vector<int64_t>& company_ids,
                                         const std::vector<std::string>& patterns, const std::string& from_date,
                                         const std::string& to_date) {
  VoucherSum sum;
  // Without patterns the OR list below would be empty and the SQL invalid, so return early.
  if (company_ids.empty() || patterns.empty()) return sum;
  std::string groups;
  // Produces "LOWER(l.primary_group) LIKE ? OR …". The parentheses added below keep the OR from
  // escaping the company filter, and a ledger that fits two patterns still counts once.
  for (size_t i = 0; i < patterns.size(); ++i) groups += i ? " OR LOWER(l.primary_group) LIKE ?" : "LOWER(l.primary_group) LIKE ?";
  // The matching ledgers first, then each one's lines of the period from the
  // covering index (company, ledger, date, amount): a seek per ledger instead
  // of a pass over every line of the period. CROSS JOIN keeps that order.
  auto db = store::get_db();
  // BETWEEN on "YYYY-MM-DD" text orders the same way as the dates. A company with no lines in the
  // period forms no group, so it gets no row.
  SQLite::Statement statement(
      db, "SELECT l.company_id, SUM(v.amount) FROM ledgers l CROSS JOIN voucher_ledger_entries v "
          "ON v.company_id = l.company_id AND v.ledger_name = l.name AND v.date BETWEEN ? AND ? "
          "WHERE l.company_id IN (" + placeholders(company_ids.size()) + ") AND (" + groups +
              ") GROUP BY l.company_id");
  // The dates come first because their marks sit in the ON clause, before the IN list and the
  // patterns.
  int index = 1;
  statement.bind(index++, from_date);
  statement.bind(index++, to_date);
  for (int64_t id : company_ids) statement.bind(index++, id);
  for (const auto& pattern : patterns) statement.bind(index++, "%" + pattern + "%");
  while (statement.executeStep()) {
    // Each company's lines are netted first and then made positive: lines of -700 and +200 sum to
    // -500 and are stored as 500.
    const double magnitude = std::fabs(statement.getColumn(1).getDouble());
    sum.by_company[statement.getColumn(0).getInt64()] = magnitude;
    sum.total += magnitude;
  }
  return sum;
}

// The pattern is bound as given, so the caller supplies the % wildcards.
std::vector<json> _top_by_group(const std::vector<int64_t>& company_ids, const std::string& like_pattern, int limit) {
  return top_rows("LOWER(primary_group) LIKE ?", company_ids, {like_pattern}, limit);
}

std::vector<json> top_by_exact_groups(const std::vector<int64_t>& company_ids, const std::vector<std::string>& groups,
                                      int limit) {
  // An empty list would leave "IN ()" with nothing to bind, so return nothing.
  if (groups.empty()) return {};
  // Group names are compared as stored, not lower-cased.
  return top_rows("primary_group IN (" + placeholders(groups.size()) + ")", company_ids, groups, limit);
}

}  // namespace tarvelo::query
