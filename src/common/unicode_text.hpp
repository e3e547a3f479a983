#pragma once
// Unicode-aware handling of short texts typed by people (user names,
// passwords): white space trimmed, case folded, characters counted.
//
// Texts are UTF-8. A byte that does not start a valid UTF-8 sequence is kept
// as it is and counts as one character, so no input is lost or rejected here.
#include <cstddef>
#include <string>
#include <string_view>

namespace tarvelo {

// `text` without white space at either end. White space is what Unicode
// calls space (the no-break space U+00A0, the ideographic space U+3000, line
// and paragraph separators...) plus the ASCII control separators.
std::string trim_space(std::string_view text);

// `text` with every character replaced by its simple case folding (one
// character to one character): "RÄMESH" and "Rämesh" both give "rämesh".
// ASCII letters fold to lower case as usual.
std::string fold_case(std::string_view text);

// The number of characters (code points) in `text`.
std::size_t character_count(std::string_view text);

// Appends the UTF-8 bytes of code point `c` (a valid scalar value) to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace tarvelo
