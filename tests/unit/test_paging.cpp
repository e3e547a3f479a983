// Long lists a page at a time: which page a request comes to, the rows it
// covers, and the page links (first, last, two either side, gaps between).
#include <gtest/gtest.h>

#include "web/paging.hpp"

namespace tarvelo::web {
namespace {

// Each case maps the raw "page" parameter to the page it yields. A missing or empty parameter
// means page 1, and leading zeros are allowed. A sign, a decimal point, a space, zero, or 19 nines
// (past the int64_t maximum) is refused with BadRequest.
TEST(Paging, PageNumbersAreWholeNumbersFromOne) {
  struct Case {
    const char* text;  // nullptr: no parameter
    int64_t page;      // 0: refused
  } cases[] = {{nullptr, 1}, {"", 1}, {"1", 1}, {"7", 7}, {"007", 7}, {"0", 0}, {"-1", 0}, {"+2", 0},
               {"2.0", 0},   {"two", 0}, {" 3", 0}, {"999999999999999999", 999999999999999999},
               {"9999999999999999999", 0}};
  for (const Case& c : cases) {
    Request request;
    if (c.text) request.params.emplace("page", c.text);
    SCOPED_TRACE(c.text ? c.text : "(none)");
    if (c.page == 0) {
      EXPECT_THROW(page_param(request), BadRequest);
    } else {
      EXPECT_EQ(page_param(request), c.page);
    }
  }
}

// Pages hold 100 rows, so offset is (page - 1) * 100. For example, 250 rows make 3 pages, and page
// 3 covers rows 201 to 250. A request past the end is clamped to the last page, and zero rows
// still give one page, reported as rows 0 to 0.
TEST(Paging, PastTheLastPageIsTheLastPage) {
  struct Case {
    int64_t total, requested;
    int64_t page, page_count, first_row, last_row;
  } cases[] = {
      {0, 1, 1, 1, 0, 0},        {0, 5, 1, 1, 0, 0},          {1, 1, 1, 1, 1, 1},
      {100, 1, 1, 1, 1, 100},    {101, 2, 2, 2, 101, 101},    {250, 3, 3, 3, 201, 250},
      {250, 4, 3, 3, 201, 250},  {250, 999999999999, 3, 3, 201, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " rows, page " + std::to_string(c.requested));
    const Pager pager = paginate(c.total, c.requested);
    EXPECT_EQ(pager.page, c.page);
    EXPECT_EQ(pager.page_count, c.page_count);
    EXPECT_EQ(pager.first_row(), c.first_row);
    EXPECT_EQ(pager.last_row(), c.last_row);
    EXPECT_EQ(pager.offset(), (c.page - 1) * 100);
  }
}

// A single page gets no links. Otherwise the links keep page 1, the last page and two pages either
// side of the current one, and each run left out becomes one gap. For example, page 6 of 20 gives
// 1, gap, 4 to 8, gap, 20.
TEST(Paging, LinksShowTheEndsAndTheNeighboursAndKeepTheRequest) {
  struct Case {
    int64_t page, page_count;
    std::vector<int64_t> numbers;  // 0: a gap
  } cases[] = {
      {1, 1, {}},
      {1, 3, {1, 2, 3}},
      {4, 7, {1, 2, 3, 4, 5, 6, 7}},
      {3, 8, {1, 2, 3, 4, 5, 0, 8}},
      {6, 20, {1, 0, 4, 5, 6, 7, 8, 0, 20}},
      {20, 20, {1, 0, 18, 19, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("page " + std::to_string(c.page) + " of " + std::to_string(c.page_count));
    // Giving page_count * 100 rows makes paginate produce exactly page_count pages.
    const json keys = pager_keys(paginate(c.page_count * 100, c.page), "/list", {{"company_id", "3"}, {"search", ""}});
    std::vector<int64_t> numbers;
    for (const json& link : keys["links"]) {
      numbers.push_back(link["gap"].get<bool>() ? 0 : link["number"].get<int64_t>());
      if (!link["gap"].get<bool>()) {
        EXPECT_EQ(link["current"].get<bool>(), link["number"] == c.page);
      }
    }
    EXPECT_EQ(numbers, c.numbers);
    // The previous and next links leave out the empty search value, so they match links built from
    // company_id alone. On the first or last page the link is an empty string.
    EXPECT_EQ(keys["previous"], c.page > 1 ? page_link("/list", {{"company_id", "3"}}, c.page - 1) : "");
    EXPECT_EQ(keys["next"], c.page < c.page_count ? page_link("/list", {{"company_id", "3"}}, c.page + 1) : "");
  }
  // Empty values are left out, page 1 needs no number, values are encoded.
  EXPECT_EQ(page_link("/list", {{"company_id", "3"}, {"search", ""}}, 1), "/list?company_id=3");
  EXPECT_EQ(page_link("/list", {{"search", "a&b <c>"}}, 2), "/list?search=a%26b%20%3Cc%3E&page=2");
  EXPECT_EQ(page_link("/list", {}, 1), "/list");
}

}  // namespace
}  // namespace tarvelo::web
