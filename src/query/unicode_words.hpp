#pragma once
// Which characters make up a word in any script, for counting the words of a
// question: letters and digits of every script, combining marks (so a
// Devanagari word with its vowel signs is one word) and the underscore.
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::query {

// True for a letter, digit or combining mark of any script, and for "_".
bool is_word_char(char32_t code_point);

// The words of UTF-8 text: maximal runs of word characters, each lower-cased
// in its ASCII letters. Bytes that are not valid UTF-8 separate words.
std::vector<std::string> unicode_words(std::string_view text);

}  // namespace tarvelo::query
