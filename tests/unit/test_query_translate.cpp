// Query-bar translation: language, tokens, unknown and entity words.
#include <gtest/gtest.h>

#include <random>

#include "query/translate.hpp"
#include "query/vocabulary.hpp"

namespace tarvelo::query {
namespace {

TEST(QueryVocabulary, TablesHaveTheirSizes) {
  EXPECT_EQ(stop_words().size(), 128u);
  EXPECT_EQ(phrase_replacements().size(), 14u);
  EXPECT_EQ(dictionary_words().size(), 290u);
  EXPECT_EQ(dictionary().size(), 290u);
  EXPECT_EQ(hindi_markers().size(), 25u);
  EXPECT_EQ(normalize_pairs().size(), 8u);
  EXPECT_EQ(normalized_dictionary().size(), 267u);
  std::set<std::string_view> tokens;
  for (const auto& [word, token] : dictionary_words()) tokens.insert(token);
  EXPECT_EQ(tokens.size(), 68u);
}

TEST(QueryVocabulary, DetailsStandsBetweenContactInfoAndInfo) {
  std::vector<std::string_view> words;
  for (const auto& [word, token] : dictionary_words()) words.push_back(word);
  auto at = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) - words.begin(); };
  EXPECT_EQ(at("details"), at("contact_info") + 1);
  EXPECT_EQ(at("info"), at("details") + 1);
  EXPECT_EQ(dictionary().at("details"), "DETAIL");
}

TEST(QueryVocabulary, NormalizedKeyKeepsFirstPlace) {
  const auto& entries = normalized_dictionary();
  EXPECT_EQ(entries[0].key, "cas");  // "sh" is written "s"
  EXPECT_EQ(entries[1].key, "rokda");
  EXPECT_EQ(entries[3].key, "nakad");  // "naqad" and "nakad" share it, at naqad's place
  EXPECT_EQ(entries[4].key, "nagad");
  EXPECT_EQ(normalized_lookup().at("karj"), "LOAN");
  EXPECT_EQ(normalized_lookup().at("fone"), "CONTACT_PHONE");
}

TEST(QueryTranslate, NormalizeSpelling) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pichhle", "pichle"}, {"maheena", "mahina"}, {"khareed", "kharid"}, {"qarz", "karj"},
      {"karz", "karj"},      {"phone", "fone"},     {"  Shaadi ", "sadi"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(_normalize_spelling(in), out) << in;
}

TEST(QueryTranslate, Levenshtein) {
  EXPECT_EQ(_levenshtein("recievable", "receivable"), 2);
  EXPECT_EQ(_levenshtein("purchse", "purchase", 1), 1);
  EXPECT_EQ(_levenshtein("abc", "abc"), 0);
  EXPECT_EQ(_levenshtein("abc", "abcdef"), 3);      // length gap over the budget
  EXPECT_EQ(_levenshtein("abcd", "wxyz", 1), 2);    // stops early at budget + 1
  EXPECT_EQ(_levenshtein("", "ab"), 2);
  EXPECT_EQ(_levenshtein("kitten", "sitting", 3), 3);
}

TEST(QueryTranslate, FuzzyLookup) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"cash", "CASH"},          {"rs", "AMOUNT"},     {"tb", "TRIAL_BALANCE"}, {"vs", "COMPARE"},
      {"xy", std::nullopt},      {"recievable", "RECEIVABLE"}, {"purchse", "PURCHASE"},
      {"mahine", "MONTH"},       {"hafte", "WEEK"},    {"qarz", "LOAN"},        {"pichhle", "LAST"},
      {"bato", "SHOW"},          {"ramesh", std::nullopt}, {"suresh", std::nullopt},
      {"bata", "SHOW"},          {"2024", std::nullopt}, {"kal", "YESTERDAY"},  {"details", "DETAIL"},
  };
  for (const auto& [word, token] : cases) EXPECT_EQ(_fuzzy_lookup(word), token) << word;
}

TEST(QueryTranslate, FuzzyTieGoesToTheEarliestKey) {
  // Each word is one edit from keys of different tokens; the earliest key in
  // dictionary order wins ("cash" is kept as "cas", ahead of "cost" and "cgst").
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"cast", "CASH"}, {"trs", "TDS"}, {"infr", "AMOUNT"}, {"bakn", "OUTSTANDING"}, {"banc", "BANK"}};
  for (const auto& [word, token] : cases) EXPECT_EQ(_fuzzy_lookup(word), token) << word;
}

struct Case {
  std::string text;
  std::string lang;
  TokenSet tokens;
  std::vector<std::string> unknown;
  std::vector<std::string> entity;
};

TEST(QueryTranslate, Questions) {
  const std::vector<Case> cases = {
      {"ramesh ka balance", "hi", {"ENTITY", "OUTSTANDING"}, {"ramesh"}, {"ramesh"}},
      {"ramesh ka phone number", "en", {"ENTITY", "CONTACT_PHONE"}, {"ramesh"}, {"ramesh"}},
      {"rokda kitna hai", "hi", {"CASH", "HOW_MUCH"}, {}, {}},
      {"cash kitna", "hi", {"CASH", "HOW_MUCH"}, {}, {}},
      {"top debtors", "en", {"TOP", "RECEIVABLE"}, {}, {}},
      {"profit and loss", "en", {"PROFIT_LOSS"}, {}, {}},
      {"Profit & Loss", "en", {"PROFIT_LOSS"}, {}, {}},
      {"P&L", "en", {"PROFIT_LOSS"}, {}, {}},
      {"pnl", "en", {"PROFIT_LOSS"}, {}, {}},
      {"trial balance", "en", {"TRIAL_BALANCE"}, {}, {}},
      {"how many", "en", {"HOW_MANY"}, {}, {}},
      {"pichle mahine ki bikri", "hi", {"LAST", "MONTH", "SALES"}, {}, {}},
      {"last month sales", "en", {"LAST", "MONTH", "SALES"}, {}, {}},
      {"is mahine ka kharcha", "hi", {"MONTH", "EXPENSE"}, {}, {}},
      {"hello", "en", {}, {}, {}},
      {"ab", "en", {}, {}, {}},
      {"", "en", {}, {}, {}},
      {"   ", "en", {}, {}, {}},
      {"recievable", "en", {"RECEIVABLE"}, {}, {}},
      {"purchse", "en", {"PURCHASE"}, {}, {}},
      {"ramesh suresh", "en", {"ENTITY"}, {"ramesh", "suresh"}, {"ramesh", "suresh"}},
      {"xy", "en", {}, {"xy"}, {}},
      {"ramesh details", "en", {"ENTITY", "DETAIL"}, {"ramesh"}, {"ramesh"}},
      {"sales 2024", "en", {"ENTITY", "SALES"}, {"2024"}, {"2024"}},
      {"ramesh ramesh xy", "en", {"ENTITY"}, {"ramesh", "ramesh", "xy"}, {"ramesh", "ramesh"}},
      // Devanagari: one word per script word (vowel signs included), no tokens.
      {"\u0930\u093E\u092E \u0915\u093E \u092C\u0948\u0932\u0947\u0902\u0938", "en", {}, {}, {}},
      // Latin words beside Devanagari still count; "&" separates.
      {"Ram & Co \u0915\u093E balance", "en", {"ENTITY", "OUTSTANDING"}, {"ram", "co"}, {"ram"}},
      // Latin markers among Devanagari words decide the language by share.
      {"\u0930\u093E\u092E ka", "hi", {}, {}, {}},
      {"\u0930\u093E\u092E\u0915\u093E\u092C\u0948\u0932\u0947\u0902\u0938 \u0915\u093E \u0915\u093E ka", "en", {}, {}, {}},
      {"sabse zyada kharcha", "hi", {"TOP", "EXPENSE"}, {}, {}},
      {"balance sheet", "en", {"BALANCE_SHEET"}, {}, {}},
      {"!!! ??? ...", "en", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_language(c.text), c.lang);
    const Translation t = translate(c.text);
    EXPECT_EQ(t.tokens, c.tokens);
    EXPECT_EQ(t.unknown, c.unknown);
    EXPECT_EQ(t.entity_words, c.entity);
  }
}

TEST(QueryTranslate, TokenizeReplacesPhrasesAsSubstrings) {
  // Phrase replacement ignores word boundaries: "xday book" still loses its blank.
  EXPECT_EQ(tokenize("xday book"), (std::vector<std::string>{"xdaybook"}));
  EXPECT_EQ(tokenize("Is Mahine KA kharcha"), (std::vector<std::string>{"mahine", "kharcha"}));
  EXPECT_EQ(tokenize("caf\u00e9 bill"), (std::vector<std::string>{"caf", "bill"}));
}

TEST(QueryTranslate, AnyBytesAreSafe) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255), length(0, 300);
  const std::vector<std::string> pieces = {"\u0915\u093E", "\u00e9", "ka ", "cash", "&", " ", "\xF0\x9F\x98\x80",
                                           "sh", "chh", "\xC3", "\xE0\xA4"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const int n = length(random);
    for (int i = 0; i < n; ++i) {
      if (round % 2) text += pieces[static_cast<size_t>(byte(random)) % pieces.size()];
      else text.push_back(static_cast<char>(byte(random)));
    }
    const std::string lang = detect_language(text);
    EXPECT_TRUE(lang == "en" || lang == "hi");
    const Translation t = translate(text);
    for (const auto& w : t.unknown) {
      for (char c : w) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    }
  }
}

}  // namespace
}  // namespace tarvelo::query
