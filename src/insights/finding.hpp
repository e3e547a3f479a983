#pragma once
// Findings: the short narrative records shown beside a report's figures, and
// the small text helpers every insight generator shares.
//
// A finding is an ordered JSON object {type, icon, title, detail} on the
// dashboard and {type, title, detail} on the report pages. `type` is the
// severity: "positive", "negative", "warning" or "info".
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::insights {

using json = nlohmann::ordered_json;
using Findings = std::vector<json>;

// A dashboard finding, keys in the order type, icon, title, detail.
json finding(const std::string& type, const std::string& icon, const std::string& title,
             const std::string& detail);

// A report-page finding: no icon.
json report_finding(const std::string& type, const std::string& title, const std::string& detail);

// A percentage, ratio or count of days rounded to `decimals` places by the
// correctly rounded fixed-point conversion, no thousands separator: (12.345, 1) -> "12.3".
std::string number(double value, int decimals);

// As number(), always with a sign: (4.2, 0) -> "+4", (-3.1, 0) -> "-3".
std::string signed_number(double value, int decimals);

// "s" when `count` is above 1, else empty.
std::string plural(long count);

// The first `limit` names joined by ", ".
std::string join_names(const std::vector<std::string>& names, std::size_t limit);

// A stored amount as the rules read it: null, missing or non-finite counts as 0,
// so no text can ever show "nan" or "inf".
double amount_of(const json& value);

// A company's stored groups by exact name: closing and previous-year figures.
// A group that is not stored, or a stored null, reads as 0.
class GroupFigures {
 public:
  struct Row {
    std::string name;
    double closing = 0;
    double prev = 0;
  };

  void add(std::string name, double closing, double prev);
  double closing(const std::string& name) const;
  double prev(const std::string& name) const;
  // Every stored group, in store order.
  const std::vector<Row>& rows() const { return rows_; }

 private:
  std::vector<Row> rows_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace tarvelo::insights
