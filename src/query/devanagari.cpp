/*
 * Turns Devanagari text into a Latin spelling, so questions and names typed in that script can be
 * matched like romanised Hindi. devanagari_to_latin copies everything else unchanged and gathers
 * each run of Devanagari letters into a word. A word listed in common_words is replaced by its
 * listed spelling; any other word is read letter by letter by spell_word, which builds Units and
 * then drops inherent vowels that are not pronounced. name_key_words lowercases that output,
 * splits it into words, and normalizes them. name_key joins those words, and consonant_skeleton
 * shrinks one key word for looser comparison.
 */
#include "query/devanagari.hpp"

#include <unordered_map>

#include "common/unicode_text.hpp"
#include "query/translate.hpp"

namespace tarvelo::query {
namespace {

// Common words of questions in their usual Latin spelling, which letter by
// letter reading would miss ("है" would read "hai" anyway, "बैंक" would not
// read "bank").
const std::unordered_map<std::string_view, std::string_view>& common_words() {
  // The table is built once on first use. Keys and values are views of string literals, so they
  // last for the whole program. A lookup needs the exact UTF-8 word with zero-width joiners
  // removed, which is why spelling variants such as the nukta forms each need their own entry.
  static const std::unordered_map<std::string_view, std::string_view> words = {
      {"बिक्री", "bikri"},     {"बिक्रि", "bikri"},       {"बिकरी", "bikri"},       {"सेल", "sale"},
      {"सेल्स", "sales"},      {"मुनाफा", "munafa"},      {"मुनाफ़ा", "munafa"},     {"लाभ", "labh"},
      {"फायदा", "fayda"},      {"फ़ायदा", "fayda"},       {"नुकसान", "nuksan"},     {"नुक़सान", "nuksan"},
      {"घाटा", "ghata"},       {"बकाया", "bakaya"},       {"बाकी", "baki"},         {"बाक़ी", "baki"},
      {"उधार", "udhaar"},      {"उधारी", "udhari"},       {"नकद", "nakad"},         {"नक़द", "nakad"},
      {"नगद", "nagad"},        {"नकदी", "nakdi"},         {"कैश", "cash"},          {"रोकड़", "rokda"},
      {"बैंक", "bank"},        {"बैंकों", "bank"},        {"खर्चा", "kharcha"},     {"खर्च", "kharch"},
      {"खर्चे", "kharche"},    {"ख़र्चा", "kharcha"},     {"व्यय", "vyay"},         {"देनदार", "debtors"},
      {"देनदारों", "debtors"}, {"लेनदार", "creditors"},   {"लेनदारों", "creditors"}, {"पिछले", "pichle"},
      {"पिछला", "pichle"},     {"पिछली", "pichle"},       {"इस", "this"},           {"यह", "this"},
      {"चालू", "this"},        {"महीने", "month"},        {"महीना", "month"},       {"माह", "month"},
      {"मास", "month"},        {"साल", "year"},           {"वर्ष", "year"},         {"सप्ताह", "week"},
      {"हफ्ते", "week"},       {"हफ़्ते", "week"},        {"हफ्ता", "week"},        {"हफ़्ता", "week"},
      {"तिमाही", "timahi"},   {"आज", "aaj"},             {"कल", "kal"},            {"कुल", "kul"},
      {"कितना", "kitna"},      {"कितनी", "kitni"},        {"कितने", "kitne"},       {"क्या", "kya"},
      {"है", "hai"},           {"हैं", "hain"},           {"था", "tha"},            {"थी", "thi"},
      {"का", "ka"},            {"की", "ki"},              {"के", "ke"},             {"को", "ko"},
      {"में", "mein"},         {"से", "se"},              {"तक", "tak"},            {"अब", "ab"},
      {"और", "aur"},           {"एवं", "aur"},            {"बताओ", "batao"},        {"बताइए", "batao"},
      {"बताइये", "batao"},     {"बताएं", "batao"},        {"बताना", "batao"},       {"दिखाओ", "dikhao"},
      {"दिखाइए", "dikhao"},    {"खरीद", "kharid"},        {"ख़रीद", "kharid"},      {"खरीदारी", "kharid"},
      {"खाता", "khata"},       {"खाते", "khata"},         {"लेजर", "ledger"},       {"हिसाब", "hisab"},
      {"जीएसटी", "gst"},       {"टीडीएस", "tds"},         {"स्टॉक", "stock"},       {"माल", "maal"},
      {"आय", "aay"},           {"आमदनी", "aamdani"},      {"कमाई", "kamai"},        {"ग्राहक", "customers"},
      {"ग्राहकों", "customers"}, {"सबसे", "sabse"},       {"ज्यादा", "zyada"},      {"ज़्यादा", "zyada"},
      {"बड़े", "top"},         {"टॉप", "top"},            {"पार्टी", "party"},      {"पार्टियों", "parties"},
      {"लेना", "lena"},        {"देना", "dena"},          {"भुगतान", "bhugtan"},    {"जमा", "jama"},
      {"फोन", "phone"},        {"फ़ोन", "phone"},         {"मोबाइल", "mobile"},     {"नंबर", "number"},
      {"पता", "address"},      {"ईमेल", "email"},         {"पैन", "pan"},           {"वित्तीय", "financial"},
      {"वित्त", "financial"},  {"पहली", "pehli"},         {"दूसरी", "dusri"},       {"तीसरी", "teesri"},
      {"चौथी", "chauthi"},     {"जनवरी", "january"},      {"फरवरी", "february"},    {"फ़रवरी", "february"},
      {"मार्च", "march"},      {"अप्रैल", "april"},       {"अप्रेल", "april"},      {"मई", "may"},
      {"जून", "june"},         {"जुलाई", "july"},         {"अगस्त", "august"},      {"सितंबर", "september"},
      {"सितम्बर", "september"}, {"अक्टूबर", "october"},   {"अक्तूबर", "october"},   {"नवंबर", "november"},
      {"नवम्बर", "november"},  {"दिसंबर", "december"},    {"दिसम्बर", "december"},  {"एंड", "and"},
      {"व", "and"},            {"कर", "tax"},             {"टैक्स", "tax"},         {"देय", "payable"},
      {"प्राप्य", "receivable"}, {"ब्याज", "interest"},   {"किराया", "rent"},       {"वेतन", "salary"},
      {"तनख्वाह", "salary"},   {"सकल", "gross"},          {"शुद्ध", "net"},         {"विवरण", "details"},
      {"संख्या", "number"},    {"मासिक", "monthly"},      {"महीनेवार", "monthwise"}, {"हुई", "hui"},
      {"हुआ", "hua"},          {"गया", "gaya"},           {"कितनों", "kitne"},     {"बैलेंस", "balance"},   {"बेलेंस", "balance"},      {"दो", "do"},
  };
  return words;
}

// The whole Devanagari block, including its punctuation and digits; callers pick those out
// themselves.
bool devanagari(char32_t c) { return c >= 0x0900 && c <= 0x097F; }

// Decodes one code point at `i`, advancing it; invalid bytes give U+FFFD.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  // The lead byte's high bits give the number of continuation bytes: 0xxxxxxx none, 110xxxxx one,
  // 1110xxxx two, 11110xxx three. Any other lead byte, including a stray continuation byte, is
  // invalid.
  const size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 4;
  // An ASCII byte is its own code point.
  if (extra == 0) return text[i++];
  // An invalid lead byte still moves forward by one, so callers looping on `i` always make
  // progress.
  if (extra == 4) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the lead byte's payload bits: five, four or three of them, depending on the sequence
  // length.
  char32_t cp = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k <= extra; ++k) {
    // A truncated or broken sequence also gives U+FFFD and uses up only the lead byte, so the
    // bytes after it are read again as fresh starts.
    if (i + k >= text.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For example, bytes E0 A4 95 give 0, then 0x24, then
    // (0x24 << 6) | 0x15 = 0x915.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// Covers the base consonants and the precomposed nukta letters from 0x0958 onward. Any other code
// point returns nullptr, so spell_word goes on to check the other tables.
const char* consonant(char32_t c) {
  switch (c) {
    case 0x0915: return "k";
    case 0x0916: return "kh";
    case 0x0917: return "g";
    case 0x0918: return "gh";
    case 0x0919: return "n";
    case 0x091A: return "ch";
    case 0x091B: return "chh";
    case 0x091C: return "j";
    case 0x091D: return "jh";
    case 0x091E: return "n";
    case 0x091F: return "t";
    case 0x0920: return "th";
    case 0x0921: return "d";
    case 0x0922: return "dh";
    case 0x0923: return "n";
    case 0x0924: return "t";
    case 0x0925: return "th";
    case 0x0926: return "d";
    case 0x0927: return "dh";
    case 0x0928: return "n";
    case 0x0929: return "n";
    case 0x092A: return "p";
    case 0x092B: return "ph";
    case 0x092C: return "b";
    case 0x092D: return "bh";
    case 0x092E: return "m";
    case 0x092F: return "y";
    case 0x0930: return "r";
    case 0x0931: return "r";
    case 0x0932: return "l";
    case 0x0933: return "l";
    case 0x0935: return "v";
    case 0x0936: return "sh";
    case 0x0937: return "sh";
    case 0x0938: return "s";
    case 0x0939: return "h";
    case 0x0958: return "q";
    case 0x0959: return "kh";
    case 0x095A: return "g";
    case 0x095B: return "z";
    case 0x095C: return "r";
    case 0x095D: return "rh";
    case 0x095E: return "f";
    case 0x095F: return "y";
    default: return nullptr;
  }
}

// Independent vowels.
const char* vowel(char32_t c) {
  switch (c) {
    case 0x0905: return "a";
    case 0x0906: return "aa";
    case 0x0907: return "i";
    case 0x0908: return "ee";
    case 0x0909: return "u";
    case 0x090A: return "oo";
    case 0x090B: return "ri";
    case 0x090D: return "e";
    case 0x090F: return "e";
    case 0x0910: return "ai";
    case 0x0911: return "o";
    case 0x0913: return "o";
    case 0x0914: return "au";
    default: return nullptr;
  }
}

// Vowel signs written after a consonant.
const char* vowel_sign(char32_t c) {
  switch (c) {
    case 0x093E: return "aa";
    case 0x093F: return "i";
    case 0x0940: return "ee";
    case 0x0941: return "u";
    case 0x0942: return "oo";
    case 0x0943: return "ri";
    case 0x0945: return "e";
    case 0x0946: return "e";
    case 0x0947: return "e";
    case 0x0948: return "ai";
    case 0x0949: return "o";
    case 0x094A: return "o";
    case 0x094B: return "o";
    case 0x094C: return "au";
    default: return nullptr;
  }
}

// A nukta turns some consonants into the sounds of Persian loan words.
std::string with_nukta(const std::string& latin) {
  // Consonants not listed keep their spelling, and "kh" and "g" stay unchanged as well.
  if (latin == "k") return "q";
  if (latin == "kh") return "kh";
  if (latin == "g") return "g";
  if (latin == "j") return "z";
  if (latin == "ph") return "f";
  if (latin == "d") return "r";
  if (latin == "dh") return "rh";
  return latin;
}

// One written unit: a consonant with its vowel ("" after a virama, "a" when
// it carries the inherent vowel), or a vowel or sign on its own.
struct Unit {
  std::string consonant;  // empty for a vowel or a sign
  std::string vowel;
  bool inherent = false;  // the vowel is the unwritten "a"
};

std::string spell_word(const std::vector<char32_t>& letters) {
  std::vector<Unit> units;
  for (char32_t c : letters) {
    // Each consonant opens a unit with the inherent "a", which a later vowel sign or virama, or
    // the end of the word, may change.
    if (const char* latin = consonant(c)) {
      units.push_back({latin, "a", true});
    } else if (c == 0x093C) {  // nukta
      // A nukta with no consonant unit before it is ignored.
      if (!units.empty() && !units.back().consonant.empty()) units.back().consonant = with_nukta(units.back().consonant);
    } else if (const char* sign = vowel_sign(c)) {
      // A vowel sign replaces the inherent vowel of the consonant before it. A sign with nothing
      // to attach to, or after a consonant whose vowel is already set, becomes a unit of its own.
      if (!units.empty() && !units.back().consonant.empty() && units.back().inherent) {
        units.back().vowel = sign;
        units.back().inherent = false;
      } else {
        units.push_back({"", sign, false});
      }
    } else if (c == 0x094D) {  // virama
      // A virama removes the inherent vowel, leaving the consonant bare so it joins the next one
      // in a cluster.
      if (!units.empty() && units.back().inherent) {
        units.back().vowel.clear();
        units.back().inherent = false;
      }
    } else if (c == 0x0901 || c == 0x0902) {  // candrabindu, anusvara
      // Nasal marks become a separate "n" unit, which the vowel checks below do not count as a
      // vowel.
      units.push_back({"", "n", false});
    } else if (c == 0x0903) {  // visarga
      units.push_back({"", "h", false});
    } else if (const char* independent = vowel(c)) {
      units.push_back({"", independent, false});
    } else if (c >= 0x0966 && c <= 0x096F) {
      // Devanagari digits become ASCII digits; code points matched by no branch, such as other
      // marks, are dropped.
      units.push_back({"", std::string(1, static_cast<char>('0' + (c - 0x0966))), false});
    }
  }
  // The inherent vowel is not said at the end of a word, nor between a
  // vowel and a consonant that carries a vowel of its own.
  auto carries_vowel = [&](size_t k) { return k < units.size() && !units[k].vowel.empty() && units[k].vowel != "n"; };
  // The final inherent vowel is dropped only when the word has more than one unit, so a lone
  // consonant such as 0x0915 still reads "ka".
  if (!units.empty() && units.back().inherent && units.size() > 1) units.back().vowel.clear();
  // This drops a medial inherent vowel between a vowel and a consonant that carries its own vowel.
  // For example, units ka, ma, laa read "kamlaa", while baa, za, ra read "baazar", because the
  // last unit has already lost its vowel.
  for (size_t k = 1; k + 1 < units.size(); ++k) {
    if (!units[k].inherent || units[k].vowel.empty()) continue;
    const bool vowel_before = !units[k - 1].vowel.empty() && units[k - 1].vowel != "n";
    const bool consonant_after = !units[k + 1].consonant.empty() && carries_vowel(k + 1);
    if (vowel_before && consonant_after) {
      units[k].vowel.clear();
      // Skipping the next unit means two neighbouring consonants cannot both lose their vowels.
      // For example, ka, ma, la, maa reads "kamlamaa".
      ++k;  // the next consonant keeps its vowel
    }
  }
  std::string out;
  for (const Unit& unit : units) out += unit.consonant + unit.vowel;
  return out;
}

}  // namespace

// Stops at the first Devanagari code point; invalid bytes count as non-Devanagari.
bool has_devanagari(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (devanagari(next_code_point(text, i))) return true;
  }
  return false;
}

std::string devanagari_to_latin(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const char32_t c = next_code_point(text, i);
    // Zero-width joiners inside a word are part of it.
    if (!devanagari(c) || c == 0x0964 || c == 0x0965) {
      if (c == 0x0964 || c == 0x0965) {
        out.push_back(' ');
      } else if (c == 0xFFFD && start + 1 == i) {
        out.push_back(' ');
      } else {
        out.append(text.substr(start, i - start));
      }
      continue;
    }
    std::vector<char32_t> letters{c};
    size_t end = i;
    while (end < text.size()) {
      size_t next = end;
      const char32_t d = next_code_point(text, next);
      // Zero-width joiners extend the run but are not added to letters, so neither the table
      // lookup nor spell_word sees them.
      if (d == 0x200C || d == 0x200D) {
        end = next;
        continue;
      }
      if (!devanagari(d) || d == 0x0964 || d == 0x0965) break;
      letters.push_back(d);
      end = next;
    }
    std::string word;
    for (char32_t letter : letters) {
      if (letter != 0x200C && letter != 0x200D) append_utf8(word, letter);
    }
    const auto& table = common_words();
    // The table is tried first, and only on a miss is the word spelled letter by letter.
    if (auto it = table.find(word); it != table.end()) {
      out.append(it->second);
    } else {
      out += spell_word(letters);
    }
    // Moves past the whole run, including any zero-width joiners that trailed it.
    i = end;
  }
  return out;
}

std::vector<std::string> name_key_words(std::string_view name) {
  std::string latin = devanagari_to_latin(name);
  for (char& c : latin) {
    // Only ASCII capitals are lowered. Other non-ASCII bytes that survive transliteration fall out
    // as separators below.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<std::string> words;
  size_t i = 0;
  while (i < latin.size()) {
    const auto keep = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // "&" is kept as a word of its own, so "A & B" and "A and B" give the same key.
    if (latin[i] == '&') {
      words.emplace_back("&");
      ++i;
      continue;
    }
    if (!keep(latin[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < latin.size() && keep(latin[end])) ++end;
    std::string word = latin.substr(i, end - i);
    // "and" is checked before normalizing and becomes "&"; every other word passes through
    // _normalize_spelling.
    words.push_back(word == "and" ? "&" : _normalize_spelling(word));
    i = end;
  }
  return words;
}

// Words are joined by single spaces; a name with no letters, digits or "&" gives an empty key.
std::string name_key(std::string_view name) {
  std::string out;
  for (const auto& word : name_key_words(name)) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

// Drops vowels and h, y and w, and collapses repeats, so spellings that differ only in vowels or
// doubled letters match. For example, "bhatt" and "bhat" both give "bt".
std::string consonant_skeleton(std::string_view key_word) {
  std::string out;
  for (char c : key_word) {
    if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'h' || c == 'y' || c == 'w') continue;
    // Repeats are checked against the last kept letter, so letters separated by skipped ones also
    // collapse; for example, "tata" gives "t".
    if (!out.empty() && out.back() == c) continue;
    out.push_back(c);
  }
  return out;
}

}  // namespace tarvelo::query
