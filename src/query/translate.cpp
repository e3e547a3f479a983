/*
 * Turns one line of query text into canonical tokens. tokenize writes Devanagari in Latin letters,
 * lower-cases it, folds the spellings of a financial year into one word, applies the phrase
 * replacements and splits the text into words without stop words. translate then reads each word
 * in this order: by its form, as a name word, or through _fuzzy_lookup's chain of exact,
 * normalised-spelling and edit-distance matches. _normalize_spelling also builds the normalised
 * keys of vocabulary.cpp, so the keys and the lookups go through the same rewrite. detect_language
 * works on the raw text apart from all this.
 */
#include "query/translate.hpp"

#include <algorithm>
#include <numeric>
#include <set>

#include "query/devanagari.hpp"
#include "query/unicode_words.hpp"
#include "query/vocabulary.hpp"

namespace tarvelo::query {
namespace {

// Only A to Z change; any other byte, including each byte of a multi-byte UTF-8 sequence, is
// copied as it is.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The search resumes after the inserted text, so text a pair writes is not matched again by that
// same pair; a later pair in the caller's list still sees it.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool is_token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }
bool is_word_byte(char c) { return is_token_char(c) || c == '&'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Replaces the phrase where it stands as whole words.
void replace_words(std::string& text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    // The left edge must not touch a token character, and the right edge is not checked when the
    // phrase itself ends in a non-token character. A rejected hit moves on by one byte: in "is
    // sale" the phrase "is sal" fails because "e" follows it.
    const bool starts = pos == 0 || !is_token_char(text[pos - 1]);
    const size_t end = pos + from.size();
    const bool ends = end >= text.size() || !is_token_char(text[end]) || !is_token_char(from.back());
    if (starts && ends) {
      text.replace(pos, from.size(), to);
      pos += to.size();
    } else {
      pos += 1;
    }
  }
}

// A run of 2 or 4 digits starting at `i` that no other digit or letter
// touches on its right: the year it names (two digits are 20xx), or 0.
int year_at(const std::string& text, size_t i, size_t& end) {
  // For "fy25-26", at the "2" the run "25" stops at "-" and gives 2025; "2150" and a five-digit
  // run such as "20256" give 0.
  end = i;
  while (end < text.size() && is_digit(text[end])) ++end;
  const size_t n = end - i;
  if ((n != 2 && n != 4) || (end < text.size() && is_token_char(text[end]))) return 0;
  const int value = std::stoi(text.substr(i, n));
  if (n == 2) return 2000 + value;
  return value >= 2000 && value <= 2099 ? value : 0;
}

// Apostrophes count as blanks, so "FY '25" still parses.
size_t skip_blanks(const std::string& text, size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\'')) ++i;
  return i;
}

// Financial years as people write them ("FY 2025-26", "fy25-26", "2025-26",
// "2025/2026", "FY 2026") become one word "fy_2025", named by the year in
// which the financial year starts.
std::string mark_financial_years(const std::string& text) {
  std::string out;
  size_t i = 0;
  // Only at a word start that reads "fy" or a digit is a financial year tried; each failed try
  // copies one byte, and the rest of that number is then copied as it is because it no longer
  // starts at a boundary.
  while (i < text.size()) {
    const bool boundary = i == 0 || !is_token_char(text[i - 1]);
    size_t start = i;
    bool fy_prefix = false;
    // This also matches the start of a word such as "fyi"; the digit check below then rejects it.
    if (boundary && text.compare(i, 2, "fy") == 0) {
      fy_prefix = true;
      start = skip_blanks(text, i + 2);
    } else if (!boundary || !is_digit(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    if (start >= text.size() || !is_digit(text[start])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = 0;
    const int first = year_at(text, start, end);
    if (first == 0) {
      out.push_back(text[i++]);
      continue;
    }
    size_t k = end;
    while (k < text.size() && text[k] == ' ') ++k;
    if (k < text.size() && (text[k] == '-' || text[k] == '/')) {
      k = skip_blanks(text, k + 1);
      size_t second_end = 0;
      const int second = k < text.size() && is_digit(text[k]) ? year_at(text, k, second_end) : 0;
      // The second year must be the next one: "2025-26" and "2025/2026" give fy_2025, while
      // "2025-27" without "fy" in front is copied unchanged.
      if (second == first + 1) {
        out += "fy_" + std::to_string(first);
        i = second_end;
        continue;
      }
    }
    if (fy_prefix) {  // "FY 2026" is the year that ends in 2026
      // "fy 25" reads as 2025 and is written fy_2024.
      out += "fy_" + std::to_string(first - 1);
      i = end;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Tokens of words read by their form rather than looked up.
std::optional<std::string> form_token(const std::string& word) {
  if (word.size() == 2 && word[0] == 'q' && word[1] >= '1' && word[1] <= '4') return std::string("Q") + word[1];
  if (word.size() == 7 && word.compare(0, 3, "fy_") == 0 && std::all_of(word.begin() + 3, word.end(), is_digit)) {
    return "FY_" + word.substr(3);
  }
  // Any 20xx that is not marked as a financial year, such as "2025" on its own, becomes Y_2025
  // before the count rule below can see it.
  if (word.size() == 4 && std::all_of(word.begin(), word.end(), is_digit) && word[0] == '2' && word[1] == '0') {
    return "Y_" + word;
  }
  // stoi drops a leading zero, so "05" gives N_5; "0" and "00" go on to translate, where they end
  // up only in unknown.
  if (!word.empty() && word.size() <= 2 && std::all_of(word.begin(), word.end(), is_digit) && word != "0" &&
      word != "00") {
    return "N_" + std::to_string(std::stoi(word));  // a count: "last 3 months", "top 5"
  }
  return std::nullopt;
}

bool is_number(const std::string& word) { return !word.empty() && std::all_of(word.begin(), word.end(), is_digit); }

}  // namespace

bool is_period_token(std::string_view token) {
  static const std::set<std::string_view> plain = {"TODAY", "YESTERDAY", "WEEK",     "MONTH", "QUARTER",
                                                   "YEAR",  "FY",        "TILL_NOW", "YTD"};
  if (plain.count(token)) return true;
  // Q followed by any one character counts, and M followed by a digit, which covers Q1..Q4 from
  // form_token and M01..M12 from the dictionary.
  if (token.size() == 2 && token[0] == 'Q') return true;
  if (token.size() == 3 && token[0] == 'M' && is_digit(token[1])) return true;
  return token.rfind("FY_", 0) == 0 || token.rfind("Y_", 0) == 0;
}

std::string detect_language(std::string_view text) {
  if (has_devanagari(text)) return "hi";
  // The words come from unicode_words, not from tokenize, so stop words count too: "kitna sales
  // hai" has 2 markers in 3 words and gives "hi".
  const std::vector<std::string> words = unicode_words(text);
  if (words.empty()) return "en";
  const auto& markers = hindi_markers();
  const auto count = std::count_if(words.begin(), words.end(), [&](const std::string& w) { return markers.count(w) > 0; });
  return static_cast<double>(count) / static_cast<double>(words.size()) >= 0.3 ? "hi" : "en";
}

std::vector<std::string> tokenize(std::string_view text) {
  // Lower-casing runs first because the financial-year pass matches only a lower-case "fy". The
  // phrases run before stop words are dropped, so "so far" still becomes till_now.
  std::string running = mark_financial_years(ascii_lower(devanagari_to_latin(text)));
  for (const auto& [phrase, replacement] : phrase_replacements()) replace_words(running, phrase, replacement);
  std::vector<std::string> words;
  const auto& stops = stop_words();
  size_t i = 0;
  while (i < running.size()) {
    // "&" becomes a word of its own because it is a name word; every other byte outside the token
    // set only separates words.
    if (running[i] == '&') {
      words.emplace_back("&");
      ++i;
      continue;
    }
    if (!is_token_char(running[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < running.size() && is_token_char(running[end])) ++end;
    std::string word = running.substr(i, end - i);
    if (!stops.count(word)) words.push_back(std::move(word));
    i = end;
  }
  return words;
}

std::string _normalize_spelling(std::string_view word) {
  std::string out = ascii_lower(word);
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!out.empty() && blank(out.back())) out.pop_back();
  size_t start = 0;
  while (start < out.size() && blank(out[start])) ++start;
  out.erase(0, start);
  // The pairs run in order on the trimmed word: "shree" becomes "shri" and then "sri".
  for (const auto& [from, to] : normalize_pairs()) replace_all(out, from, to);
  return out;
}

int _levenshtein(std::string_view a, std::string_view b, int budget) {
  const long la = static_cast<long>(a.size()), lb = static_cast<long>(b.size());
  // A length gap larger than the budget already needs that many inserts or deletes, so nothing is
  // computed.
  if (std::abs(la - lb) > budget) return budget + 1;
  if (a == b) return 0;
  std::vector<int> previous(b.size() + 1), current(b.size() + 1);
  std::iota(previous.begin(), previous.end(), 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitute});
    }
    // The smallest value of a row never drops in later rows, so once it passes the budget the
    // final distance will too.
    if (*std::min_element(current.begin(), current.end()) > budget) return budget + 1;
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> _fuzzy_lookup(std::string_view word) {
  const auto& exact = dictionary();
  if (auto it = exact.find(word); it != exact.end()) return std::string(it->second);
  // Short words get no spelling or distance match, so "kl" is not read as "kal".
  if (word.size() < 3) return std::nullopt;
  const std::string form = _normalize_spelling(word);
  const auto& normalized = normalized_lookup();
  if (auto it = normalized.find(form); it != normalized.end()) return std::string(it->second);
  if (form.empty()) return std::nullopt;
  const int budget = form.size() < 7 ? 1 : 2;
  const NormalizedEntry* best = nullptr;
  int best_distance = budget + 1;
  for (const auto& entry : normalized_dictionary()) {
    // Only keys with the same first character are compared, and a length gap over the budget is
    // skipped before any distance work.
    if (entry.key.empty() || entry.key[0] != form[0]) continue;
    if (std::abs(static_cast<long>(entry.key.size()) - static_cast<long>(form.size())) > budget) continue;
    const int distance = _levenshtein(form, entry.key, budget);
    // The first candidate is always taken, even at budget + 1, and the check below drops a winner
    // over budget. The strict less-than keeps the earliest key on a tie. "salse" (budget 1) scores
    // 2 against "sales" but 1 against "sale", so it gets SALES.
    if (best == nullptr || distance < best_distance) {
      best = &entry;
      best_distance = distance;
    }
  }
  if (best != nullptr && best_distance <= budget) return std::string(best->token);
  return std::nullopt;
}

Translation translate(std::string_view text, const std::set<std::string>& names) {
  Translation result;
  const auto& name_list = name_words();
  const auto& exact = dictionary();
  const auto& normalized = normalized_lookup();
  for (std::string& word : tokenize(text)) {
    if (auto token = form_token(word)) {
      result.tokens.insert(std::move(*token));
      continue;
    }
    // A word the caller claimed back from near_keywords is found here on the next call and skips
    // _fuzzy_lookup.
    if (name_list.count(word) || names.count(word)) {
      result.entity_words.push_back(std::move(word));
      result.tokens.insert(std::string(kEntityToken));
      continue;
    }
    if (auto token = _fuzzy_lookup(word)) {
      // A word that is only near a keyword may yet be a name ("jain" is one
      // letter from "jan"): the caller can take it back.
      if (!exact.count(word) && !normalized.count(_normalize_spelling(word))) result.near_keywords.emplace_back(word, *token);
      result.tokens.insert(std::move(*token));
      continue;
    }
    // "500" is not taken as a possible name and goes only to unknown; words of 3 or more
    // characters that are not all digits go to entity_words and to unknown alike.
    if (word.size() >= 3 && !is_number(word)) {
      result.entity_words.push_back(word);
      result.tokens.insert(std::string(kEntityToken));
    }
    result.unknown.push_back(std::move(word));
  }
  for (const auto& token : result.tokens) {
    if (is_period_token(token)) {
      result.tokens.insert("PERIOD");
      break;
    }
  }
  return result;
}

}  // namespace tarvelo::query
