/*
 * Turns one query-bar question into the reply envelope. The text is trimmed and its language
 * detected, then translated into tokens. Ledger names decide which unrecognised words stand for a
 * party, and a second translation runs with the claimed words so that keywords inside a ledger's
 * name stop acting as keywords. The final token set is classified into an intent, and that
 * intent's handler from the handlers table computes the answer. Its fields are merged over the
 * envelope. Questions that are not understood are logged with their unknown words and answered
 * with a hint in the question's language.
 */
#include "query/process.hpp"

#include <set>

#include "query/devanagari.hpp"
#include "query/entity.hpp"
#include "query/handlers.hpp"
#include "query/period.hpp"
#include "query/intent.hpp"
#include "query/translate.hpp"
#include "query/unknown_log.hpp"
#include "query/vocabulary.hpp"

namespace tarvelo::query {
namespace {

// Strips the same six whitespace characters the route's blank check uses, and all-blank text gives
// "". For example, "  cash \n" becomes "cash".
std::string trimmed(const std::string& text) {
  const auto blank = " \t\n\r\f\v";
  const size_t start = text.find_first_not_of(blank);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(blank) - start + 1);
}

// Single spaces between words, with none leading or trailing, so an empty list gives "".
std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The intents whose figures cover a period.
bool uses_period(const std::string& intent) {
  // The unread-period note further down is appended only for these intents, judged by the intent
  // finally chosen.
  static const std::set<std::string> intents = {"sales_summary",  "purchase_summary", "expense_summary",
                                                "income_summary", "profit_figure",    "gst_payable",
                                                "top_customers_by_sales", "sales_by_month"};
  return intents.count(intent) > 0;
}

// Copies the tokens into a JSON array in the set's iteration order.
json tokens_json(const TokenSet& tokens) {
  json out = json::array();
  for (const auto& token : tokens) out.push_back(token);
  return out;
}

}  // namespace

json process_query(int64_t company_id, const std::string& question, const Scope& scope) {
  const std::string text = trimmed(question);
  // The route refuses blank text with the same whitespace set, so this reply is reached only by
  // other callers.
  if (text.empty()) return json{{"ok", false}, {"error", "empty_query"}};
  const std::string lang = detect_language(text);
  const bool hindi = lang == "hi";
  // The language goes to the handlers and picks the reply wording, while the script flag goes only
  // to ledger name matching.
  const bool devanagari = has_devanagari(text);

  // Words the bar does not know name a party only when a ledger bears them.
  // A ledger whose whole name is typed claims its words even when some of
  // them are keywords ("bank charges"); a word only near a keyword is a name
  // when a ledger bears it ("jain" is not "jan").
  Translation translation = translate(text);
  // Only the words of the near-keyword pairs are passed, so that a ledger bearing one can claim it
  // as a name.
  std::vector<std::string> near;
  for (const auto& [word, token] : translation.near_keywords) near.push_back(word);
  NameWords names = name_words_of_ledgers(company_id, scope, translation.entity_words, near, devanagari);
  std::set<std::string> claimed(names.claimed.begin(), names.claimed.end());
  // Whole ledger names found as spans of the raw tokenised text are claimed as well, on top of the
  // words the name match claimed.
  for (auto& word : ledger_name_spans(company_id, scope, tokenize(text), translation.entity_words)) claimed.insert(word);
  // Re-translation happens only when something was claimed. The second name pass gets no
  // near-keyword words, so names then reflects only the entity words of the re-translated text.
  if (!claimed.empty()) {
    translation = translate(text, claimed);
    names = name_words_of_ledgers(company_id, scope, translation.entity_words, {}, devanagari);
  }
  TokenSet tokens = translation.tokens;
  // When no name survives, the entity token is dropped, so no party intent can be classified from
  // words no ledger bears.
  if (names.kept.empty()) tokens.erase(std::string(kEntityToken));

  // Nothing recognised at all. The dropped-name note is added to the hint only when some name
  // words were dropped.
  if (tokens.empty()) {
    log_unknown(text, translation.unknown);
    std::string answer = hindi ? "Samajh nahi aaya. Try: 'ramesh ka balance', 'cash kitna', 'top debtors', 'sales kitni'"
                               : "Didn't understand. Try: 'ramesh balance', 'cash balance', 'top debtors', 'total sales'";
    if (!names.dropped.empty()) {
      answer += hindi ? "\n(\"" + join(names.dropped) + "\" naam ka koi account nahi mila.)"
                      : "\n(No account name matches \"" + join(names.dropped) + "\".)";
    }
    return json{{"ok", true}, {"intent", "unknown"}, {"lang", lang}, {"answer", answer}};
  }
  // An empty optional means no intent matched. When names were dropped and none kept,
  // balance_choice is handled like no intent, and the reply names the dropped words instead of
  // running that handler.
  const std::optional<std::string> intent = classify_intent(tokens);
  // Words that look like a name no ledger bears: say so rather than guess.
  if ((!intent || *intent == "balance_choice") && names.kept.empty() && !names.dropped.empty()) {
    log_unknown(text, translation.unknown);
    return json{{"ok", true},
                {"intent", "unknown"},
                {"lang", lang},
                {"tokens", tokens_json(tokens)},
                {"answer", hindi ? "\"" + join(names.dropped) + "\" naam ka koi account nahi mila. Party ka naam "
                                   "jaise ledger mein hai waise likhiye, ya cash, sales, top debtors poochiye."
                                 : "No account name matches \"" + join(names.dropped) + "\". Type a party's name as "
                                   "its ledger has it, or ask about cash, sales or top debtors."}};
  }
  if (!intent) {
    log_unknown(text, translation.unknown);
    return json{{"ok", true},
                {"intent", "unknown"},
                {"lang", lang},
                {"tokens", tokens_json(tokens)},
                {"answer", hindi ? "Samajh nahi aaya. Aap party balance, cash, sales, top debtors, ya reports ke baare "
                                   "mein pooch sakte hain."
                                 : "Didn't understand. Ask about a party's balance, cash, sales, top debtors, or a "
                                   "report name."}};
  }
  // at() throws std::out_of_range for an intent missing from the table. It is not caught here; the
  // route turns it into a 500.
  json result = handlers().at(*intent)(company_id, tokens, names.kept, lang, scope);
  std::string chosen = *intent;
  // A handler may report a different intent. The key is removed so it never reaches the reply, and
  // the period note below checks the overriding intent.
  if (result.contains("intent_override")) {
    chosen = result["intent_override"].get<std::string>();
    result.erase("intent_override");
  }
  // Period words the bar could not read are said back, not silently dropped.
  if (period_unread(tokens) && uses_period(chosen) && result.contains("answer")) {
    result["answer"] = result["answer"].get<std::string>() +
                       (hindi ? "\n(Samay ke shabd samajh nahi aaye: ise saal ki shuruaat se ab tak ka maana.)"
                              : "\n(I could not read the period: I read this as the year to date.)");
    result["period_unread"] = true;
  }
  // scope is "all" only when the route built a scope, which needs more than one visible company.
  // Handler fields are copied after these keys, so a handler key of the same name replaces the
  // envelope's value.
  json reply = {{"ok", true},
                {"intent", chosen},
                {"lang", lang},
                {"scope", scope ? "all" : "single"},
                {"tokens", tokens_json(tokens)}};
  for (auto& [key, value] : result.items()) reply[key] = value;
  return reply;
}

}  // namespace tarvelo::query
