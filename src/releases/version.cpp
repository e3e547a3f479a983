/*
 * Parses, prints and compares three-part release versions held as three unsigned numbers.
 */
#include "releases/version.hpp"

namespace tarvelo::releases {

std::optional<Version> parse_version(std::string_view text) {
  Version version{};
  size_t part = 0;
  size_t run = 0;
  uint32_t value = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // Nine digits at most keeps each part below 1,000,000,000, which fits uint32_t without
      // overflow.
      if (++run > 9) return std::nullopt;
      value = value * 10 + static_cast<uint32_t>(c - '0');
    } else if (c == '.' && run > 0 && part < 2) {
      version[part++] = value;
      run = 0;
      value = 0;
    } else {
      return std::nullopt;
    }
  }
  if (part != 2 || run == 0) return std::nullopt;
  version[2] = value;
  return version;
}

Version version_or_zero(std::string_view text) { return parse_version(text).value_or(Version{0, 0, 0}); }

std::string version_text(const Version& version) {
  return std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
}

bool is_newer(std::string_view candidate, std::string_view current) {
  return version_or_zero(candidate) > version_or_zero(current);
}

}  // namespace tarvelo::releases
