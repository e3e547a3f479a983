#pragma once
// Devanagari in the query bar: questions typed in Hindi script are read in
// Latin letters, so the bar's vocabulary (bikri, munafa, bakaya ...) and the
// names of ledgers written in either script can be compared with them.
//
// A word found in the table of common words is replaced by its usual Latin
// spelling ("बिक्री" -> "bikri", "अक्टूबर" -> "october"); any other word is
// spelled out letter by letter, with the inherent vowel dropped at the end of
// a word and between a vowel and a consonant that carries its own vowel
// ("गणेश" -> "ganesh", "पिछले" -> "pichhle"). Text outside the Devanagari
// block is copied unchanged. Pure functions, safe across threads, any bytes.
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::query {

// True when the text holds at least one Devanagari letter.
bool has_devanagari(std::string_view text);

// The text with every Devanagari word written in Latin letters (lower case).
std::string devanagari_to_latin(std::string_view text);

// The words of a name as the bar compares them: Devanagari written in Latin,
// lower-cased, split at anything but a-z, 0-9 and "&", "and" read as "&", and
// each word spelling-normalised ("shree" -> "sri", "aa" -> "a").
std::vector<std::string> name_key_words(std::string_view name);

// The words above joined by single blanks.
std::string name_key(std::string_view name);

// The consonants of a key word with vowels, "h", "y" and "w" left out and
// doubled letters written once: "traders" and "tredars" both give "trdrs".
// Used to compare a word typed in one script with a name written in the other.
std::string consonant_skeleton(std::string_view key_word);

}  // namespace tarvelo::query
