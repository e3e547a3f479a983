#include "query/entity.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "format/indian.hpp"
#include "query/devanagari.hpp"
#include "query/group_sums.hpp"
#include "query/translate.hpp"
#include "query/vocabulary.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::query {
namespace {

// A ledger's name as the bar compares it (see devanagari.hpp).
struct NameEntry {
  int64_t id = 0;
  int64_t company_id = 0;
  std::string name;                    // as stored
  std::string key;                     // the key words joined by blanks
  std::vector<std::string> words;      // key words, distinct
  std::vector<std::string> skeletons;  // one per word
  std::vector<uint32_t> word_ids;      // one per word: its index in NameList::words
  bool devanagari = false;
};

// One distinct key word of the company's names, and the names that hold it.
struct NameWord {
  std::string word;
  std::string skeleton;
  uint64_t letters = 0;         // letters_of(word)
  bool in_devanagari = false;   // held by a name written in Devanagari
  std::vector<uint32_t> names;  // indices into NameList::entries, ascending
};

struct NameList {
  int64_t count = 0;
  int64_t max_id = 0;
  std::vector<NameEntry> entries;
  std::unordered_set<std::string> long_keys;  // keys of names of two words or more
  // An index of the names' words, so that a typed word is compared with the
  // few words that can fit it rather than with every name.
  std::vector<NameWord> words;
  std::vector<uint32_t> by_word;  // word indices in byte order of the word (prefix ranges)
  std::unordered_map<std::string, std::vector<uint32_t>> by_skeleton;
  std::vector<std::vector<uint32_t>> by_length;  // word indices by word length
  // Every key, each followed by a line feed, and where each starts: a search
  // for a key that contains the typed one is one pass over this text.
  std::string keys;
  std::vector<size_t> key_starts;
};

std::vector<std::string> distinct(std::vector<std::string> words) {
  std::vector<std::string> out;
  for (auto& word : words) {
    if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(std::move(word));
  }
  return out;
}

// A bit per character a key word can hold (a-z, 0-9, "&", anything else on one
// bit): a word within k edits of another lacks at most k of its characters.
uint64_t letters_of(std::string_view word) {
  uint64_t bits = 0;
  for (char c : word) {
    if (c >= 'a' && c <= 'z') bits |= uint64_t{1} << (c - 'a');
    else if (c >= '0' && c <= '9') bits |= uint64_t{1} << (26 + c - '0');
    else if (c == '&') bits |= uint64_t{1} << 36;
    else bits |= uint64_t{1} << 37;
  }
  return bits;
}

void index_words(NameList& list) {
  std::unordered_map<std::string, uint32_t> index;
  for (uint32_t e = 0; e < list.entries.size(); ++e) {
    NameEntry& entry = list.entries[e];
    for (size_t i = 0; i < entry.words.size(); ++i) {
      auto [it, added] = index.emplace(entry.words[i], static_cast<uint32_t>(list.words.size()));
      if (added) {
        list.words.push_back(NameWord{entry.words[i], entry.skeletons[i], letters_of(entry.words[i]), false, {}});
      }
      entry.word_ids.push_back(it->second);
      NameWord& word = list.words[it->second];
      word.in_devanagari = word.in_devanagari || entry.devanagari;
      if (word.names.empty() || word.names.back() != e) word.names.push_back(e);
    }
    list.key_starts.push_back(list.keys.size());
    list.keys += entry.key;
    list.keys += '\n';
  }
  for (uint32_t w = 0; w < list.words.size(); ++w) {
    const NameWord& word = list.words[w];
    list.by_word.push_back(w);
    if (!word.skeleton.empty()) list.by_skeleton[word.skeleton].push_back(w);
    if (list.by_length.size() <= word.word.size()) list.by_length.resize(word.word.size() + 1);
    list.by_length[word.word.size()].push_back(w);
  }
  std::sort(list.by_word.begin(), list.by_word.end(),
            [&](uint32_t a, uint32_t b) { return list.words[a].word < list.words[b].word; });
}

// The company's ledger names, folded and indexed once and kept while the
// ledger table of that store and company has the same number of rows and the
// same highest id (a sync replaces every row under new ids). That count reads
// every ledger of the company; it is taken again only when the highest id of
// the whole table has moved since (one step of its row index), that is after
// ledgers were added to any company. (Removing a company's ledgers without
// adding any, as removing the company does, is seen at the next addition.)
std::shared_ptr<const NameList> company_names(SQLite::Database& db, int64_t company_id) {
  struct Cached {
    std::shared_ptr<const NameList> list;
    int64_t table_max_id = 0;  // the whole table's highest id when last checked
  };
  static std::mutex mutex;
  static std::map<std::pair<std::string, int64_t>, Cached> cache;
  const auto key = std::make_pair(db.getFilename(), company_id);
  SQLite::Statement table_stamp(db, "SELECT COALESCE(MAX(id), 0) FROM ledgers");
  table_stamp.executeStep();
  const int64_t table_max_id = table_stamp.getColumn(0).getInt64();
  {
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end() && it->second.table_max_id == table_max_id) return it->second.list;
  }
  SQLite::Statement stamp(db, "SELECT COUNT(*), COALESCE(MAX(id), 0) FROM ledgers WHERE company_id = ?");
  stamp.bind(1, company_id);
  stamp.executeStep();
  const int64_t count = stamp.getColumn(0).getInt64(), max_id = stamp.getColumn(1).getInt64();
  {
    std::lock_guard lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end() && it->second.list->count == count && it->second.list->max_id == max_id) {
      it->second.table_max_id = table_max_id;
      return it->second.list;
    }
  }
  auto list = std::make_shared<NameList>();
  list->count = count;
  list->max_id = max_id;
  SQLite::Statement statement(db, "SELECT id, name FROM ledgers WHERE company_id = ? ORDER BY id");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    NameEntry entry;
    entry.id = statement.getColumn(0).getInt64();
    entry.company_id = company_id;
    const auto column = statement.getColumn(1);
    const std::string name = column.isNull() ? "" : column.getString();
    entry.name = name;
    entry.devanagari = has_devanagari(name);
    entry.words = distinct(name_key_words(name));
    entry.key = name_key(name);
    for (const auto& word : entry.words) entry.skeletons.push_back(consonant_skeleton(word));
    if (entry.words.size() >= 2) list->long_keys.insert(entry.key);
    list->entries.push_back(std::move(entry));
  }
  index_words(*list);
  std::lock_guard lock(mutex);
  if (cache.size() > 64) cache.clear();
  cache[key] = Cached{list, table_max_id};
  return list;
}

// How well a typed word fits a word of a ledger name: 3 equal, 2 the start of
// it (4 letters or more) or the same consonants (at least 3, or 2 when one
// side was written in Devanagari: "sons" and "संस"), 1 within one edit (5
// letters or more) or two (8 or more), 0 not at all.
int word_fit(const std::string& typed, const std::string& typed_skeleton, const std::string& word,
             const std::string& skeleton, bool across_scripts) {
  if (typed == word) return 3;
  if (typed == "&" || word == "&") return 0;
  if (typed.size() >= 4 && word.compare(0, typed.size(), typed) == 0) return 2;
  if (typed_skeleton.size() >= (across_scripts ? 2u : 3u) && typed_skeleton == skeleton) return 2;
  const int budget = typed.size() >= 8 ? 2 : typed.size() >= 5 ? 1 : 0;
  if (budget > 0 && _levenshtein(typed, word, budget) <= budget) return 1;
  return 0;
}

struct TypedWord {
  std::string key;
  std::string skeleton;
};

std::vector<TypedWord> typed_words(const std::string& text) {
  std::vector<TypedWord> out;
  for (auto& word : name_key_words(text)) out.push_back({word, consonant_skeleton(word)});
  return out;
}

int best_fit(const TypedWord& typed, const NameEntry& entry, bool devanagari_typed) {
  int best = 0;
  for (size_t i = 0; i < entry.words.size() && best < 3; ++i) {
    best = std::max(best, word_fit(typed.key, typed.skeleton, entry.words[i], entry.skeletons[i],
                                   devanagari_typed || entry.devanagari));
  }
  return best;
}

// The words of the list that `typed` fits (word_fit above 0), each with its
// fit, compared across scripts when the word was typed in Devanagari or is
// held by a name written in it (so a fit here is the best fit of that word
// in any name holding it). words_that_may_fit gives the only words that can
// fit: the equal word, the words it begins (from 4 letters), those of the
// same consonants, and for the edit budget those of a near length lacking
// few of its letters.
// A word's fit for a name written in Latin letters (`plain`) and for one
// written in Devanagari (`across`), when the word was typed in Latin letters;
// typed in Devanagari, both are the fit across scripts.
struct WordFits {
  int plain = 0;
  int across = 0;
  int for_name(bool name_in_devanagari) const { return name_in_devanagari ? across : plain; }
};

std::vector<uint32_t> words_that_may_fit(const NameList& list, const TypedWord& typed);

std::unordered_map<uint32_t, WordFits> word_fits(const NameList& list, const TypedWord& typed, bool devanagari_typed) {
  std::unordered_map<uint32_t, WordFits> fits;
  for (uint32_t w : words_that_may_fit(list, typed)) {
    const NameWord& word = list.words[w];
    const WordFits fit{word_fit(typed.key, typed.skeleton, word.word, word.skeleton, devanagari_typed),
                       word_fit(typed.key, typed.skeleton, word.word, word.skeleton, true)};
    if (fit.plain > 0 || fit.across > 0) fits.emplace(w, fit);
  }
  return fits;
}

std::vector<std::pair<uint32_t, int>> fitting_words(const NameList& list, const TypedWord& typed,
                                                    bool devanagari_typed) {
  std::vector<std::pair<uint32_t, int>> out;
  for (uint32_t w : words_that_may_fit(list, typed)) {
    const NameWord& word = list.words[w];
    const int fit = word_fit(typed.key, typed.skeleton, word.word, word.skeleton, devanagari_typed || word.in_devanagari);
    if (fit > 0) out.emplace_back(w, fit);
  }
  return out;
}

std::vector<uint32_t> words_that_may_fit(const NameList& list, const TypedWord& typed) {
  std::vector<uint32_t> maybe;
  if (typed.key.size() >= 4) {
    auto it = std::lower_bound(list.by_word.begin(), list.by_word.end(), typed.key,
                               [&](uint32_t w, const std::string& key) { return list.words[w].word < key; });
    for (; it != list.by_word.end() && list.words[*it].word.compare(0, typed.key.size(), typed.key) == 0; ++it) {
      maybe.push_back(*it);
    }
  } else {
    auto it = std::lower_bound(list.by_word.begin(), list.by_word.end(), typed.key,
                               [&](uint32_t w, const std::string& key) { return list.words[w].word < key; });
    if (it != list.by_word.end() && list.words[*it].word == typed.key) maybe.push_back(*it);
  }
  if (typed.skeleton.size() >= 2) {
    if (auto it = list.by_skeleton.find(typed.skeleton); it != list.by_skeleton.end()) {
      maybe.insert(maybe.end(), it->second.begin(), it->second.end());
    }
  }
  const int budget = typed.key.size() >= 8 ? 2 : typed.key.size() >= 5 ? 1 : 0;
  if (budget > 0) {
    const uint64_t letters = letters_of(typed.key);
    const size_t low = typed.key.size() - budget, high = typed.key.size() + budget;
    for (size_t length = low; length <= high && length < list.by_length.size(); ++length) {
      for (uint32_t w : list.by_length[length]) {
        const uint64_t other = list.words[w].letters;
        if (std::popcount(letters & ~other) <= budget && std::popcount(other & ~letters) <= budget) maybe.push_back(w);
      }
    }
  }
  std::sort(maybe.begin(), maybe.end());
  maybe.erase(std::unique(maybe.begin(), maybe.end()), maybe.end());
  return maybe;
}

// score_entry for a name of the list, with each typed word's fits read from
// `fits` (one map per typed word, as word_fits gives it) instead of compared
// again: the same score.
int score_indexed(const NameList& list, uint32_t index, const std::string& search, const std::vector<TypedWord>& typed,
                  const std::vector<std::unordered_map<uint32_t, WordFits>>& fits, bool devanagari_typed) {
  const NameEntry& entry = list.entries[index];
  if (entry.key == search) return 100;
  if (entry.key.compare(0, search.size(), search) == 0) return 80;
  if (entry.key.find(search) != std::string::npos) return 60;
  const bool across = devanagari_typed || entry.devanagari;
  auto fit = [&](size_t t, uint32_t w) {
    auto it = fits[t].find(w);
    return it == fits[t].end() ? 0 : it->second.for_name(across);
  };
  int fitting = 0, words = 0;
  for (size_t t = 0; t < typed.size(); ++t) {
    if (typed[t].key == "&") continue;
    ++words;
    for (uint32_t w : entry.word_ids) {
      if (fit(t, w) > 0) {
        ++fitting;
        break;
      }
    }
  }
  if (fitting == 0) return 0;
  if (fitting == words) {
    size_t name_words = 0, covered = 0;
    for (size_t i = 0; i < entry.words.size(); ++i) {
      if (entry.words[i].size() < 2) continue;
      ++name_words;
      for (size_t t = 0; t < typed.size(); ++t) {
        if (typed[t].key != "&" && fit(t, entry.word_ids[i]) > 0) {
          ++covered;
          break;
        }
      }
    }
    if (covered == name_words) return 95;
  }
  return 50 + 5 * fitting;
}

// The names that score above 0 for a search, with their scores (as
// score_entry gives them): only those whose key contains it and those holding
// a word that some typed word fits are scored. Ascending indices.
std::vector<std::pair<uint32_t, int>> scored_names(const NameList& list, const std::string& search,
                                                   const std::vector<TypedWord>& typed, bool devanagari_typed) {
  std::vector<std::unordered_map<uint32_t, WordFits>> fits;
  for (const TypedWord& word : typed) {
    fits.push_back(word.key == "&" ? std::unordered_map<uint32_t, WordFits>{} : word_fits(list, word, devanagari_typed));
  }
  std::vector<uint32_t> names;
  if (!search.empty() && search.find('\n') == std::string::npos) {
    for (size_t at = list.keys.find(search); at != std::string::npos; at = list.keys.find(search, at + 1)) {
      const auto start = std::upper_bound(list.key_starts.begin(), list.key_starts.end(), at);
      names.push_back(static_cast<uint32_t>(start - list.key_starts.begin() - 1));
    }
  }
  for (const auto& word_fits_of_typed : fits) {
    for (const auto& [w, fit] : word_fits_of_typed) {
      names.insert(names.end(), list.words[w].names.begin(), list.words[w].names.end());
    }
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::vector<std::pair<uint32_t, int>> scored;
  for (uint32_t index : names) {
    const int score = score_indexed(list, index, search, typed, fits, devanagari_typed);
    if (score > 0) scored.emplace_back(index, score);
  }
  return scored;
}

// `search` is the typed key; `typed` its words.
int score_entry(const NameEntry& entry, const std::string& search, const std::vector<TypedWord>& typed,
                bool devanagari_typed) {
  if (entry.key == search) return 100;
  if (entry.key.compare(0, search.size(), search) == 0) return 80;
  if (entry.key.find(search) != std::string::npos) return 60;
  int fitting = 0, words = 0;
  for (const TypedWord& word : typed) {
    if (word.key == "&") continue;
    ++words;
    if (best_fit(word, entry, devanagari_typed) > 0) ++fitting;
  }
  if (fitting == 0) return 0;
  // The same name spelt another way or in the other script: every typed word
  // fits and every word of the name is typed.
  if (fitting == words) {
    size_t name_words = 0, covered = 0;
    for (size_t i = 0; i < entry.words.size(); ++i) {
      if (entry.words[i].size() < 2) continue;  // "&", and the "s" of "sharma's"
      ++name_words;
      for (const TypedWord& word : typed) {
        if (word.key != "&" && word_fit(word.key, word.skeleton, entry.words[i], entry.skeletons[i],
                                        devanagari_typed || entry.devanagari) > 0) {
          ++covered;
          break;
        }
      }
    }
    if (covered == name_words) return 95;
  }
  return 50 + 5 * fitting;
}

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? separator : "") + words[i];
  return out;
}

}  // namespace

json to_json(const Match& match) {
  return json{{"id", match.id},
              {"company_id", match.company_id},
              {"company_name", match.company_name ? json(*match.company_name) : json(nullptr)},
              {"name", match.name},
              {"group", match.group},
              {"balance", match.balance},
              {"score", match.score}};
}

std::vector<Match> resolve_entity(int64_t company_id, const Scope& scope, const std::vector<std::string>& entity_words,
                                  bool devanagari_typed) {
  if (entity_words.empty()) return {};
  const std::string search = name_key(join(entity_words, " "));
  if (search.empty()) return {};
  const std::vector<int64_t> ids = _scope_ids(company_id, scope);
  if (ids.empty()) return {};
  const std::vector<TypedWord> typed = typed_words(search);

  struct Scored {
    const NameEntry* entry;
    int score;
  };
  std::vector<Scored> scored;
  auto db = store::get_db();
  std::vector<std::shared_ptr<const NameList>> lists;
  for (int64_t id : ids) {
    lists.push_back(company_names(db, id));
    const NameList& list = *lists.back();
    for (const auto& [index, score] : scored_names(list, search, typed, devanagari_typed)) {
      scored.push_back({&list.entries[index], score});
    }
  }
  // Names are unique within a company, so the order is total and the first
  // ten are the same however they are picked.
  const size_t kept = std::min<size_t>(scored.size(), 10);
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(kept), scored.end(),
                    [](const Scored& a, const Scored& b) {
                      if (a.score != b.score) return a.score > b.score;
                      if (a.entry->company_id != b.entry->company_id) return a.entry->company_id < b.entry->company_id;
                      return a.entry->name < b.entry->name;
                    });
  scored.resize(kept);
  std::vector<Match> matches;
  SQLite::Statement row(db, "SELECT name, primary_group, closing_balance FROM ledgers WHERE id = ?");
  for (const Scored& s : scored) {
    row.bind(1, s.entry->id);
    if (!row.executeStep()) {
      row.reset();
      continue;
    }
    Match match;
    match.id = s.entry->id;
    match.company_id = s.entry->company_id;
    const auto name = row.getColumn(0), group = row.getColumn(1), balance = row.getColumn(2);
    match.name = name.isNull() ? "" : name.getString();
    match.group = group.isNull() ? "" : group.getString();
    match.balance = balance.isNull() ? 0.0 : balance.getDouble();
    match.score = s.score;
    matches.push_back(std::move(match));
    row.reset();
  }
  std::map<std::pair<int64_t, std::string>, std::string> natures;  // matches often share a group
  for (auto& match : matches) {
    match.company_name = scope_company_name(match.company_id, scope);
    auto [it, added] = natures.try_emplace({match.company_id, match.group});
    if (added) it->second = ledger_nature_on(db, match.company_id, match.group);
    match.nature = it->second;
  }
  return matches;
}

std::vector<std::string> ledger_name_spans(int64_t company_id, const Scope& scope, const std::vector<std::string>& words,
                                           const std::vector<std::string>& candidates) {
  std::vector<std::string> claimed;
  const std::vector<int64_t> ids = _scope_ids(company_id, scope);
  if (ids.empty() || words.size() < 2 || candidates.empty()) return claimed;
  auto db = store::get_db();
  // Names of two words or more, and those that some possible name word fits.
  std::vector<std::shared_ptr<const NameList>> lists;
  std::vector<const NameEntry*> fitted;
  std::vector<TypedWord> typed_candidates;
  for (const auto& word : candidates) {
    for (auto& typed : typed_words(word)) {
      if (typed.key != "&") typed_candidates.push_back(std::move(typed));
    }
  }
  for (int64_t id : ids) {
    lists.push_back(company_names(db, id));
    const NameList& list = *lists.back();
    std::vector<uint32_t> names;
    for (const TypedWord& typed : typed_candidates) {
      for (const auto& [w, fit] : fitting_words(list, typed, false)) {
        names.insert(names.end(), list.words[w].names.begin(), list.words[w].names.end());
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (uint32_t index : names) {
      const NameEntry& entry = list.entries[index];
      if (entry.words.size() < 2) continue;
      for (const TypedWord& typed : typed_candidates) {
        if (best_fit(typed, entry, false) > 0) {
          fitted.push_back(&entry);
          break;
        }
      }
    }
  }
  std::vector<bool> taken(words.size(), false);
  for (size_t length = std::min<size_t>(5, words.size()); length >= 2; --length) {
    for (size_t start = 0; start + length <= words.size(); ++start) {
      bool free = true, has_candidate = false;
      std::string span;
      for (size_t k = start; k < start + length; ++k) {
        free = free && !taken[k];
        has_candidate = has_candidate ||
                        std::find(candidates.begin(), candidates.end(), words[k]) != candidates.end();
        span += (k > start ? " " : "") + words[k];
      }
      if (!free || !has_candidate) continue;
      const std::string key = name_key(span);
      bool names_a_ledger = false;
      for (const auto& list : lists) names_a_ledger = names_a_ledger || list->long_keys.count(key) > 0;
      if (!names_a_ledger) {
        const std::vector<TypedWord> typed = typed_words(key);
        for (const NameEntry* entry : fitted) {
          if (score_entry(*entry, key, typed, false) >= 95) {
            names_a_ledger = true;
            break;
          }
        }
      }
      if (!names_a_ledger) continue;
      for (size_t k = start; k < start + length; ++k) {
        taken[k] = true;
        claimed.push_back(words[k]);
      }
    }
  }
  return claimed;
}

NameWords name_words_of_ledgers(int64_t company_id, const Scope& scope, const std::vector<std::string>& candidates,
                                const std::vector<std::string>& near_keywords, bool devanagari_typed) {
  NameWords out;
  const std::vector<int64_t> ids = _scope_ids(company_id, scope);
  if (ids.empty() || (candidates.empty() && near_keywords.empty())) return out;
  auto db = store::get_db();
  std::vector<std::shared_ptr<const NameList>> lists;
  for (int64_t id : ids) lists.push_back(company_names(db, id));
  // Each word's fit: the least, over its key words, of the best fit of that
  // key word in any name (a word without key words fits at every level).
  std::map<std::string, int> fit_of_word;
  auto fits = [&](const std::string& word, int at_least) {
    auto [it, added] = fit_of_word.try_emplace(word, std::numeric_limits<int>::max());
    if (added) {
      for (const TypedWord& typed : typed_words(word)) {
        int best = 0;
        for (const auto& list : lists) {
          for (const auto& [w, fit] : fitting_words(*list, typed, devanagari_typed)) best = std::max(best, fit);
        }
        it->second = std::min(it->second, best);
      }
    }
    return it->second >= at_least;
  };
  const auto& names = name_words();
  bool any = false;
  for (const auto& word : candidates) {
    if (!names.count(word) ? fits(word, 1) : word != "&" && word != "and" && fits(word, 3)) any = true;
  }
  for (const auto& word : near_keywords) {
    if (word.size() >= 4 && fits(word, 3)) {
      out.claimed.push_back(word);
      any = true;
    }
  }
  if (!any) {
    for (const auto& word : candidates) {
      if (!names.count(word)) out.dropped.push_back(word);
    }
    return out;
  }
  for (const auto& word : candidates) {
    if (names.count(word) || fits(word, 1)) {
      out.kept.push_back(word);
    } else {
      out.dropped.push_back(word);
    }
  }
  for (const auto& word : out.claimed) out.kept.push_back(word);
  // Name words only join a name: none at either end.
  while (!out.kept.empty() && names.count(out.kept.back()) && !fits(out.kept.back(), 1)) out.kept.pop_back();
  while (!out.kept.empty() && names.count(out.kept.front()) && !fits(out.kept.front(), 1)) out.kept.erase(out.kept.begin());
  return out;
}

bool _needs_disambiguation(const std::vector<Match>& matches) {
  if (matches.size() < 2) return false;
  if (matches[0].score >= 100) return false;
  return matches[1].score >= matches[0].score - 10;
}

std::string ledger_nature(int64_t company_id, const std::string& group) {
  auto db = store::get_db();
  return ledger_nature_on(db, company_id, group);
}

std::string ledger_nature_on(SQLite::Database& db, int64_t company_id, const std::string& group) {
  static const std::map<std::string, std::string, std::less<>> reserved = {
      {"Sales Accounts", "income"},    {"Direct Incomes", "income"},      {"Indirect Incomes", "income"},
      {"Purchase Accounts", "expense"}, {"Direct Expenses", "expense"},    {"Indirect Expenses", "expense"},
      {"Cash-in-Hand", "cash"},        {"Bank Accounts", "bank"},         {"Bank OD A/c", "bank"},
      {"Bank OCC A/c", "bank"},        {"Sundry Debtors", "party"},       {"Sundry Creditors", "party"},
  };
  SQLite::Statement parent(db, "SELECT COALESCE(parent, '') FROM groups_tally WHERE company_id = ? AND name = ?");
  std::string current = group;
  for (int step = 0; step < 32 && !current.empty(); ++step) {
    if (auto it = reserved.find(current); it != reserved.end()) return it->second;
    parent.bind(1, company_id);
    parent.bind(2, current);
    std::string next;
    if (parent.executeStep()) next = parent.getColumn(0).getString();
    parent.reset();
    if (next.empty() || next == current) break;
    current = next;
  }
  std::string lower = group;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("debtor") != std::string::npos || lower.find("creditor") != std::string::npos) return "party";
  if (lower.find("expense") != std::string::npos || lower.find("purchase") != std::string::npos) return "expense";
  if (lower.find("income") != std::string::npos || lower.find("sales") != std::string::npos) return "income";
  if (lower.find("cash") != std::string::npos) return "cash";
  if (lower.find("bank") != std::string::npos) return "bank";
  return "party";
}

std::string side_word(double balance, const std::string& lang, const std::string& nature) {
  const bool hindi = lang == "hi";
  if (balance == 0) return hindi ? "zero" : "zero balance";
  const bool debit = balance < 0;
  if (nature == "expense") return debit ? (hindi ? "kharcha" : "spent") : (hindi ? "credit" : "credit balance");
  if (nature == "income") return debit ? (hindi ? "debit" : "debit balance") : (hindi ? "aamdani" : "earned");
  if (nature == "cash" || nature == "bank") return debit ? (hindi ? "bacha" : "in hand") : (hindi ? "overdraft" : "overdrawn");
  return debit ? (hindi ? "lena hai" : "receivable") : (hindi ? "dena hai" : "payable");
}

std::string balance_label(double balance, const std::string& lang, const std::string& nature) {
  if (balance == 0) return "";
  return "₹" + format::format_inr(std::fabs(balance)) + " " + side_word(balance, lang, nature);
}

std::string ledger_link(const std::string& ledger_name, int64_t company_id) {
  return "/reports/ledger/" + web::url_encode(web::url_encode(ledger_name)) + "?company_id=" + std::to_string(company_id);
}

json _to_candidate(const Match& match, const std::string& lang) {
  return json{{"ledger_id", match.id},
              {"company_id", match.company_id},
              {"company_name", match.company_name ? json(*match.company_name) : json(nullptr)},
              {"name", match.name},
              {"group", match.group},
              {"balance_label", balance_label(match.balance, lang, match.nature)},
              {"url", ledger_link(match.name, match.company_id)}};
}

json _disambiguation_reply(const std::vector<Match>& matches, const std::vector<std::string>& entity_words,
                           const std::string& lang) {
  json candidates = json::array();
  for (size_t i = 0; i < matches.size() && i < 8; ++i) candidates.push_back(_to_candidate(matches[i], lang));
  std::string answer = "\"" + join(entity_words, " ") + "\" — " + std::to_string(candidates.size()) +
                       (lang == "hi" ? " matches mile. Kaunsa chahiye?" : " matches found. Pick one:");
  for (size_t i = 0; i < candidates.size(); ++i) {
    const json& c = candidates[i];
    answer += "\n  (" + std::to_string(i + 1) + ") ";
    if (!c["company_name"].is_null()) answer += "[" + c["company_name"].get<std::string>() + "] ";
    answer += c["name"].get<std::string>();
    if (!c["group"].get<std::string>().empty()) answer += " — " + c["group"].get<std::string>();
    if (!c["balance_label"].get<std::string>().empty()) answer += " · " + c["balance_label"].get<std::string>();
  }
  return json{{"intent_override", "disambiguate"}, {"answer", answer}, {"candidates", candidates}};
}

json get_party_master(int64_t company_id, const std::string& ledger_name) {
  auto db = store::get_db();
  return store::query_one(db,
                          "SELECT gstin, pan, gst_registration_type, contact_person, phone, email, address, "
                          "state_name, bank_name, bank_account_number, ifsc_code, credit_period, credit_limit "
                          "FROM ledger_masters WHERE company_id = ? AND ledger_name = ? ORDER BY id LIMIT 1",
                          company_id, ledger_name);
}

}  // namespace tarvelo::query
