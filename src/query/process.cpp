#include "query/process.hpp"

#include "query/handlers.hpp"
#include "query/intent.hpp"
#include "query/translate.hpp"
#include "query/unknown_log.hpp"

namespace tarvelo::query {
namespace {

std::string trimmed(const std::string& text) {
  const auto blank = " \t\n\r\f\v";
  const size_t start = text.find_first_not_of(blank);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(blank) - start + 1);
}

json tokens_json(const TokenSet& tokens) {
  json out = json::array();
  for (const auto& token : tokens) out.push_back(token);
  return out;
}

}  // namespace

json process_query(int64_t company_id, const std::string& question, const Scope& scope) {
  const std::string text = trimmed(question);
  if (text.empty()) return json{{"ok", false}, {"error", "empty_query"}};
  const std::string lang = detect_language(text);
  const Translation translation = translate(text);
  const bool hindi = lang == "hi";

  if (translation.tokens.empty()) {
    log_unknown(text, translation.unknown);
    return json{{"ok", true},
                {"intent", "unknown"},
                {"lang", lang},
                {"answer", hindi ? "Samajh nahi aaya. Try: 'ramesh ka balance', 'cash kitna', 'top debtors', 'sales kitni'"
                                 : "Didn't understand. Try: 'ramesh balance', 'cash balance', 'top debtors', 'total sales'"}};
  }
  const std::optional<std::string> intent = classify_intent(translation.tokens);
  if (!intent) {
    log_unknown(text, translation.unknown);
    return json{{"ok", true},
                {"intent", "unknown"},
                {"lang", lang},
                {"tokens", tokens_json(translation.tokens)},
                {"answer", hindi ? "Samajh nahi aaya. Aap party balance, cash, sales, top debtors, ya reports ke baare "
                                   "mein pooch sakte hain."
                                 : "Didn't understand. Ask about a party's balance, cash, sales, top debtors, or a "
                                   "report name."}};
  }
  json result = handlers().at(*intent)(company_id, translation.tokens, translation.entity_words, lang, scope);
  std::string chosen = *intent;
  if (result.contains("intent_override")) {
    chosen = result["intent_override"].get<std::string>();
    result.erase("intent_override");
  }
  json reply = {{"ok", true},
                {"intent", chosen},
                {"lang", lang},
                {"scope", scope ? "all" : "single"},
                {"tokens", tokens_json(translation.tokens)}};
  for (auto& [key, value] : result.items()) reply[key] = value;
  return reply;
}

}  // namespace tarvelo::query
