/*
 * Builds the JSON finding records with their keys in a fixed order, and formats the numbers and
 * name lists their text uses. GroupFigures keeps stored group rows in a vector beside a
 * name-to-position map, so lookups by name and rows() in store order read the same data.
 */
#include "insights/finding.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tarvelo::insights {

json finding(const std::string& type, const std::string& icon, const std::string& title,
             const std::string& detail) {
  json f = json::object();
  f["type"] = type;
  f["icon"] = icon;
  f["title"] = title;
  f["detail"] = detail;
  return f;
}

json report_finding(const std::string& type, const std::string& title, const std::string& detail) {
  json f = json::object();
  f["type"] = type;
  f["title"] = title;
  f["detail"] = detail;
  return f;
}

std::string number(double value, int decimals) {
  if (value == 0) value = 0;  // a negative zero is printed without its sign
  return fmt::format("{:.{}f}", value, decimals);
}

std::string signed_number(double value, int decimals) {
  // Uses the same zero handling as number(), so a zero prints with a plus sign and never a minus
  // sign: (-0.0, 1) -> "+0.0".
  if (value == 0) value = 0;
  return fmt::format("{:+.{}f}", value, decimals);
}

std::string plural(long count) { return count > 1 ? "s" : ""; }

std::string join_names(const std::vector<std::string>& names, std::size_t limit) {
  std::string out;
  // Stops at the end of the list or at `limit`, whichever comes first; a limit of 0 gives an empty
  // string.
  for (std::size_t i = 0; i < names.size() && i < limit; ++i) {
    if (i > 0) out += ", ";
    out += names[i];
  }
  return out;
}

double amount_of(const json& value) {
  if (!value.is_number()) return 0;
  const double v = value.get<double>();
  return std::isfinite(v) ? v : 0;
}

void GroupFigures::add(std::string name, double closing, double prev) {
  // rows_.size() before the push is the new row's position. emplace leaves an existing name's
  // entry alone, but rows() still keeps the duplicate row.
  index_.emplace(name, rows_.size());  // the first row of a name wins, as in a lookup by name
  rows_.push_back({std::move(name), closing, prev});
}

double GroupFigures::closing(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? 0 : rows_[it->second].closing;
}

double GroupFigures::prev(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? 0 : rows_[it->second].prev;
}

}  // namespace tarvelo::insights
