/*
 * Turns the `page` parameter and a row count into a Pager and builds the links a page list shows.
 * page_param checks the text, paginate clamps the requested page into 1..page_count, and
 * pager_keys fills the template keys, using page_link for the previous, next and numbered links so
 * each one keeps the request's other parameters.
 */
#include "web/paging.hpp"

#include <algorithm>

namespace tarvelo::web {

int64_t page_param(const Request& request) {
  const std::string text = param(request, "page").value_or("");
  if (text.empty()) return 1;
  // At most 18 digits: every such number fits in 64 bits.
  if (text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) throw BadRequest("Invalid page");
  const int64_t page = std::stoll(text);
  if (page < 1) throw BadRequest("Invalid page");
  return page;
}

Pager paginate(int64_t total, int64_t requested, int64_t size) {
  Pager pager;
  // A size below 1 becomes 1, so the division below never divides by zero; a negative total counts
  // as 0.
  pager.size = std::max<int64_t>(size, 1);
  pager.total = std::max<int64_t>(total, 0);
  // Ceiling division: 250 rows at 100 a page give (250+99)/100 = 3 pages; 0 rows give 0, raised to
  // 1.
  pager.page_count = std::max<int64_t>(1, (pager.total + pager.size - 1) / pager.size);
  pager.page = std::clamp<int64_t>(requested, 1, pager.page_count);
  return pager;
}

std::string page_link(const std::string& path, const LinkParams& params, int64_t page) {
  std::string query;
  for (const auto& [name, value] : params) {
    // Empty values are left out, and page 1 adds no `page`, so the first page's link is the bare
    // path when nothing else is set.
    if (value.empty()) continue;
    query += (query.empty() ? "" : "&") + url_encode(name) + "=" + url_encode(value);
  }
  if (page > 1) query += (query.empty() ? "" : "&") + std::string("page=") + std::to_string(page);
  return query.empty() ? path : path + "?" + query;
}

json pager_keys(const Pager& pager, const std::string& path, const LinkParams& params) {
  json keys = json::object();
  keys["page"] = pager.page;
  keys["page_count"] = pager.page_count;
  keys["page_size"] = pager.size;
  keys["total_rows"] = pager.total;
  keys["first_row"] = pager.first_row();
  keys["last_row"] = pager.last_row();
  keys["previous"] = pager.page > 1 ? page_link(path, params, pager.page - 1) : "";
  keys["next"] = pager.page < pager.page_count ? page_link(path, params, pager.page + 1) : "";
  json links = json::array();
  if (pager.page_count > 1) {
    int64_t shown = 0;  // the last page listed
    for (int64_t n = 1; n <= pager.page_count; ++n) {
      // Example: 10 pages, page 5, lists 1, 3–7 and 10, with a gap before 3 and before 10. On page
      // 4, page 2 follows 1 directly, so no gap is added.
      const bool listed = n == 1 || n == pager.page_count || (n >= pager.page - 2 && n <= pager.page + 2);
      if (!listed) continue;
      if (n > shown + 1) links.push_back(json{{"number", 0}, {"href", ""}, {"current", false}, {"gap", true}});
      links.push_back(json{{"number", n}, {"href", page_link(path, params, n)}, {"current", n == pager.page}, {"gap", false}});
      shown = n;
    }
  }
  keys["links"] = std::move(links);
  return keys;
}

}  // namespace tarvelo::web
