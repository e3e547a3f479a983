#pragma once
// The front of the query bar: turns one line of free text (English, Hindi in
// Latin letters, or a mix) into a reply language, a set of canonical tokens,
// the words it did not recognise and the words that may name a party.
//
// Pure computation over the fixed tables of vocabulary.hpp; nothing reads the
// store. Devanagari is first written in Latin letters (devanagari.hpp), so
// "बिक्री" counts as "bikri". Only the Latin letters a to z, digits, "_" and
// "&" survive tokenisation. Every function is safe across threads and accepts
// any bytes.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvelo::query {

using TokenSet = std::set<std::string>;

// "hi" for text with Devanagari letters, or when at least 0.3 of the words (runs of letters, combining marks and
// digits of any script, or "_", lower-cased) are Hindi markers; else "en"
// (also for text without words).
std::string detect_language(std::string_view text);

// Writes Devanagari in Latin letters, lower-cases, marks financial years
// ("FY 2025-26", "2025-26" -> "fy_2025"), applies the phrase replacements in
// order where they stand as whole words, splits at every character outside
// a-z, 0-9 and "_" ("&" is a word of its own), and drops stop words. Order
// and repeats are kept.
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

// True for the tokens that name a period (TODAY, MONTH, Q2, M10, FY_2025,
// Y_2025, TILL_NOW, YTD ...). LAST, THIS and SINCE only qualify them.
bool is_period_token(std::string_view token);

struct Translation {
  // Canonical tokens; plus "ENTITY" when a possible name word was seen and
  // "PERIOD" when a period token was.
  TokenSet tokens;
  std::vector<std::string> unknown;        // unrecognised words, in order, repeats kept
  // Possible name words in order: unknown words of 3 or more characters that
  // are not plain numbers, and the name words ("shree", "&", "sons" ...).
  std::vector<std::string> entity_words;
  // Words that found their token only by being a letter or two from a
  // keyword, with that token: a ledger of that name may claim them back.
  std::vector<std::pair<std::string, std::string>> near_keywords;
};

// Words of the form q1..q4, fy_YYYY, 20YY and a number of one or two digits
// give Q1..Q4, FY_YYYY, Y_20YY and N_n;
// name words are kept as possible names without a lookup; the rest go
// through _fuzzy_lookup. Words in `names` are kept as possible names too
// (words a ledger claimed back from near_keywords).
Translation translate(std::string_view text, const std::set<std::string>& names = {});

}  // namespace tarvelo::query
