#pragma once
// Finding the ledger a party name means, asking the user to choose when the
// name is ambiguous, and reading a party's master record.
//
// Sign of money: a negative ledger balance is a debit (for a party, money
// receivable from it), a positive one a credit (money payable to it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "query/scope.hpp"

namespace tarvelo::query {

using json = nlohmann::ordered_json;

struct Match {
  int64_t id = 0;
  int64_t company_id = 0;
  std::optional<std::string> company_name;  // from the scope; none without one
  std::string name;
  std::string group;
  double balance = 0;  // 0 when missing
  int score = 0;
  std::string nature = "party";  // ledger_nature of its group
};
json to_json(const Match& match);

// Up to 10 ledgers of the company (or of every company of the scope) whose
// name matches the entity words joined by blanks. Both sides are compared as
// name keys (Devanagari in Latin letters, lower case, "and" as "&", spelling
// normalised; see devanagari.hpp): equal 100; begins with 80; contains 60;
// 95 when every typed word fits a word of the name and every word of the
// name is so fitted (the name spelt another way, or in the other script);
// else 50 + 5k when k >= 1 typed words fit a word of the name (equal, its
// start from 4 letters, the same consonants (3 or more; 2 when either side
// is Devanagari), one edit from 5 letters, two from 8). Best first; equal scores by
// company id, then name (byte order). No words, blank words or an empty
// scope: no matches.
std::vector<Match> resolve_entity(int64_t company_id, const Scope& scope, const std::vector<std::string>& entity_words,
                                  bool devanagari_typed = false);

// Which possible name words of a question name a ledger of the company (or
// of the scope). A word counts when it fits a word of some ledger name as in
// resolve_entity; name words ("&", "sons", "shree" ...) count beside such a
// word, or on their own when a ledger's name holds the very word ("&" and
// "and" never on their own); a word read as a keyword by its likeness alone (near_keywords)
// is claimed back as a name when it equals a ledger's word (4 letters or
// more). Nothing is kept when no word other than a name word fits.
// The words of the question (tokenize order) that, two to five in a row with
// at least one possible name word among them, spell a ledger's name (its key
// exactly, or scoring 95 or more as in resolve_entity: "bank charges",
// "interest received", "ram kirana suppliers"): the whole name is meant, so
// its keywords are names here.
std::vector<std::string> ledger_name_spans(int64_t company_id, const Scope& scope, const std::vector<std::string>& words,
                                           const std::vector<std::string>& candidates);

struct NameWords {
  std::vector<std::string> kept;     // in the question's order, then the claimed words
  std::vector<std::string> dropped;  // candidates that fit no ledger
  std::vector<std::string> claimed;  // near-keyword words taken back as names
};
NameWords name_words_of_ledgers(int64_t company_id, const Scope& scope, const std::vector<std::string>& candidates,
                                const std::vector<std::string>& near_keywords, bool devanagari_typed = false);

// True when there are two matches or more, the best is not an exact name
// (under 100) and the second scores at least the best minus 10.
bool _needs_disambiguation(const std::vector<Match>& matches);

// What a ledger's figure means, from the reserved group above its own group
// (through user sub-groups): "expense" (purchase, direct and indirect
// expenses), "income" (sales, direct and indirect incomes), "cash", "bank"
// (bank accounts and overdrafts) or "party" (anything else: a balance that
// is receivable or payable). A group missing from the group table is read by
// its name.
std::string ledger_nature(int64_t company_id, const std::string& group);
// The same on the caller's connection.
std::string ledger_nature_on(SQLite::Database& db, int64_t company_id, const std::string& group);

// "₹{magnitude} {side word}"; empty for a zero balance.
std::string balance_label(double balance, const std::string& lang, const std::string& nature = "party");

// The words for a balance of that nature: receivable / payable (lena hai /
// dena hai) for a party; spent / credit balance (kharcha / credit) for an
// expense; earned / debit balance (aamdani / debit) for an income; in hand /
// overdrawn for cash and bank (bacha / overdraft); zero balance (zero).
std::string side_word(double balance, const std::string& lang, const std::string& nature = "party");

// "/reports/ledger/{name}?company_id={id}". The name is percent-encoded
// twice, because the ledger page decodes its path segment once more than
// the server does (so "/" and "%" in a name survive).
std::string ledger_link(const std::string& ledger_name, int64_t company_id);

// ledger_id, company_id, company_name, name, group, balance_label, url.
json _to_candidate(const Match& match, const std::string& lang);

// A handler result with intent_override "disambiguate", the answer listing the
// first 8 matches and their candidates.
json _disambiguation_reply(const std::vector<Match>& matches, const std::vector<std::string>& entity_words,
                           const std::string& lang);

// The first ledger_masters row of the company with exactly that ledger name:
// gstin, pan, gst_registration_type, contact_person, phone, email, address,
// state_name, bank_name, bank_account_number, ifsc_code, credit_period,
// credit_limit. Null when there is none.
json get_party_master(int64_t company_id, const std::string& ledger_name);

}  // namespace tarvelo::query
