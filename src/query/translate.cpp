#include "query/translate.hpp"

#include <algorithm>
#include <numeric>

#include "query/unicode_words.hpp"
#include "query/vocabulary.hpp"

namespace tarvelo::query {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool is_token_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

std::string detect_language(std::string_view text) {
  const std::vector<std::string> words = unicode_words(text);
  if (words.empty()) return "en";
  const auto& markers = hindi_markers();
  const auto count = std::count_if(words.begin(), words.end(), [&](const std::string& w) { return markers.count(w) > 0; });
  return static_cast<double>(count) / static_cast<double>(words.size()) >= 0.3 ? "hi" : "en";
}

std::vector<std::string> tokenize(std::string_view text) {
  std::string running = ascii_lower(text);
  for (const auto& [phrase, replacement] : phrase_replacements()) replace_all(running, phrase, replacement);
  std::vector<std::string> words;
  const auto& stops = stop_words();
  size_t i = 0;
  while (i < running.size()) {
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
  for (const auto& [from, to] : normalize_pairs()) replace_all(out, from, to);
  return out;
}

int _levenshtein(std::string_view a, std::string_view b, int budget) {
  const long la = static_cast<long>(a.size()), lb = static_cast<long>(b.size());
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
    if (*std::min_element(current.begin(), current.end()) > budget) return budget + 1;
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> _fuzzy_lookup(std::string_view word) {
  const auto& exact = dictionary();
  if (auto it = exact.find(word); it != exact.end()) return std::string(it->second);
  if (word.size() < 3) return std::nullopt;
  const std::string form = _normalize_spelling(word);
  const auto& normalized = normalized_lookup();
  if (auto it = normalized.find(form); it != normalized.end()) return std::string(it->second);
  if (form.empty()) return std::nullopt;
  const int budget = form.size() < 7 ? 1 : 2;
  const NormalizedEntry* best = nullptr;
  int best_distance = budget + 1;
  for (const auto& entry : normalized_dictionary()) {
    if (entry.key.empty() || entry.key[0] != form[0]) continue;
    if (std::abs(static_cast<long>(entry.key.size()) - static_cast<long>(form.size())) > budget) continue;
    const int distance = _levenshtein(form, entry.key, budget);
    if (best == nullptr || distance < best_distance) {
      best = &entry;
      best_distance = distance;
    }
  }
  if (best != nullptr && best_distance <= budget) return std::string(best->token);
  return std::nullopt;
}

Translation translate(std::string_view text) {
  Translation result;
  for (std::string& word : tokenize(text)) {
    if (auto token = _fuzzy_lookup(word)) {
      result.tokens.insert(std::move(*token));
      continue;
    }
    if (word.size() >= 3) {
      result.entity_words.push_back(word);
      result.tokens.insert(std::string(kEntityToken));
    }
    result.unknown.push_back(std::move(word));
  }
  return result;
}

}  // namespace tarvelo::query
