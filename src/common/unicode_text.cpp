/*
 * Walks UTF-8 text one character at a time with decode_at, which all three text functions share.
 * An invalid byte is therefore stepped over as a one-byte character with no code point: trim_space
 * treats it as non-space, fold_case copies it unchanged, and character_count counts it as one.
 * Case folding maps a code point through kFoldRuns, a table of ranges that each carry an offset,
 * and append_utf8 writes the result back.
 */
#include "common/unicode_text.hpp"

#include <cstdint>

namespace tarvelo {
namespace {

// One table entry. It covers the code points from first to last, taking every stride-th one
// counted from first, and each of them maps to code point plus offset.
struct FoldRun {
  char32_t first;
  char32_t last;
  int32_t offset;
  int32_t stride;
};

constexpr FoldRun kFoldRuns[] = {
#include "common/case_fold_table.inc"
};

char32_t fold_char(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  // Runs of stride 2 interleave with other runs, so every run is tried; the
  // table is short and names are shorter.
  for (const FoldRun& run : kFoldRuns) {
    // Example: with stride 2, the code points first and first+2 match while first+1 does not. A
    // run of stride 1 matches its whole range.
    if (c >= run.first && c <= run.last && (c - run.first) % static_cast<char32_t>(run.stride) == 0) {
      return static_cast<char32_t>(static_cast<int32_t>(c) + run.offset);
    }
  }
  return c;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// One decoded character: its code point and its length in bytes. A byte that
// starts no valid sequence is a character of length 1 with no code point.
struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

Decoded decode_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  // An ASCII byte is a complete one-byte character.
  if (c < 0x80) return {c, 1, true};
  std::size_t extra;
  char32_t code;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    extra = 1, code = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2, code = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3, code = c & 0x07, min = 0x10000;
  } else {
    return {};
  }
  // A sequence cut off by the end of the text is invalid, because its last continuation byte must
  // sit at an index below text.size().
  if (i + extra >= text.size()) return {};
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms (a value that would fit in fewer bytes, such as C0 80 for U+0000),
  // values past U+10FFFF and UTF-16 surrogates.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, extra + 1, true};
}

}  // namespace

std::string trim_space(std::string_view text) {
  // begin marks the first non-space character and end the byte just after the last one. For " ab "
  // that gives begin 1, end 3 and the result "ab". Empty or all-space text leaves begin at npos
  // and returns an empty string.
  std::size_t begin = std::string_view::npos, end = 0;
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (!(d.valid && is_space(d.code))) {
      if (begin == std::string_view::npos) begin = i;
      end = i + d.length;
    }
    i += d.length;
  }
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin, end - begin));
}

std::string fold_case(std::string_view text) {
  std::string out;
  // A folded character may need a different number of bytes than the original, so this is only a
  // starting size.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Decoded d = decode_at(text, i);
    if (d.valid) append_utf8(out, fold_char(d.code));
    else out.push_back(text[i]);
    i += d.length;
  }
  return out;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); i += decode_at(text, i).length) ++count;
  return count;
}

// Chooses 1 to 4 bytes by range. For example, U+00E4 is below 0x800 and becomes the two bytes C3
// A4.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace tarvelo
