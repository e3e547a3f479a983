/*
 * Test-side readers for simulator answers. xml_fault walks the input, alternating between
 * character data and tags while keeping a stack of open element names, and returns the first
 * problem it meets; valid_utf8 checks byte-sequence structure. first_text, elements and
 * amp_decoded are plain string searches. scan_voucher_lines combines them to turn each VOUCHER
 * element into ScannedLine rows with amounts in paise, which tests compare with == against rows
 * built from the simulator's books.
 */
#pragma once
// Helpers for the simulator's tests: a small XML well-formedness check and a
// scanner that reads voucher lines the way the system's fetchers do, so the
// tests see the answers as the client will.
#include <string>
#include <string_view>
#include <vector>

#include "tally-sim/books.hpp"

namespace tarvelo::testing {

// Empty when `xml` is well-formed (balanced tags, quoted attributes, only
// the five named entities or numeric references, no raw "<" or "&" in text);
// otherwise a description of the first fault.
inline std::string xml_fault(std::string_view xml) {
  std::vector<std::string> open;
  auto check_text = [](std::string_view text) -> std::string {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '&') continue;
      std::size_t semi = text.find(';', i);
      if (semi == std::string_view::npos) return "bare &";
      std::string_view ent = text.substr(i + 1, semi - i - 1);
      // Numeric references must be decimal digits only. "&#38;" passes, while "&#;" and hex forms
      // such as "&#x26;" are reported as unknown entities.
      bool numeric = ent.size() > 1 && ent[0] == '#' && ent.find_first_not_of("0123456789", 1) == std::string_view::npos;
      if (!numeric && ent != "amp" && ent != "lt" && ent != "gt" && ent != "quot" && ent != "apos")
        return "unknown entity &" + std::string(ent) + ";";
    }
    return "";
  };
  std::size_t i = 0;
  while (i < xml.size()) {
    std::size_t lt = xml.find('<', i);
    std::string_view text = xml.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i);
    if (auto f = check_text(text); !f.empty()) return f;
    if (text.find('>') != std::string_view::npos) return "raw > in text";
    if (lt == std::string_view::npos) break;
    std::size_t gt = lt + 1;
    // Non-zero while inside a quoted attribute value, so a '>' there does not end the tag. For
    // example, <A B="x>y"> ends at its last '>'.
    char quote = 0;
    for (; gt < xml.size(); ++gt) {
      if (quote) {
        if (xml[gt] == quote) quote = 0;
        else if (xml[gt] == '<') return "< inside an attribute";
      } else if (xml[gt] == '"' || xml[gt] == '\'') {
        quote = xml[gt];
      } else if (xml[gt] == '>') {
        break;
      }
    }
    if (gt >= xml.size()) return "unterminated tag";
    std::string_view tag = xml.substr(lt + 1, gt - lt - 1);
    if (auto f = check_text(tag); !f.empty()) return f + " in a tag";
    if (!tag.empty() && tag[0] == '/') {
      std::string name(tag.substr(1));
      // A closing tag must name the innermost open element exactly. </A> while <B> is open inside
      // <A> returns "unexpected </A>".
      if (open.empty() || open.back() != name) return "unexpected </" + name + ">";
      open.pop_back();
    } else if (!tag.empty() && tag.back() == '/') {
    } else {
      // An opening tag's name is everything before the first whitespace. Self-closing tags, taken
      // by the empty branch above, push nothing.
      std::string name(tag.substr(0, tag.find_first_of(" \t\r\n")));
      if (name.empty()) return "empty tag";
      open.push_back(name);
    }
    i = gt + 1;
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return "";
}

inline bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Counts the continuation bytes from the lead byte: 0xxxxxxx gives 0, 110xxxxx gives 1,
    // 1110xxxx gives 2 and 11110xxx gives 3. Anything else, such as a lone 10xxxxxx, gives -1. For
    // 0xC3 0xA9, 0xC3 >> 5 is 6, so n is 1, and 0xA9 >> 6 is 2.
    int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Fails when the lead byte calls for more bytes than remain.
    if (n < 0 || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
    for (int k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n + 1;
  }
  return true;
}

// Only "&amp;" is turned back into '&', in one pass: "A &amp;amp; B" becomes "A &amp; B".
inline std::string amp_decoded(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s.compare(i, 5, "&amp;") == 0) {
      out.push_back('&');
      i += 4;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Text of the first element `tag` in `body` with non-empty text.
inline std::string first_text(std::string_view body, const std::string& tag) {
  std::size_t pos = 0;
  while ((pos = body.find("<" + tag, pos)) != std::string_view::npos) {
    std::size_t after = pos + tag.size() + 1;
    // The character after the name must be '>' or a space. A search for DATE therefore skips a
    // longer name such as <DATEX> and the self-closing <DATE/>.
    if (body[after] != '>' && body[after] != ' ') {
      pos = after;
      continue;
    }
    std::size_t gt = body.find('>', after);
    std::size_t end = body.find('<', gt);
    std::string_view text = body.substr(gt + 1, end - gt - 1);
    if (!text.empty()) return std::string(text);
    pos = end;
  }
  return "";
}

// Every element `tag` (exact tag name) of `body`, each up to its first closing tag.
inline std::vector<std::string_view> elements(std::string_view body, const std::string& tag) {
  std::vector<std::string_view> out;
  // Only opening tags without attributes match. A nested element of the same name ends the match
  // at the inner closing tag.
  std::string open = "<" + tag + ">", close = "</" + tag + ">";
  std::size_t pos = 0;
  while ((pos = body.find(open, pos)) != std::string_view::npos) {
    std::size_t end = body.find(close, pos);
    if (end == std::string_view::npos) break;
    out.push_back(body.substr(pos + open.size(), end - pos - open.size()));
    pos = end + close.size();
  }
  return out;
}

struct ScannedLine {
  std::string date, type, number, ledger;
  sim::Paise amount;
  bool operator==(const ScannedLine&) const = default;
};

inline sim::Paise amount_paise(std::string text) {
  std::string digits;
  for (char c : text)
    if (c != ',') digits.push_back(c);
  // Grouping commas are stripped before parsing: "-3,799.50" becomes -3799.50, and -3799.50 × 100
  // rounds to -379950 paise.
  return static_cast<sim::Paise>(std::llround(std::stod(digits) * 100.0));
}

// Voucher ledger lines as the fetchers read them (non-zero lines only):
// LEDGERENTRIES.LIST, then ALLLEDGERENTRIES.LIST, then ACCOUNTINGALLOCATIONS.LIST.
inline std::vector<ScannedLine> scan_voucher_lines(std::string_view answer) {
  std::vector<ScannedLine> out;
  std::size_t pos = 0;
  while ((pos = answer.find("<VOUCHER ", pos)) != std::string_view::npos) {
    std::size_t end = answer.find("</VOUCHER>", pos);
    std::string_view v = answer.substr(pos, end - pos);
    pos = end;
    std::string date = first_text(v, "DATE");
    // DATE text is read as YYYYMMDD, so "20250405" becomes "2025-04-05".
    date = date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
    std::string type = amp_decoded(first_text(v, "VOUCHERTYPENAME"));
    std::string number = first_text(v, "VOUCHERNUMBER");
    // Within a voucher, all lines of one list kind are emitted before the next kind. Output order
    // therefore follows this list rather than document order.
    for (const char* kind : {"LEDGERENTRIES.LIST", "ALLLEDGERENTRIES.LIST", "ACCOUNTINGALLOCATIONS.LIST"})
      for (std::string_view e : elements(v, kind)) {
        std::string name = first_text(e, "LEDGERNAME"), amount = first_text(e, "AMOUNT");
        if (name.empty() || amount.empty()) continue;
        sim::Paise a = amount_paise(amount);
        if (a != 0) out.push_back({date, type, number, amp_decoded(name), a});
      }
  }
  return out;
}

}  // namespace tarvelo::testing
