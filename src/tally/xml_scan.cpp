/*
 * Reads Tally's XML answers by text search rather than a full parser: small finders locate start
 * tags whose name is complete, exact closing tags, the end of a start tag and the text up to the
 * next "<". for_each_object, field_values, element_bodies, first_field, first_date and
 * first_leaf_field build on them to pull out names, values and bodies; the views they return or
 * pass on point into the caller's text, which must outlive them. scan_vouchers walks VOUCHER
 * elements and, with one reused VoucherState, pairs each ledger-line element with the first
 * LEDGERNAME and AMOUNT seen while it is open, emitting dated VoucherLines. Amount, quantity,
 * entity and date helpers turn the raw text into numbers, UTF-8 and ISO dates.
 */
#include "tally/xml_scan.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "common/local_time.hpp"

namespace tarvelo::tally {
namespace {

constexpr size_t npos = std::string_view::npos;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that end a tag name.
bool ends_tag_name(char c) { return is_blank(c) || c == '>' || c == '/'; }

// ASCII-only case folding; bytes of multi-byte UTF-8 pass unchanged, so case-insensitive matching
// covers only ASCII letters.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Position of `needle` in `text` at or after `from`.
size_t find_text(std::string_view text, std::string_view needle, size_t from, bool ignore_case) {
  if (!ignore_case) return text.find(needle, from);
  if (needle.empty() || needle.size() > text.size()) return npos;
  // The bound keeps each substr inside the text; a `from` past the end finds nothing.
  for (size_t i = from; i + needle.size() <= text.size(); ++i) {
    if (lower(text[i]) == lower(needle[0]) && equal_ignore_case(text.substr(i, needle.size()), needle)) return i;
  }
  return npos;
}

// Position of the next start tag `<tag` (tag name complete) at or after `from`.
size_t find_start_tag(std::string_view text, std::string_view tag, size_t from, bool ignore_case) {
  std::string needle;
  needle.reserve(tag.size() + 1);
  needle.push_back('<');
  needle.append(tag);
  while (true) {
    size_t p = find_text(text, needle, from, ignore_case);
    if (p == npos) return npos;
    size_t after = p + needle.size();
    if (after < text.size() && ends_tag_name(text[after])) return p;
    from = p + 1;
  }
}

// Position of the closing tag `</tag>` at or after `from`.
size_t find_end_tag(std::string_view text, std::string_view tag, size_t from, bool ignore_case) {
  std::string needle;
  needle.reserve(tag.size() + 3);
  // Matches only the exact "</tag>"; a closing tag with blanks before its ">" is not found.
  needle.append("</").append(tag).push_back('>');
  return find_text(text, needle, from, ignore_case);
}

// For a start tag beginning at `p`: the position just past its ">" and
// whether it closes itself. npos when the tag never ends.
std::pair<size_t, bool> end_of_start_tag(std::string_view text, size_t p) {
  // Self-closing is judged by the character just before ">", as in "<DATE/>"; gt > p keeps that
  // look-behind inside the tag.
  size_t gt = text.find('>', p);
  if (gt == npos) return {npos, false};
  return {gt + 1, gt > p && text[gt - 1] == '/'};
}

// The text from `from` to the next "<" (or the end).
std::string_view text_until_lt(std::string_view text, size_t from) {
  // For "<A>x &amp; y</A>" the text is "x &amp; y", still encoded; callers decode when they need
  // to.
  if (from >= text.size()) return {};
  size_t lt = text.find('<', from);
  return text.substr(from, (lt == npos ? text.size() : lt) - from);
}

// The raw value of attribute `name` in the inside of a start tag (the text
// after the tag name up to ">"), or nothing.
std::optional<std::string_view> attribute(std::string_view inside, std::string_view name) {
  // Walks name=value pairs: with inside ` VCHTYPE="Sales" ACTION="Create"` and name "VCHTYPE" the
  // result is `Sales`, raw and case-sensitively matched. A name without "=" is skipped; an
  // unquoted value or a missing closing quote ends the search with nothing, even when the wanted
  // attribute comes later.
  size_t i = 0;
  const size_t n = inside.size();
  while (i < n) {
    while (i < n && is_blank(inside[i])) ++i;
    size_t name_begin = i;
    while (i < n && inside[i] != '=' && !is_blank(inside[i]) && inside[i] != '/' && inside[i] != '>') ++i;
    std::string_view attr = inside.substr(name_begin, i - name_begin);
    while (i < n && is_blank(inside[i])) ++i;
    if (i >= n || inside[i] != '=') {
      // Moving past a character that starts no name keeps the loop from stalling on it.
      if (attr.empty()) ++i;  // stray "/" or similar
      continue;
    }
    ++i;
    while (i < n && is_blank(inside[i])) ++i;
    if (i >= n || (inside[i] != '"' && inside[i] != '\'')) return std::nullopt;
    char quote = inside[i++];
    size_t value_end = inside.find(quote, i);
    if (value_end == npos) return std::nullopt;
    if (attr == name) return inside.substr(i, value_end - i);
    i = value_end + 1;
  }
  return std::nullopt;
}

// The three kinds of elements that carry a voucher's ledger lines, in the
// order their lines are reported.
enum LineKind { kLedgerEntries = 0, kAllLedgerEntries = 1, kAccountingAllocations = 2, kNoKind = 3 };

// Switching on length first leaves at most one string comparison per tag name.
LineKind line_kind(std::string_view name) {
  switch (name.size()) {
    case 18: return name == "LEDGERENTRIES.LIST" ? kLedgerEntries : kNoKind;
    case 21: return name == "ALLLEDGERENTRIES.LIST" ? kAllLedgerEntries : kNoKind;
    case 26: return name == "ACCOUNTINGALLOCATIONS.LIST" ? kAccountingAllocations : kNoKind;
    default: return kNoKind;
  }
}

enum Field { kDate, kVoucherTypeName, kVoucherNumber, kLedgerName, kAmount, kOther };

Field field_of(std::string_view name) {
  switch (name.size()) {
    case 4: return name == "DATE" ? kDate : kOther;
    case 6: return name == "AMOUNT" ? kAmount : kOther;
    case 10: return name == "LEDGERNAME" ? kLedgerName : kOther;
    case 13: return name == "VOUCHERNUMBER" ? kVoucherNumber : kOther;
    case 15: return name == "VOUCHERTYPENAME" ? kVoucherTypeName : kOther;
    default: return kOther;
  }
}

// One ledger-line element while its voucher is being read.
struct LineSlot {
  // Views into the scanned text; each slot keeps the first non-empty LEDGERNAME and AMOUNT seen
  // while its element was open.
  std::string_view ledger_name;
  std::string_view amount;
  bool has_name = false;
  bool has_amount = false;
};

// Per-kind slots of one voucher. Elements of one kind that are open at the
// same time all end at the first closing tag of that kind, so the open ones
// are always the suffix starting at `first_open`.
struct VoucherState {
  // Every line element of each kind, in opening order; slots from first_open[k] to the end are the
  // ones still open.
  std::array<std::vector<LineSlot>, 3> slots;
  std::array<size_t, 3> first_open{};

  // Clearing keeps the vectors' capacity, so reusing one state across vouchers avoids
  // reallocating.
  void clear() {
    for (int k = 0; k < 3; ++k) {
      slots[k].clear();
      first_open[k] = 0;
    }
  }
};

// Reads one voucher whose body begins at `begin` and runs to the first
// "</VOUCHER>" (or the end of the text), appending its lines to `out`.
// Returns the position just past that closing tag, or npos at the end.
size_t scan_one_voucher(std::string_view body, size_t begin, std::string_view vchtype, VoucherState& state,
                        std::vector<VoucherLine>& out) {
  state.clear();
  // Only the first VOUCHERTYPENAME and VOUCHERNUMBER count, and the first DATE that is a real
  // date, wherever they sit in the voucher, inside line elements included.
  std::optional<std::string> date;
  std::optional<std::string_view> type_name;
  std::optional<std::string_view> number;

  const size_t n = body.size();
  size_t resume = npos;
  size_t p = body.find('<', begin);
  while (p != npos && p + 1 < n) {
    const char first = body[p + 1];
    if (first == '/') {
      // Only the closing tags of the voucher and of the line elements matter.
      const char c = p + 2 < n ? body[p + 2] : '\0';
      if (c != 'V' && c != 'L' && c != 'A') {
        p = body.find('<', p + 2);
        continue;
      }
      size_t gt = body.find('>', p + 2);
      if (gt == npos) break;
      std::string_view closing = body.substr(p + 2, gt - p - 2);
      // The first "</VOUCHER>" ends the voucher; resume points just past it for scan_vouchers.
      if (closing == "VOUCHER") {
        resume = gt + 1;
        break;
      }
      LineKind kind = line_kind(closing);
      // Closing an element of a kind closes every open one of that kind by moving first_open to
      // the end: earlier slots keep their values but receive no more.
      if (kind != kNoKind) state.first_open[kind] = state.slots[kind].size();
      p = body.find('<', gt + 1);
      continue;
    }
    // Every tag read here begins with one of these letters.
    if (first != 'D' && first != 'V' && first != 'L' && first != 'A') {
      p = body.find('<', p + 1);
      continue;
    }
    size_t name_end = p + 1;
    while (name_end < n && !ends_tag_name(body[name_end])) ++name_end;
    std::string_view name = body.substr(p + 1, name_end - p - 1);
    LineKind kind = line_kind(name);
    // Line-element names are checked first; field_of is asked only for other names, and tags that
    // are neither are skipped without looking for their ">".
    Field field = kind == kNoKind ? field_of(name) : kOther;
    if (kind == kNoKind && field == kOther) {
      p = body.find('<', name_end);
      continue;
    }
    auto [after, self_closing] = end_of_start_tag(body, name_end);
    // A start tag that never ends stops the scan; lines gathered so far are still emitted when a
    // date was seen, and scan_vouchers then stops on npos.
    if (after == npos) break;
    if (kind != kNoKind) {
      state.slots[kind].push_back(LineSlot{});
      // A self-closing element holds nothing and is over at once.
      if (self_closing) state.first_open[kind] = state.slots[kind].size();
      p = body.find('<', after);
      continue;
    }
    std::string_view value = self_closing ? std::string_view() : text_until_lt(body, after);
    switch (field) {
      case kDate:
        // A DATE that is not a real eight-digit date leaves date unset, so a later DATE can still
        // supply it.
        if (!date) date = tally_date_to_iso(value);
        break;
      case kVoucherTypeName:
        if (!type_name) type_name = value;
        break;
      case kVoucherNumber:
        if (!number) number = value;
        break;
      case kLedgerName:
      case kAmount:
        // An empty LEDGERNAME or AMOUNT is ignored, leaving the slot free for a later value.
        if (value.empty()) break;
        // Each value goes to every open slot of every kind that still lacks it: with an
        // ALLLEDGERENTRIES.LIST open inside an open LEDGERENTRIES.LIST, one LEDGERNAME fills both.
        for (int k = 0; k < 3; ++k) {
          for (size_t i = state.first_open[k]; i < state.slots[k].size(); ++i) {
            LineSlot& slot = state.slots[k][i];
            if (field == kLedgerName && !slot.has_name) {
              slot.ledger_name = value;
              slot.has_name = true;
            } else if (field == kAmount && !slot.has_amount) {
              slot.amount = value;
              slot.has_amount = true;
            }
          }
        }
        break;
      default:
        break;
    }
    p = body.find('<', after);
  }

  // A voucher without a real date contributes no lines at all.
  if (!date) return resume;
  const std::string& iso = *date;
  // The VOUCHERTYPENAME element wins over the VCHTYPE attribute, either entity-decoded; a missing
  // VOUCHERNUMBER gives an empty number.
  const std::string type = decode_xml_text(type_name ? *type_name : vchtype);
  const std::string voucher_number(number ? *number : std::string_view());
  // Lines come out kind by kind (LEDGERENTRIES, ALLLEDGERENTRIES, ACCOUNTINGALLOCATIONS), each in
  // opening order; a slot lacking name or amount, or whose amount parses to zero, is dropped.
  for (int k = 0; k < 3; ++k) {
    for (const LineSlot& slot : state.slots[k]) {
      if (!slot.has_name || !slot.has_amount) continue;
      double amount = _parse_amount(slot.amount);
      if (amount == 0) continue;
      out.push_back(VoucherLine{iso, type, voucher_number, decode_xml_text(slot.ledger_name), amount});
    }
  }
  return resume;
}

}  // namespace

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_blank(text[begin])) ++begin;
  while (end > begin && is_blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Commas are removed anywhere, then only an optional "-", digits and an optional "." with digits
// are accepted: "1,23,456.50" gives 123456.5 and ".5" gives 0.5, while "12 Dr", "+5" and "" give
// 0.
double _parse_amount(std::string_view text) {
  text = trim(text);
  if (text.empty()) return 0;
  char buffer[64];
  std::string long_text;
  char* digits = buffer;
  size_t length = 0;
  // Text of 64 bytes or more gets a heap buffer of its own size; commas are only removed, so the
  // copy never needs more room than the input.
  if (text.size() >= sizeof(buffer)) {
    long_text.resize(text.size());
    digits = long_text.data();
  }
  for (char c : text) {
    if (c != ',') digits[length++] = c;
  }
  // Optional "-", digits, optional "." and digits; at least one digit.
  size_t i = 0;
  if (i < length && digits[i] == '-') ++i;
  size_t digit_count = 0;
  while (i < length && is_digit(digits[i])) ++i, ++digit_count;
  if (i < length && digits[i] == '.') {
    ++i;
    while (i < length && is_digit(digits[i])) ++i, ++digit_count;
  }
  // The pattern check comes first because from_chars would also accept forms such as "1e5", "inf"
  // or "nan", which are not amounts here.
  if (digit_count == 0 || i != length) return 0;
  double value = 0;
  auto [ptr, ec] = std::from_chars(digits, digits + length, value);
  if (ec != std::errc() || ptr != digits + length) return 0;
  return value;
}

// Reads a leading number and returns the rest, trimmed, as the unit: "1,200.5 Nos" gives (1200.5,
// "Nos"). A "." counts only before a digit, so "5. kg" gives (5, ". kg"); text without leading
// digits, such as "-" or "abc", gives (0, "").
std::pair<double, std::string> _parse_qty(std::string_view text) {
  std::string cleaned;
  for (char c : trim(text)) {
    if (c != ',') cleaned.push_back(c);
  }
  size_t i = 0;
  if (i < cleaned.size() && cleaned[i] == '-') ++i;
  size_t int_begin = i;
  while (i < cleaned.size() && is_digit(cleaned[i])) ++i;
  if (i == int_begin) return {0, ""};
  if (i + 1 < cleaned.size() && cleaned[i] == '.' && is_digit(cleaned[i + 1])) {
    ++i;
    while (i < cleaned.size() && is_digit(cleaned[i])) ++i;
  }
  double value = 0;
  std::from_chars(cleaned.data(), cleaned.data() + i, value);
  return {value, std::string(trim(std::string_view(cleaned).substr(i)))};
}

namespace {

// Standard UTF-8 in one to four bytes; decode_reference passes only code points up to 0x10FFFF
// that are neither surrogates nor 0.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes the reference that starts at text[pos] ('&'); returns the length
// consumed, or 0 when it is not a reference this decoder knows.
size_t decode_reference(std::string_view text, size_t pos, bool drop_numeric, std::string& out) {
  // Named entities are tried first by exact prefix comparison; anything else must be "&#" or "&#x"
  // followed by digits and ";".
  static const std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  for (const auto& [entity, ch] : kNamed) {
    if (text.compare(pos, entity.size(), entity) == 0) {
      out.push_back(ch);
      return entity.size();
    }
  }
  // Rejects text too short to hold "&#", one digit and ";", such as "&#;".
  if (pos + 3 >= text.size() || text[pos + 1] != '#') return 0;
  const bool hex = text[pos + 2] == 'x' || text[pos + 2] == 'X';
  size_t i = pos + (hex ? 3 : 2);
  uint32_t cp = 0;
  size_t digits = 0;
  // At most eight digits are read, which keeps cp within 32 bits even in hex; a ninth digit leaves
  // no ";" next, so the text is not taken as a reference.
  for (; i < text.size() && digits < 8; ++i, ++digits) {
    char c = text[i];
    int value;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
    else break;
    cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(value);
  }
  if (digits == 0 || i >= text.size() || text[i] != ';') return 0;
  // References to control characters other than tab, newline and carriage return, to surrogates,
  // to 0 or beyond U+10FFFF are consumed but add nothing, as is every numeric reference when
  // drop_numeric is set: "a&#7;b" becomes "ab".
  const bool control = cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r';
  const bool invalid = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0;
  if (!control && !invalid && !drop_numeric) append_utf8(out, cp);
  return i + 1 - pos;
}

}  // namespace

std::string decode_xml_text(std::string_view text, bool drop_numeric) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (true) {
    // An unknown or broken reference keeps its "&" and decoding resumes right after it, so "AT&T"
    // stays "AT&T" and "&amp;lt;" becomes "&lt;" without a second decoding.
    size_t amp = text.find('&', pos);
    if (amp == npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, amp - pos));
    size_t used = decode_reference(text, amp, drop_numeric, out);
    if (used == 0) {
      out.push_back('&');
      used = 1;
    }
    pos = amp + used;
  }
}

bool is_eight_digits(std::string_view text) {
  if (text.size() != 8) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// "20250401" becomes "2025-04-01"; nothing is returned when the text is not eight digits or
// Date::parse does not accept the result.
std::optional<std::string> tally_date_to_iso(std::string_view d) {
  if (!is_eight_digits(d)) return std::nullopt;
  std::string out;
  out.reserve(10);
  out.append(d.substr(0, 4)).push_back('-');
  out.append(d.substr(4, 2)).push_back('-');
  out.append(d.substr(6, 2));
  if (!Date::parse(out)) return std::nullopt;
  return out;
}

// Only start tags of the form tag, at least one blank, then NAME="..." are visited, NAME first and
// case-sensitive: `<COMPANY NAME="A">` is visited, while "<COMPANY>" and `<COMPANY TYPE="x"
// NAME="A">` are not. The body runs to the first matching closing tag.
void for_each_object(std::string_view text, std::string_view tag,
                     const std::function<void(std::string_view, std::string_view)>& visit, bool ignore_case) {
  size_t pos = 0;
  while (true) {
    size_t p = find_start_tag(text, tag, pos, ignore_case);
    if (p == npos) return;
    size_t i = p + 1 + tag.size();
    size_t blanks = i;
    while (i < text.size() && is_blank(text[i])) ++i;
    // The start tag must be the tag, whitespace, then NAME="...".
    if (i == blanks || text.compare(i, 6, "NAME=\"") != 0) {
      pos = i;
      continue;
    }
    size_t name_begin = i + 6;
    size_t name_end = text.find('"', name_begin);
    // A NAME value or start tag that never ends stops the walk; a missing closing tag stops it
    // after that body is visited with the rest of the text.
    if (name_end == npos) return;
    auto [after, self_closing] = end_of_start_tag(text, name_end);
    if (after == npos) return;
    std::string_view name = text.substr(name_begin, name_end - name_begin);
    if (self_closing) {
      visit(name, std::string_view());
      pos = after;
      continue;
    }
    size_t close = find_end_tag(text, tag, after, ignore_case);
    size_t body_end = close == npos ? text.size() : close;
    visit(name, text.substr(after, body_end - after));
    if (close == npos) return;
    // Resumes past "</tag>": the 3 counts "<", "/" and ">".
    pos = close + 3 + tag.size();
  }
}

// Exact-case tags only; a self-closing or unterminated start tag gives an empty value, so nothing
// means the tag is absent.
std::optional<std::string_view> first_field(std::string_view body, std::string_view tag) {
  size_t p = find_start_tag(body, tag, 0, false);
  if (p == npos) return std::nullopt;
  auto [after, self_closing] = end_of_start_tag(body, p + 1 + tag.size());
  if (after == npos || self_closing) return std::string_view();
  return text_until_lt(body, after);
}

// Occurrences whose text is not a real date are skipped: "<DATE></DATE><DATE>20250401</DATE>"
// yields "2025-04-01".
std::optional<std::string> first_date(std::string_view body, std::string_view tag) {
  size_t pos = 0;
  while (true) {
    size_t p = find_start_tag(body, tag, pos, false);
    if (p == npos) return std::nullopt;
    auto [after, self_closing] = end_of_start_tag(body, p + 1 + tag.size());
    if (after == npos) return std::nullopt;
    if (!self_closing) {
      std::string_view value = text_until_lt(body, after);
      if (auto iso = tally_date_to_iso(value)) return iso;
    }
    pos = after;
  }
}

// Accepts only a leaf, whose text is followed directly by its own closing tag, so "<NAME><X>" is
// skipped. The value is entity-decoded with numeric references dropped and trimmed; no leaf gives
// "".
std::string first_leaf_field(std::string_view body, std::string_view tag) {
  size_t pos = 0;
  while (true) {
    size_t p = find_start_tag(body, tag, pos, true);
    if (p == npos) return "";
    auto [after, self_closing] = end_of_start_tag(body, p + 1 + tag.size());
    if (after == npos) return "";
    pos = after;
    if (self_closing) continue;
    std::string_view value = text_until_lt(body, after);
    size_t lt = after + value.size();
    if (lt + 3 + tag.size() > body.size() || body.compare(lt, 2, "</") != 0 ||
        !equal_ignore_case(body.substr(lt + 2, tag.size()), tag) || body[lt + 2 + tag.size()] != '>') {
      continue;
    }
    return std::string(trim(decode_xml_text(value, true)));
  }
}

// Every start tag counts, self-closing ones as empty values, and the search resumes after each
// start tag, so nested same-named tags are all listed.
std::vector<std::string_view> field_values(std::string_view body, std::string_view tag, bool ignore_case) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t p = find_start_tag(body, tag, pos, ignore_case);
    if (p == npos) return out;
    auto [after, self_closing] = end_of_start_tag(body, p + 1 + tag.size());
    if (after == npos) return out;
    out.push_back(self_closing ? std::string_view() : text_until_lt(body, after));
    pos = after;
  }
}

std::vector<std::string_view> element_bodies(std::string_view body, std::string_view tag, bool ignore_case) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t p = find_start_tag(body, tag, pos, ignore_case);
    if (p == npos) return out;
    auto [after, self_closing] = end_of_start_tag(body, p + 1 + tag.size());
    if (after == npos) return out;
    if (self_closing) {
      out.emplace_back();
      pos = after;
      continue;
    }
    size_t close = find_end_tag(body, tag, after, ignore_case);
    size_t end = close == npos ? body.size() : close;
    out.push_back(body.substr(after, end - after));
    // The next element of this tag may start inside this one's body.
    pos = after;
  }
}

// Only "<VOUCHER" followed by a blank and carrying a VCHTYPE attribute is read: "<VOUCHERTYPE",
// attribute-less and self-closing vouchers are skipped. One VoucherState serves every voucher.
void scan_vouchers(std::string_view text, std::vector<VoucherLine>& out) {
  VoucherState state;
  size_t pos = 0;
  const size_t n = text.size();
  while (true) {
    size_t p = text.find("<VOUCHER", pos);
    // p + 8 >= n also ensures that text[after_name] exists.
    if (p == npos || p + 8 >= n) return;
    size_t after_name = p + 8;
    if (!is_blank(text[after_name])) {
      pos = after_name;
      continue;
    }
    size_t gt = text.find('>', after_name);
    if (gt == npos) return;
    std::string_view inside = text.substr(after_name, gt - after_name);
    auto vchtype = attribute(inside, "VCHTYPE");
    if (!vchtype || (gt > 0 && text[gt - 1] == '/')) {
      pos = gt + 1;
      continue;
    }
    // Continues after the voucher's "</VOUCHER>"; a voucher without one ends the scan.
    pos = scan_one_voucher(text, gt + 1, *vchtype, state, out);
    if (pos == npos) return;
  }
}

// Counts "<VOUCHER " with a trailing space only, so the count can differ from what scan_vouchers
// reads, which accepts any blank and needs VCHTYPE.
size_t count_vouchers(std::string_view text) {
  size_t count = 0;
  size_t pos = 0;
  while ((pos = text.find("<VOUCHER ", pos)) != npos) {
    ++count;
    pos += 9;
  }
  return count;
}

}  // namespace tarvelo::tally
