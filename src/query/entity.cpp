#include "query/entity.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "format/indian.hpp"
#include "query/group_sums.hpp"
#include "store/db.hpp"
#include "web/http.hpp"

namespace tarvelo::query {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string lower_trimmed(std::string_view text) {
  size_t start = 0, end = text.size();
  while (start < end && is_blank(text[start])) ++start;
  while (end > start && is_blank(text[end - 1])) --end;
  std::string out(text.substr(start, end - start));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The distinct blank-separated words of a text.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    size_t end = i;
    while (end < text.size() && !is_blank(text[end])) ++end;
    if (end > i) {
      const std::string_view word = text.substr(i, end - i);
      if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    }
    i = end;
  }
  return words;
}

// `name` is lower-cased and trimmed already.
int score_name(std::string_view name, std::string_view search, const std::vector<std::string_view>& search_words) {
  if (name == search) return 100;
  if (name.substr(0, search.size()) == search) return 80;
  if (name.find(search) != std::string_view::npos) return 60;
  int shared = 0;
  for (std::string_view word : words_of(name)) {
    if (std::find(search_words.begin(), search_words.end(), word) != search_words.end()) ++shared;
  }
  return shared > 0 ? 50 + 5 * shared : 0;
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

std::vector<Match> resolve_entity(int64_t company_id, const Scope& scope, const std::vector<std::string>& entity_words) {
  if (entity_words.empty()) return {};
  const std::string search = lower_trimmed(join(entity_words, " "));
  if (search.empty()) return {};
  const std::vector<int64_t> ids = _scope_ids(company_id, scope);
  if (ids.empty()) return {};
  const std::vector<std::string_view> search_words = words_of(search);

  std::vector<Match> matches;
  std::string lowered;
  auto db = store::get_db();
  SQLite::Statement statement(db, "SELECT id, company_id, name, primary_group, closing_balance FROM ledgers "
                                  "WHERE company_id IN (" + placeholders(ids.size()) + ")");
  for (size_t i = 0; i < ids.size(); ++i) statement.bind(static_cast<int>(i + 1), ids[i]);
  while (statement.executeStep()) {
    const auto name_column = statement.getColumn(2);
    const char* name = name_column.isNull() ? "" : name_column.getText();
    lowered = lower_trimmed(name);
    const int score = score_name(lowered, search, search_words);
    if (score == 0) continue;
    Match match;
    match.id = statement.getColumn(0).getInt64();
    match.company_id = statement.getColumn(1).getInt64();
    match.name = name;
    const auto group = statement.getColumn(3);
    match.group = group.isNull() ? "" : group.getString();
    const auto balance = statement.getColumn(4);
    match.balance = balance.isNull() ? 0.0 : balance.getDouble();
    match.score = score;
    matches.push_back(std::move(match));
  }
  std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.company_id != b.company_id) return a.company_id < b.company_id;
    return a.name < b.name;
  });
  if (matches.size() > 10) matches.resize(10);
  for (auto& match : matches) match.company_name = scope_company_name(match.company_id, scope);
  return matches;
}

bool _needs_disambiguation(const std::vector<Match>& matches) {
  if (matches.size() < 2) return false;
  if (matches[0].score >= 100) return false;
  return matches[1].score >= matches[0].score - 10;
}

std::string side_word(double balance, const std::string& lang) {
  const bool hindi = lang == "hi";
  if (balance < 0) return hindi ? "lena hai" : "receivable";
  if (balance > 0) return hindi ? "dena hai" : "payable";
  return hindi ? "zero" : "zero balance";
}

std::string balance_label(double balance, const std::string& lang) {
  if (balance == 0) return "";
  return "₹" + format::format_inr(std::fabs(balance)) + " " + side_word(balance, lang);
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
              {"balance_label", balance_label(match.balance, lang)},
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
