// Query-bar translation: language, tokens, unknown and entity words.
#include <gtest/gtest.h>

#include <random>

#include "query/devanagari.hpp"
#include "query/translate.hpp"
#include "query/vocabulary.hpp"

namespace tarvelo::query {
namespace {

TEST(QueryVocabulary, TablesHaveTheirSizes) {
  // The vocabulary sizes are pinned. The dictionary map matching the word list's 384 means no key
  // is listed twice. The normalized dictionary has only 356 keys because words that normalise to
  // the same key collapse into one.
  EXPECT_EQ(stop_words().size(), 201u);
  EXPECT_EQ(phrase_replacements().size(), 81u);
  EXPECT_EQ(dictionary_words().size(), 384u);
  EXPECT_EQ(dictionary().size(), 384u);  // no word listed twice
  EXPECT_EQ(hindi_markers().size(), 56u);
  EXPECT_EQ(normalize_pairs().size(), 8u);
  EXPECT_EQ(normalized_dictionary().size(), 356u);
  EXPECT_EQ(name_words().size(), 34u);
  std::set<std::string_view> tokens;
  // The 384 words map onto 88 distinct tokens.
  for (const auto& [word, token] : dictionary_words()) tokens.insert(token);
  EXPECT_EQ(tokens.size(), 88u);
}

TEST(QueryVocabulary, DetailsStandsBetweenContactInfoAndInfo) {
  // Order in dictionary_words matters because fuzzy ties go to the earliest key. "details" must
  // sit right after "contact_info" and right before "info", and it maps to DETAIL.
  std::vector<std::string_view> words;
  for (const auto& [word, token] : dictionary_words()) words.push_back(word);
  auto at = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) - words.begin(); };
  EXPECT_EQ(at("details"), at("contact_info") + 1);
  EXPECT_EQ(at("info"), at("details") + 1);
  EXPECT_EQ(dictionary().at("details"), "DETAIL");
}

TEST(QueryVocabulary, NormalizedKeyKeepsFirstPlace) {
  // Each normalized key keeps the place of the first word that produced it. When "naqad" and
  // "nakad" share a key, it sits at index 3, naqad's place, and the next key moves up to index 4.
  const auto& entries = normalized_dictionary();
  EXPECT_EQ(entries[0].key, "cas");  // "sh" is written "s"
  EXPECT_EQ(entries[1].key, "rokda");
  EXPECT_EQ(entries[3].key, "nakad");  // "naqad" and "nakad" share it, at naqad's place
  EXPECT_EQ(entries[4].key, "nagad");
  // normalized_lookup maps the folded key to the word's token, so "karj" gives LOAN and "fone"
  // gives CONTACT_PHONE.
  EXPECT_EQ(normalized_lookup().at("karj"), "LOAN");
  EXPECT_EQ(normalized_lookup().at("fone"), "CONTACT_PHONE");
}

TEST(QueryTranslate, NormalizeSpelling) {
  // The text is trimmed and lowercased, then spellings are folded: "chh" to "ch", "ee" to "i", "q"
  // to "k", "z" to "j", "ph" to "f", "sh" to "s", and "aa" as in "Shaadi" to "a". An empty string
  // stays empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pichhle", "pichle"}, {"maheena", "mahina"}, {"khareed", "kharid"}, {"qarz", "karj"},
      {"karz", "karj"},      {"phone", "fone"},     {"  Shaadi ", "sadi"}, {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(_normalize_spelling(in), out) << in;
}

TEST(QueryTranslate, Levenshtein) {
  // The optional third argument is a budget: once the distance is sure to pass it, the result
  // stops at budget + 1 instead of the true distance.
  EXPECT_EQ(_levenshtein("recievable", "receivable"), 2);
  EXPECT_EQ(_levenshtein("purchse", "purchase", 1), 1);
  EXPECT_EQ(_levenshtein("abc", "abc"), 0);
  EXPECT_EQ(_levenshtein("abc", "abcdef"), 3);      // length gap over the budget
  EXPECT_EQ(_levenshtein("abcd", "wxyz", 1), 2);    // stops early at budget + 1
  EXPECT_EQ(_levenshtein("", "ab"), 2);
  EXPECT_EQ(_levenshtein("kitten", "sitting", 3), 3);
}

TEST(QueryTranslate, FuzzyLookup) {
  // Exact words, short forms (rs, tb, vs), misspellings a letter or two off and spelling variants
  // all map to tokens. Names such as "ramesh", a two-letter non-word and a bare number give
  // nullopt.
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

// One question: the expected reply language, tokens, unknown words in order with repeats, and the
// words kept as a possible entity name.
struct Case {
  std::string text;
  std::string lang;
  TokenSet tokens;
  std::vector<std::string> unknown;
  std::vector<std::string> entity;
};

TEST(QueryTranslate, Questions) {
  // Any entity word puts ENTITY first, and PERIOD is added after the period tokens. "xy" counts as
  // unknown but never as a name word, so "ramesh ramesh xy" keeps both "ramesh" but drops "xy"
  // from the entity words.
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
      {"pichle mahine ki bikri", "hi", {"LAST", "MONTH", "SALES", "PERIOD"}, {}, {}},
      {"last month sales", "en", {"LAST", "MONTH", "SALES", "PERIOD"}, {}, {}},
      {"is mahine ka kharcha", "hi", {"THIS", "MONTH", "EXPENSE", "PERIOD"}, {}, {}},
      {"hello", "en", {}, {}, {}},
      {"ab", "en", {}, {}, {}},
      {"", "en", {}, {}, {}},
      {"   ", "en", {}, {}, {}},
      {"recievable", "en", {"RECEIVABLE"}, {}, {}},
      {"purchse", "en", {"PURCHASE"}, {}, {}},
      {"ramesh suresh", "en", {"ENTITY"}, {"ramesh", "suresh"}, {"ramesh", "suresh"}},
      {"xy", "en", {}, {"xy"}, {}},
      {"ramesh details", "en", {"ENTITY", "DETAIL"}, {"ramesh"}, {"ramesh"}},
      {"sales 2024", "en", {"SALES", "Y_2024", "PERIOD"}, {}, {}},  // a year, never a name
      {"ramesh ramesh xy", "en", {"ENTITY"}, {"ramesh", "ramesh", "xy"}, {"ramesh", "ramesh"}},
      // Devanagari is read in Latin letters: "राम का बैलेंस" is "raam ka balance".
      {"\u0930\u093E\u092E \u0915\u093E \u092C\u0948\u0932\u0947\u0902\u0938", "hi", {"ENTITY", "OUTSTANDING"}, {"raam"}, {"raam"}},
      // "&" and "co" are name words: possible names, never unknown words.
      {"Ram & Co \u0915\u093E balance", "hi", {"ENTITY", "OUTSTANDING"}, {"ram"}, {"ram", "&", "co"}},
      // Any Devanagari makes the reply Hindi.
      {"\u0930\u093E\u092E ka", "hi", {"ENTITY"}, {"raam"}, {"raam"}},
      {"\u0930\u093E\u092E\u0915\u093E\u092C\u0948\u0932\u0947\u0902\u0938 \u0915\u093E \u0915\u093E ka", "hi", {"ENTITY"},
       {"raamkaabailens"}, {"raamkaabailens"}},
      {"sabse zyada kharcha", "hi", {"TOP", "EXPENSE"}, {}, {}},
      {"balance sheet", "en", {"BALANCE_SHEET"}, {}, {}},
      {"!!! ??? ...", "en", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Language detection and translation are checked separately, since translate does not take the
    // language as input.
    EXPECT_EQ(detect_language(c.text), c.lang);
    const Translation t = translate(c.text);
    EXPECT_EQ(t.tokens, c.tokens);
    EXPECT_EQ(t.unknown, c.unknown);
    EXPECT_EQ(t.entity_words, c.entity);
  }
}

TEST(QueryTranslate, TokenizeReplacesPhrasesAsWholeWords) {
  // A phrase inside a longer word is left alone ("this month" holds "is month").
  EXPECT_EQ(tokenize("xday book"), (std::vector<std::string>{"xday", "book"}));
  EXPECT_EQ(tokenize("x day book"), (std::vector<std::string>{"x", "daybook"}));
  EXPECT_EQ(tokenize("this month"), (std::vector<std::string>{"this", "month"}));
  // Matching ignores case. "is mahine" becomes "this month" and "ka" is dropped.
  EXPECT_EQ(tokenize("Is Mahine KA kharcha"), (std::vector<std::string>{"this", "month", "kharcha"}));
  // The non-ASCII letter in "café" is dropped, leaving "caf".
  EXPECT_EQ(tokenize("caf\u00e9 bill"), (std::vector<std::string>{"caf", "bill"}));
}

TEST(QueryTranslate, NameWordsAreNeverKeywords) {
  // Each is a letter or two from a keyword ("sri" from "sbi", "lakh" from
  // "labh") or a stop word once: all stay possible names.
  for (const std::string word : {"sri", "shri", "shree", "smt", "and", "&", "sons", "traders", "lakh", "crore"}) {
    SCOPED_TRACE(word);
    const Translation t = translate(word);
    EXPECT_EQ(t.tokens, (TokenSet{"ENTITY"}));
    EXPECT_EQ(t.entity_words, std::vector<std::string>{word});
    EXPECT_TRUE(t.unknown.empty());
  }
  // In a longer name "&" stays among the entity words next to the other name words.
  EXPECT_EQ(translate("Gupta & Sons").entity_words, (std::vector<std::string>{"gupta", "&", "sons"}));
}

TEST(QueryTranslate, PeriodWordsAsPeopleWriteThem) {
  // Every FY form of two consecutive years maps to the first year's FY token, and "FY 2026" also
  // means FY_2025. "2025-27" is not a financial year, so it splits into Y_2025 and N_27. NEXT
  // QUARTER is still tokenized even though resolve_period refuses it.
  const std::vector<std::pair<std::string, TokenSet>> cases = {
      {"FY 2025-26", {"FY_2025", "PERIOD"}},       {"fy25-26", {"FY_2025", "PERIOD"}},
      {"2025-26", {"FY_2025", "PERIOD"}},          {"2025/2026", {"FY_2025", "PERIOD"}},
      {"FY 2026", {"FY_2025", "PERIOD"}},          {"2025-27", {"Y_2025", "N_27", "PERIOD"}},
      {"second quarter", {"Q2", "PERIOD"}},        {"Q3", {"Q3", "PERIOD"}},
      {"\u0926\u0942\u0938\u0930\u0940 \u0924\u093F\u092E\u093E\u0939\u0940", {"Q2", "PERIOD"}},  // दूसरी तिमाही
      {"\u0905\u0915\u094D\u091F\u0942\u092C\u0930", {"M10", "PERIOD"}},  // अक्टूबर
      {"oct", {"M10", "PERIOD"}},                  {"since april", {"M04", "SINCE", "PERIOD"}},
      {"april se ab tak", {"M04", "TILL_NOW", "PERIOD"}},
      {"last 3 months", {"LAST", "MONTH", "N_3", "PERIOD"}},
      {"is hafte", {"THIS", "WEEK", "PERIOD"}},    {"this month", {"THIS", "MONTH", "PERIOD"}},
      {"next quarter", {"NEXT", "QUARTER", "PERIOD"}},
  };
  for (const auto& [text, tokens] : cases) EXPECT_EQ(translate(text).tokens, tokens) << text;
}

TEST(QueryDevanagari, WordsReadInLatinLetters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      // Common words by their usual spelling.
      {"\u092C\u093F\u0915\u094D\u0930\u0940", "bikri"},              // बिक्री
      {"\u092E\u0941\u0928\u093E\u092B\u093E", "munafa"},             // मुनाफा
      {"\u092C\u0915\u093E\u092F\u093E", "bakaya"},                    // बकाया
      {"\u0928\u0915\u0926", "nakad"},                                  // नकद
      {"\u092C\u0948\u0902\u0915", "bank"},                             // बैंक
      {"\u0916\u0930\u094D\u091A\u093E", "kharcha"},                   // खर्चा
      {"\u0926\u0947\u0928\u0926\u093E\u0930", "debtors"},            // देनदार
      {"\u0932\u0947\u0928\u0926\u093E\u0930", "creditors"},          // लेनदार
      {"\u092A\u093F\u091B\u0932\u0947 \u092E\u0939\u0940\u0928\u0947", "pichle month"},  // पिछले महीने
      {"\u0907\u0938 \u0938\u093E\u0932", "this year"},                // इस साल
      // Other words letter by letter, the final and the weak inner "a" unsaid.
      {"\u0917\u0923\u0947\u0936", "ganesh"},                           // गणेश
      {"\u0930\u093E\u092E", "raam"},                                    // राम
      {"\u0917\u0941\u092A\u094D\u0924\u093E", "guptaa"},             // गुप्ता
      {"\u091F\u094D\u0930\u0947\u0921\u0930\u094D\u0938", "tredars"},  // ट्रेडर्स
      {"\u092A\u093F\u091B\u0932\u093E\u0908", "pichhlaaee"},         // not in the table
      {"Gupta & \u0938\u0902\u0938.", "Gupta & sans."},                  // other text unchanged
      {"\u0966\u0967\u0968", "012"},                                     // Devanagari digits
  };
  // Each row gives the whole Latin reading of the Devanagari text.
  for (const auto& [text, latin] : cases) EXPECT_EQ(devanagari_to_latin(text), latin) << text;
  EXPECT_TRUE(has_devanagari("cash \u0915\u093E"));
  // A Latin letter with an accent is not Devanagari.
  EXPECT_FALSE(has_devanagari("caf\u00e9"));
}

TEST(QueryDevanagari, NameKeysMeetAcrossScripts) {
  // name_key lowercases names, folds honorifics to "sri" and "sh" to "s", turns "and" into "&",
  // and drops quotes, brackets and slashes, so the same firm written in either script gives
  // near-identical keys.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\u0936\u094D\u0930\u0940 \u0917\u0923\u0947\u0936 \u091F\u094D\u0930\u0947\u0921\u0930\u094D\u0938", "sri ganes tredars"},
      {"Shree Ganesh Traders", "sri ganes traders"},
      {"Gupta and Sons", "gupta & sons"},
      {"\"Shree\" Balaji Stores", "sri balaji stores"},
      {"Mehta Agencies <Old A/c>", "mehta agencies old a c"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(name_key(name), key) << name;
  // consonant_skeleton drops vowels, so the transliterated "tredars" meets "traders" as "trdrs",
  // while "sons" and "stores" stay apart.
  EXPECT_EQ(consonant_skeleton("traders"), "trdrs");
  EXPECT_EQ(consonant_skeleton("tredars"), "trdrs");
  EXPECT_EQ(consonant_skeleton("suppliers"), consonant_skeleton("saplayars"));
  EXPECT_NE(consonant_skeleton("sons"), consonant_skeleton("stores"));
}

TEST(QueryTranslate, AnyBytesAreSafe) {
  // The fixed seed repeats the same 400 texts on every run: even rounds are raw bytes, odd rounds
  // are pieces that include broken and partial multi-byte sequences.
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
      // However broken the input, unknown words hold only lowercase ASCII letters, digits and
      // underscores.
      for (char c : w) EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    }
  }
}

}  // namespace
}  // namespace tarvelo::query
