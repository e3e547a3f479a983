/*
 * Groups a check's findings for one page, first by severity and then by kind. A first pass over
 * the findings fills each severity's kinds in order of first appearance and also builds
 * `matching`, a flat list in that same severity, kind and check order. A second pass walks the
 * kinds in the same order while `at` tracks each finding's place in `matching`. That place decides
 * visibility: in a kind's own view by the pager's row range, and in the overview by the first
 * kPreviewRows findings of each kind.
 */
#include "gst/finding_groups.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace tarvelo::gst {
namespace {

// Casting to unsigned char keeps bytes above 127 a valid argument to std::tolower.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Searches only top-level string values, so numbers such as amounts never match. `needle` must
// already be folded, and an empty one matches every finding.
bool matches(const json& finding, const std::string& needle) {
  if (needle.empty()) return true;
  for (const auto& [key, value] : finding.items()) {
    if (value.is_string() && folded(value.get_ref<const std::string&>()).find(needle) != std::string::npos) return true;
  }
  return false;
}

// A missing or non-string member reads as "", so a finding without a severity falls under none of
// the layout's severities.
std::string text_of(const json& finding, const char* key) {
  auto it = finding.find(key);
  return it != finding.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One kind's findings under one severity, in the check's order.
struct Kind {
  std::string kind;
  std::vector<const json*> findings;
  double amount_total = 0;
};

// Takes the params by value and returns an extended copy, so the caller's list is not changed.
web::LinkParams with(web::LinkParams params, std::string name, std::string value) {
  params.emplace_back(std::move(name), std::move(value));
  return params;
}

}  // namespace

std::string kind_heading(std::string_view kind) {
  static const std::map<std::string_view, const char*> kHeadings = {
      {"A1a", "Inter-state sales above \u20B91 lakh without buyer GSTIN"},
      {"A1b", "Repeated sales to customers without GSTIN"},
      {"A2", "Stock items without HSN code"},
      {"A3", "Duplicate voucher numbers"},
      {"A4", "Negative sales invoices"},
      {"B1", "IGST charged within the state"},
      {"B2", "CGST/SGST charged across states"},
      {"B3", "HSN codes with several tax rates"},
      {"C2", "Possible blocked input tax credit"},
      {"C3", "Purchases from registered dealers without GST"},
      {"C4", "Reverse charge not applied"},
      {"C5", "Input tax claimed from suppliers who cannot charge GST"},
      {"D1", "E-invoicing"},
      {"D2", "HSN codes too short for the turnover"},
      {"duplicate", "Possible duplicate purchases"},
      {"same_invoice", "Invoice numbers used by different vendors"},
      {"large_anomaly", "Unusually large purchases"},
      {"weekend", "Sunday invoices"},
  };
  auto it = kHeadings.find(kind);
  return it != kHeadings.end() ? it->second : std::string(kind);
}

FindingQuery FindingQuery::of(const web::Request& request) {
  // A missing kind or search reads as "", and "" kind selects the overview.
  return FindingQuery{web::param(request, "kind").value_or(""), web::param(request, "search").value_or(""),
                      web::page_param(request)};
}

json group_findings(const json& findings, const FindingLayout& layout, const FindingQuery& query,
                    const std::string& path, const web::LinkParams& context) {
  const std::string needle = folded(query.search);
  const bool one_kind = !query.kind.empty();
  // Severity by severity, kinds in order of their first finding.
  std::vector<std::vector<Kind>> by_severity(layout.severities.size());
  std::vector<const json*> matching;  // every matching finding, in page order
  size_t finding_count = 0;
  static const json kNone = json::array();
  const json& list = findings.is_array() ? findings : kNone;  // the findings themselves, never a copy
  // Walks every finding once per severity. finding_count is taken only on the first pass, so each
  // object is counted once, and it stays 0 when the layout has no severities.
  for (size_t s = 0; s < layout.severities.size(); ++s) {
    for (const json& f : list) {
      if (!f.is_object()) continue;
      if (s == 0) ++finding_count;
      if (text_of(f, "severity") != layout.severities[s].first) continue;
      const std::string kind = text_of(f, layout.kind_key);
      if ((one_kind && kind != query.kind) || !matches(f, needle)) continue;
      auto& kinds = by_severity[s];
      // A linear search that keeps kinds in the order their first finding appears.
      auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.kind == kind; });
      if (it == kinds.end()) it = kinds.insert(kinds.end(), Kind{kind, {}, 0});
      it->findings.push_back(&f);
      if (f.contains("amount") && f["amount"].is_number()) it->amount_total += f["amount"].get<double>();
    }
    // `matching` must follow the same severity, then kind, order that the display loop walks, or
    // `at` would point at the wrong findings.
    for (const Kind& k : by_severity[s]) matching.insert(matching.end(), k.findings.begin(), k.findings.end());
  }

  const web::LinkParams searched = with(context, "search", query.search);
  json keys = json::object();
  keys["pager"] = nullptr;
  // The rows shown: a kind's page in its own view, else each kind's first few.
  size_t first = 0, last = matching.size();
  if (one_kind) {
    // The page range runs over all matching findings. In a kind's view these can span several
    // severities, so one page may show the kind under more than one severity.
    const web::Pager pager = web::paginate(static_cast<int64_t>(matching.size()), query.page);
    first = static_cast<size_t>(pager.offset());
    last = static_cast<size_t>(pager.last_row());
    keys["pager"] = web::pager_keys(pager, path, with(searched, "kind", query.kind));
  }
  json groups = json::array();
  size_t at = 0;  // the place in `matching` of the kind's first finding
  for (size_t s = 0; s < layout.severities.size(); ++s) {
    json kinds = json::array();
    size_t severity_count = 0;
    for (const Kind& k : by_severity[s]) {
      json shown = json::array();
      for (size_t i = 0; i < k.findings.size(); ++i) {
        const size_t place = at + i;
        // Example: in the overview a kind with 12 findings shows indices 0 to 4 and reports hidden
        // = 7.
        const bool visible = one_kind ? place >= first && place < last : i < kPreviewRows;
        if (visible) shown.push_back(*k.findings[i]);
      }
      at += k.findings.size();
      severity_count += k.findings.size();
      // `at` and the severity count must advance before this skip, so kinds on other pages still
      // count toward positions and totals.
      if (shown.empty()) continue;  // a kind's view: on another page
      json entry = json::object();
      entry["kind"] = k.kind;
      entry["heading"] = kind_heading(k.kind);
      entry["count"] = k.findings.size();
      entry["amount_total"] = k.amount_total;
      entry["hidden"] = k.findings.size() - shown.size();
      entry["show_all"] = one_kind ? "" : web::page_link(path, with(searched, "kind", k.kind), 1);
      entry["findings"] = std::move(shown);
      kinds.push_back(std::move(entry));
    }
    if (kinds.empty()) continue;
    groups.push_back(json{{"severity", layout.severities[s].first},
                          {"heading", layout.severities[s].second},
                          {"count", severity_count},
                          {"kinds", std::move(kinds)}});
  }
  keys["finding_groups"] = std::move(groups);
  keys["finding_kind"] = query.kind;
  // kind_heading returns std::string while "" is a const char*; both sides convert to json.
  keys["finding_kind_heading"] = one_kind ? kind_heading(query.kind) : "";
  keys["finding_search"] = query.search;
  keys["matching_count"] = matching.size();
  keys["finding_count"] = finding_count;
  keys["all_findings"] = web::page_link(path, context, 1);
  return keys;
}

}  // namespace tarvelo::gst
