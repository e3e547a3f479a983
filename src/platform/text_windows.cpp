/*
 * Classifies and lower-cases a code point by encoding it as one or two UTF-16 units for the
 * system's character functions; values past U+10FFFF stay unchanged and are not alphanumeric.
 */
#include <windows.h>

#include "platform/text.hpp"

namespace tarvelo::platform {

namespace {

// The UTF-16 units of a code point; 0 for a value beyond Unicode.
int to_utf16(char32_t c, wchar_t units[2]) {
  if (c < 0x10000) {
    units[0] = static_cast<wchar_t>(c);
    return 1;
  }
  if (c > 0x10FFFF) return 0;
  char32_t offset = c - 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (offset >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (offset & 0x3FF));
  return 2;
}

}  // namespace

char32_t to_lower(char32_t c) {
  wchar_t units[2] = {};
  int count = to_utf16(c, units);
  if (count == 0) return c;
  CharLowerBuffW(units, static_cast<DWORD>(count));
  if (count == 1) return units[0];
  // Rebuilds the code point from the surrogate pair: D801 DC00 gives 0x10000 + (1 << 10) =
  // 0x10400.
  return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (static_cast<char32_t>(units[1]) - 0xDC00);
}

bool is_alphanumeric(char32_t c) {
  wchar_t units[2] = {};
  int count = to_utf16(c, units);
  if (count == 0) return false;
  WORD types[2] = {};
  if (!GetStringTypeW(CT_CTYPE1, units, count, types)) return false;
  // Only the first unit's type is used, which for a surrogate pair is the type the system gives
  // the lead unit.
  return (types[0] & (C1_ALPHA | C1_DIGIT)) != 0;
}

}  // namespace tarvelo::platform
