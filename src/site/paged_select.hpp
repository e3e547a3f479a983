#pragma once
// One page of an administration list, newest first.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.hpp"

namespace tarvelo::site {

// The rows of `select` (its columns and FROM), narrowed by `search_clause`
// (a WHERE naming :search) when `search` is not empty, newest first (by
// created_at, then id), at most `limit` after the first `offset`.
inline std::vector<store::json> newest_first_page(const std::string& select, const char* search_clause,
                                                  std::string_view search, int64_t limit, int64_t offset) {
  auto db = store::get_db();
  SQLite::Statement statement(db, select + (search.empty() ? "" : search_clause) +
                                      " ORDER BY created_at DESC, id DESC LIMIT :limit OFFSET :offset");
  if (!search.empty()) statement.bind(":search", std::string(search));
  statement.bind(":limit", limit);
  statement.bind(":offset", offset);
  return store::rows(statement);
}

}  // namespace tarvelo::site
