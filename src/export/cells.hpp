#pragma once
// Cell and field texts shared by the workbook and CSV writers, and tolerant
// reads of report records (a missing key is 0 or empty text, as the layouts
// want it).
#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/clock.hpp"

namespace tarvelo::exports {

using json = nlohmann::ordered_json;

// A number in plain decimal form, rounded to the paisa: no digit grouping,
// never an exponent, a real number without fraction keeps ".0"
// (150000 -> "150000.0", -1234.567 -> "-1234.57", 1e20 -> "100000000000000000000.0").
// Minus zero is "0.0"; infinities and NaN give empty text.
std::string plain_number(double value);

// The change of `current` against `previous` as a workbook shows it: "0%" when
// previous is 0, else the percentage to one decimal (halves to even) and "%":
// "25.0%", "-3.0%", "0.0%".
std::string change_text(double current, double previous);

// The heading of a column comparing with last year: the words saying what it
// compares with, or `fallback` when there are none.
std::string comparison_heading(std::string_view comparison, std::string_view fallback);

// Characters (UTF-8 code points) in the text: "₹" counts one.
size_t character_count(std::string_view text);

// The first `limit` characters of UTF-8 text.
std::string first_characters(std::string_view text, size_t limit);

// The generation time of a download in local time: "14-Dec-2026 08:32 AM".
std::string generated_stamp(clock::time_point instant);

// record[key] as a number; 0 when missing, null or not a number.
double number_at(const json& record, std::string_view key);
// record[key] as text; empty when missing or null; a number in plain form.
std::string text_at(const json& record, std::string_view key);
// The list at record[key]; an empty list when missing or not a list.
const json& list_at(const json& record, std::string_view key);

}  // namespace tarvelo::exports
