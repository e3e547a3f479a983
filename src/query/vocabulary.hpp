#pragma once
// The fixed word lists of the query bar: stop words, phrase replacements, the
// dictionary of words and the canonical tokens they stand for, the Hindi
// markers that decide the reply language, and the spelling rewrites.
//
// Canonical tokens are upper-case identifiers ("CASH", "RECEIVABLE"). Every
// table is part of the program and never changes; all accessors return
// references to data built once and are safe across threads.
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvelo::query {

// The token that translation adds when an unrecognised word of 3 or more
// characters (a possible party name) was seen.
inline constexpr std::string_view kEntityToken = "ENTITY";

// Words dropped before lookup (Hindi particles, English function words,
// politeness and address words).
const std::unordered_set<std::string_view>& stop_words();

// Phrases replaced, in this order, by one word each where they stand as whole
// words (not inside a longer word).
const std::vector<std::pair<std::string_view, std::string_view>>& phrase_replacements();

// The dictionary in its order: each word with its token. The order decides
// ties in fuzzy matching ("details" stands between "contact_info" and "info").
const std::vector<std::pair<std::string_view, std::string_view>>& dictionary_words();

// Word -> token, for exact lookups.
const std::unordered_map<std::string_view, std::string_view>& dictionary();

// Words whose share of a question makes the reply Hindi.
const std::unordered_set<std::string_view>& hindi_markers();

// Words that belong to names of firms and people, or to amounts ("shree",
// "sons", "&", "traders", "lakh"): never read as a keyword, even when they are
// a letter away from one ("sri" is not "sbi", "lakh" is not "labh"). They
// name a party only beside a word that matches a ledger.
const std::unordered_set<std::string_view>& name_words();

// Spelling rewrites, applied in this order, each to every occurrence.
const std::vector<std::pair<std::string_view, std::string_view>>& normalize_pairs();

// The dictionary with every word spelling-normalised: keys in the order of
// their first word, each with the token of its last word (words sharing a key
// never differ in token). Built on first use.
struct NormalizedEntry {
  std::string key;
  std::string_view token;
};
const std::vector<NormalizedEntry>& normalized_dictionary();
// Normalised key -> token.
const std::unordered_map<std::string, std::string_view>& normalized_lookup();

}  // namespace tarvelo::query
