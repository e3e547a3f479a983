#pragma once
// Choosing what a question asks for from its canonical tokens.
#include <optional>
#include <string>
#include <vector>

#include "query/translate.hpp"

namespace tarvelo::query {

struct IntentPattern {
  std::vector<std::string> required;  // every token must be present
  std::string intent;
};

// The rules in their order.
const std::vector<IntentPattern>& intent_patterns();

// Among the rules whose tokens are all present: the one with the most tokens;
// on equal counts the greatest intent name in byte order ("sales_summary"
// beats "party_balance"). Nothing when no rule matches.
std::optional<std::string> classify_intent(const TokenSet& tokens);

}  // namespace tarvelo::query
