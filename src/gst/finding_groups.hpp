#pragma once
// The findings of a GST check laid out for a page: under each severity, one
// heading per kind of finding (a health-scan code, an invoice check type)
// with how many there are and what their amounts add up to, so that 194
// Sunday invoices are one heading "Sunday invoices (194)" rather than 194
// paragraphs.
//
// Two views of the same findings:
//   - the overview (no kind chosen): every kind's heading, count and total,
//     with its first kPreviewRows findings and a link to the rest;
//   - one kind: that kind's findings alone, kPageSize a page, with page links.
// Both can be narrowed by a search; the counts and totals are then over every
// matching finding, never only the shown ones. Nothing here reads the store.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/paging.hpp"

namespace tarvelo::gst {

using json = nlohmann::ordered_json;

// Findings of a kind shown in the overview before its "Show all" link.
inline constexpr size_t kPreviewRows = 5;

// The heading of a kind: "weekend" -> "Sunday invoices", "A3" -> "Duplicate
// voucher numbers"; an unknown kind is its own heading.
std::string kind_heading(std::string_view kind);

// What the request asks of the findings: `kind` ("" for the overview),
// `search` and `page` of the query (page_param: a malformed page is refused).
struct FindingQuery {
  std::string kind;
  std::string search;
  int64_t page = 1;
  static FindingQuery of(const web::Request& request);
};

// How a check's findings read: the member naming the kind ("code",
// "check_type") and the severities in page order, each with its heading.
struct FindingLayout {
  const char* kind_key;
  std::vector<std::pair<std::string, std::string>> severities;
};

// The page keys for `findings` (a JSON list of finding objects, in the
// check's order), links made from `path` and `context` (the company and
// period a link must keep):
//   finding_groups  [{severity, heading, count, kinds: [{kind, heading,
//                   count, amount_total, findings, hidden, show_all}]}]:
//                   only severities and kinds with a matching finding;
//                   `count` and `amount_total` (the sum of the numeric
//                   `amount`s) over every matching finding of the kind,
//                   `findings` the ones shown, `hidden` how many are not,
//                   `show_all` the link to the kind's own view ("" there)
//   pager           in a kind's view (web::pager_keys), else null
//   finding_kind, finding_kind_heading, finding_search, matching_count
//                   (findings matching the kind and search), finding_count
//                   (all findings), all_findings (the overview's link)
// A finding matches a search when one of its text values contains it,
// ignoring ASCII case.
json group_findings(const json& findings, const FindingLayout& layout, const FindingQuery& query,
                    const std::string& path, const web::LinkParams& context);

}  // namespace tarvelo::gst
