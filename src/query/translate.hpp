#pragma once
// The front of the query bar: turns one line of free text (English, Hindi in
// Latin letters, or a mix) into a reply language, a set of canonical tokens,
// the words it did not recognise and the words that may name a party.
//
// Pure computation over the fixed tables of vocabulary.hpp; nothing reads the
// store. Only the Latin letters a to z, digits and "_" survive tokenisation,
// so Devanagari text yields no tokens, while Latin words beside it still count.
// Every function is safe across threads and accepts any bytes.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::query {

using TokenSet = std::set<std::string>;

// "hi" when at least 0.3 of the words (runs of letters, combining marks and
// digits of any script, or "_", lower-cased) are Hindi markers; else "en"
// (also for text without words).
std::string detect_language(std::string_view text);

// Lower-cases, applies the phrase replacements in order as plain substrings,
// splits at every character outside a-z, 0-9 and "_", and drops stop words.
// Order and repeats are kept.
std::vector<std::string> tokenize(std::string_view text);

// Lower-cases and trims the word, then applies the spelling rewrites in order
// ("pichhle" -> "pichle", "qarz" -> "karj").
std::string _normalize_spelling(std::string_view word);

// The edit distance of a and b (insert, delete, substitute: 1 each), or
// budget + 1 as soon as it is known to exceed the budget.
int _levenshtein(std::string_view a, std::string_view b, int budget = 2);

// The token of a word from tokenize(): an exact dictionary word first; words
// under 3 characters only that way; then the normalised spelling; then the
// closest normalised key with the same first character within a budget of 1
// (under 7 characters) or 2, the earliest key winning a tie. Nothing when no
// key is close enough.
std::optional<std::string> _fuzzy_lookup(std::string_view word);

struct Translation {
  TokenSet tokens;                         // plus "ENTITY" when an entity word was seen
  std::vector<std::string> unknown;        // unrecognised words, in order, repeats kept
  std::vector<std::string> entity_words;   // the unknown words of 3 or more characters
};

Translation translate(std::string_view text);

}  // namespace tarvelo::query
