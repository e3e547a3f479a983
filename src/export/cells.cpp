/*
 * Turns values into the texts the download writers put in cells, and reads report fields without
 * failing on missing or mistyped keys. Numbers pass through one fixed two-decimal conversion. Text
 * length is measured in UTF-8 code points by skipping continuation bytes.
 */
#include "export/cells.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "common/local_clock.hpp"
#include "format/indian.hpp"

namespace tarvelo::exports {

std::string plain_number(double value) {
  if (!std::isfinite(value)) return "";
  // Fixed notation with two decimals needs at most 313 characters even for the largest double (309
  // digits, sign, point, two decimals).
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (error != std::errc()) return "";
  std::string text(buffer, end);
  // "150000.00" -> "150000.0", "12.50" -> "12.5"
  while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  // A small negative such as -0.004 rounds to "-0.00", trims to "-0.0" and is shown as "0.0".
  if (text == "-0.0") text = "0.0";
  return text;
}

std::string change_text(double current, double previous) {
  // Returns early, so pct_change is never called with a zero base.
  if (previous == 0) return "0%";
  // Adding 0.0 turns a rounded minus zero into "0.0%".
  return fmt::format("{:.1f}%", format::pct_change(current, previous) + 0.0);
}

std::string comparison_heading(std::string_view comparison, std::string_view fallback) {
  return std::string(comparison.empty() ? fallback : comparison);
}

size_t character_count(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string first_characters(std::string_view text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The && only counts lead bytes. With limit 2 on "a₹b", 'b' at byte 4 is reached with count 2,
    // giving "a₹".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

std::string generated_stamp(clock::time_point instant) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const LocalClock local = local_clock(instant);
  // Hour 0 shows as "12 AM" and hour 13 as "1 PM".
  const int hour12 = local.hour % 12 == 0 ? 12 : local.hour % 12;
  return fmt::format("{:02d}-{}-{:04d} {:02d}:{:02d} {}", local.date.day, kMonths[local.date.month - 1],
                     local.date.year, hour12, local.minute, local.hour < 12 ? "AM" : "PM");
}

double number_at(const json& record, std::string_view key) {
  if (!record.is_object()) return 0;
  auto it = record.find(key);
  return it != record.end() && it->is_number() ? it->get<double>() : 0.0;
}

std::string text_at(const json& record, std::string_view key) {
  if (!record.is_object()) return "";
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_float()) return plain_number(it->get<double>());
  // Booleans, integers, lists and maps come out as compact JSON; invalid UTF-8 is replaced instead
  // of throwing.
  return it->dump(-1, ' ', false, json::error_handler_t::replace);
}

const json& list_at(const json& record, std::string_view key) {
  // The empty list is static, so the returned reference stays valid after return.
  static const json kEmpty = json::array();
  if (!record.is_object()) return kEmpty;
  auto it = record.find(key);
  return it != record.end() && it->is_array() ? *it : kEmpty;
}

}  // namespace tarvelo::exports
