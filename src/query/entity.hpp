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
};
json to_json(const Match& match);

// Up to 10 ledgers of the company (or of every company of the scope) whose
// name matches the entity words joined by blanks, lower-cased and trimmed:
// equal 100; begins with 80; contains 60; shares k >= 1 blank-separated words
// 50 + 5k. Best first; equal scores by company id, then name (byte order).
// No words, blank words or an empty scope: no matches.
std::vector<Match> resolve_entity(int64_t company_id, const Scope& scope, const std::vector<std::string>& entity_words);

// True when there are two matches or more, the best is not an exact name
// (under 100) and the second scores at least the best minus 10.
bool _needs_disambiguation(const std::vector<Match>& matches);

// "₹{magnitude} receivable|payable" ("lena hai" / "dena hai" in Hindi);
// empty for a zero balance.
std::string balance_label(double balance, const std::string& lang);

// The side word of a party balance: receivable / payable / zero balance, or
// lena hai / dena hai / zero.
std::string side_word(double balance, const std::string& lang);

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
