#pragma once
// Long lists shown a page at a time: the `page` parameter, the page it comes
// to, and the links to the other pages, which keep the rest of what the
// request asked for (company, period, search, filter).
//
// A page number that is not a whole number of at least 1 ("0", "-2", "two")
// is refused with BadRequest (400 "Invalid page"), as other malformed
// parameters are; a well-formed number past the last page shows the last
// page, because the number of pages changes with the books and the search,
// and a link from an older page must still land somewhere.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/http.hpp"

namespace tarvelo::web {

// Rows on one page of a long list.
inline constexpr int64_t kPageSize = 100;

// The `page` parameter: 1 when absent or empty. Throws BadRequest("Invalid
// page") for anything but a whole number of at least 1.
int64_t page_param(const Request& request);

// One page of a list of `total` rows, `size` rows a page.
struct Pager {
  int64_t page = 1;        // 1..page_count
  int64_t page_count = 1;  // at least 1, also for an empty list
  int64_t total = 0;
  int64_t size = kPageSize;
  // Rows before this page: the OFFSET of its query.
  int64_t offset() const { return (page - 1) * size; }
  // Counted from 1; both 0 for an empty list.
  int64_t first_row() const { return total == 0 ? 0 : offset() + 1; }
  int64_t last_row() const { return std::min(total, offset() + size); }
};

// The page `requested` (from page_param) of `total` rows; past the last page,
// the last page.
Pager paginate(int64_t total, int64_t requested, int64_t size = kPageSize);

// Query parameters a page link carries besides `page`, in order; empty values
// are left out of the links.
using LinkParams = std::vector<std::pair<std::string, std::string>>;

// `path` with `params` and, above page 1, `page` as its query.
std::string page_link(const std::string& path, const LinkParams& params, int64_t page);

// What the {{>PAGER}} partial shows, under the page key `pager`:
// page, page_count, page_size, total_rows, first_row, last_row, previous and
// next (links, "" on the first and last page) and links: the first page, the
// last and two either side of the current one, each {number, href, current,
// gap}; a gap entry ({gap: true}) stands for pages left out. `links` is empty
// when everything fits on one page.
json pager_keys(const Pager& pager, const std::string& path, const LinkParams& params);

}  // namespace tarvelo::web
