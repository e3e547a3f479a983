#pragma once
// Release version numbers.
//
// A version is three runs of the digits 0-9 joined by dots ("1.1.10"), each
// run at most nine digits long. Anything else ("1.2", "1..2", "../../x",
// "1.2.0-beta", a run of ten digits) is not a version and counts as 0.0.0, so
// a version text that reaches a file name or a script is always harmless.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvelo::releases {

using Version = std::array<uint32_t, 3>;

// The version, or nothing when `text` is not exactly three runs of digits.
std::optional<Version> parse_version(std::string_view text);

// The version, or 0.0.0 when `text` does not parse.
Version version_or_zero(std::string_view text);

// "X.Y.Z" without leading zeros.
std::string version_text(const Version& version);

// True when `candidate` is a newer version than `current`, compared number
// by number from the left (1.1.10 is newer than 1.1.9).
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace tarvelo::releases
