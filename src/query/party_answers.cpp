// Answers about one party: its balance, its ledger page and the fields of its
// master record. A name that fits several ledgers about equally well gets a
// disambiguation reply instead; a name found in several firms of a scope is
// listed per firm with a net figure.
#include <cmath>
#include <set>

#include "format/indian.hpp"
#include "query/entity.hpp"
#include "query/handlers.hpp"
#include "query/period.hpp"
#include "reports/ledger_sums.hpp"
#include "store/db.hpp"

namespace tarvelo::query {
namespace {

// This label is shared by the links in the balance and contact replies.
const char* const kLedgerLinkLabel = "View full ledger →";

// The words are joined by single blanks and wrapped in double quotes for the reply text.
std::string quoted(const std::vector<std::string>& entity_words) {
  std::string joined;
  for (size_t i = 0; i < entity_words.size(); ++i) joined += (i ? " " : "") + entity_words[i];
  return "\"" + joined + "\"";
}

// The sign is dropped here, so the side word or the Net wording must carry the direction: -2500
// prints as "₹" plus format_inr(2500).
std::string rupees(double amount) { return "₹" + format::format_inr(std::fabs(amount)); }

// A master field as text; empty when missing, null or blank text.
std::string field(const json& master, const char* key) {
  // Values that are not strings, such as a numeric credit period, come out as their JSON text, so
  // 30 gives "30".
  if (!master.is_object() || !master.contains(key) || master[key].is_null()) return "";
  const json& value = master[key];
  if (value.is_string()) return value.get<std::string>();
  return value.dump();
}

// The Hindi wording is used only when both `hindi_form` is set and lang is "hi". h_party_balance
// passes true, while resolve_one's callers pass false and answer in English.
json no_match(const std::vector<std::string>& entity_words, const std::string& lang, bool hindi_form) {
  const std::string q = quoted(entity_words);
  const std::string answer = hindi_form && lang == "hi" ? q + " se match karne wala koi account nahi mila."
                                                        : "No account found matching " + q + ".";
  return json{{"answer", answer}, {"data", nullptr}};
}

// A company name is present only for matches resolved under a scope; otherwise there is no prefix.
std::string match_prefix(const Match& match) { return match.company_name ? "[" + *match.company_name + "] " : ""; }

json ledger_link_of(const Match& match) {
  return json{{"href", ledger_link(match.name, match.company_id)}, {"label", kLedgerLinkLabel}};
}

// The same party in several firms: one line each, then the net of what they
// owe and what is owed to them.
json cross_company_balance(const std::vector<Match>& matches, const std::vector<std::string>& entity_words,
                           const std::string& lang) {
  // Firms are counted by distinct company id, so two ledgers in one firm add two lines but count
  // as one firm.
  std::set<int64_t> firms;
  double receivable = 0, payable = 0;
  std::string lines;
  json candidates = json::array(), all = json::array();
  for (const Match& m : matches) {
    firms.insert(m.company_id);
    // This fallback label is used when a match has no company name.
    const std::string company = m.company_name ? *m.company_name : "Company " + std::to_string(m.company_id);
    lines += "\n  • [" + company + "] " + m.name + ": " + rupees(m.balance) + " " + side_word(m.balance, lang, m.nature);
    // A debit (negative) is owed to us and a credit is owed by us. For -1000 in one firm and +300
    // in another, receivable is 1000, payable 300 and net 700, so the answer reads "Net
    // receivable: ₹700".
    if (m.balance < 0) receivable += -m.balance;
    if (m.balance > 0) payable += m.balance;
    candidates.push_back(_to_candidate(m, lang));
    all.push_back(to_json(m));
  }
  const bool hindi = lang == "hi";
  const std::string q = quoted(entity_words);
  const std::string k = std::to_string(firms.size());
  std::string answer = hindi ? q + " — " + k + " firms mein mila:" : q + " found in " + k + " firms:";
  answer += lines + "\n";
  const double net = receivable - payable;
  if (net > 0) {
    answer += (hindi ? "Net lena: " : "Net receivable: ") + rupees(net);
  } else if (net < 0) {
    // Here net is negative; rupees() prints its magnitude.
    answer += (hindi ? "Net dena: " : "Net payable: ") + rupees(net);
  } else {
    answer += "Net: zero";
  }
  return json{{"answer", answer}, {"data", {{"cross_company", true}, {"matches", all}}}, {"candidates", candidates}};
}

// The caller must pass a non-empty list, because front() needs one.
bool several_companies(const std::vector<Match>& matches) {
  for (const Match& m : matches) {
    if (m.company_id != matches.front().company_id) return true;
  }
  return false;
}

// The one party a question names, or a finished reply (no match, or a choice).
struct Resolved {
  std::optional<Match> match;
  json reply;
};

// The order matters: no match first, then a too-close second match, else the best match with a
// null reply. The name is resolved with devanagari_typed left at its default.
Resolved resolve_one(int64_t company_id, const std::vector<std::string>& entity_words, const std::string& lang,
                     const Scope& scope, bool hindi_no_match) {
  const std::vector<Match> matches = resolve_entity(company_id, scope, entity_words);
  if (matches.empty()) return {std::nullopt, no_match(entity_words, lang, hindi_no_match)};
  if (_needs_disambiguation(matches)) return {std::nullopt, _disambiguation_reply(matches, entity_words, lang)};
  return {matches.front(), nullptr};
}

json single_field(int64_t company_id, const std::vector<std::string>& entity_words, const std::string& lang,
                  const Scope& scope, const char* key, const std::string& label) {
  Resolved resolved = resolve_one(company_id, entity_words, lang, scope, false);
  if (!resolved.match) return resolved.reply;
  const Match& m = *resolved.match;
  json master = get_party_master(m.company_id, m.name);
  // A missing master becomes an empty object, so data.master is always an object.
  if (master.is_null()) master = json::object();
  const std::string value = field(master, key);
  // A missing field gives no `copyable` key.
  if (value.empty()) {
    const std::string answer = lang == "hi" ? m.name + ": " + label + " record mein nahi mila."
                                            : m.name + ": no " + label + " on record.";
    return json{{"answer", answer}, {"data", {{"ledger_name", m.name}, {"master", master}}}};
  }
  return json{{"answer", match_prefix(m) + m.name + "\n" + label + ": " + value},
              {"data", {{"ledger_name", m.name}, {"master", master}, {"field", key}, {"value", value}}},
              {"copyable", {{"value", value}, {"label", label}}}};
}

}  // namespace

// Lists only GSTIN, PAN, phone, email, contact, bank, state and credit period; address and credit
// limit never appear here.
std::string _fmt_party_master(const json& master) {
  if (!master.is_object()) return "";
  std::vector<std::string> items;
  auto add = [&](const char* label, const char* key) {
    const std::string value = field(master, key);
    if (!value.empty()) items.push_back(std::string(label) + ": " + value);
  };
  add("GSTIN", "gstin");
  add("PAN", "pan");
  add("Phone", "phone");
  add("Email", "email");
  add("Contact", "contact_person");
  const std::string bank = field(master, "bank_name"), account = field(master, "bank_account_number"),
                    ifsc = field(master, "ifsc_code");
  // An IFSC alone makes no bank line. A blank bank name with account 123 and IFSC ABC gives "Bank
  // A/c 123 (IFSC ABC)".
  if (!bank.empty() || !account.empty()) {
    std::string item = bank.empty() ? "Bank" : "Bank: " + bank;
    if (!account.empty()) item += " A/c " + account;
    if (!ifsc.empty()) item += " (IFSC " + ifsc + ")";
    items.push_back(item);
  }
  add("State", "state_name");
  add("Credit", "credit_period");
  if (items.empty()) return "";
  std::string block;
  for (const auto& item : items) block += "\n  • " + item;
  return block;
}

namespace {

// A ledger's net over a period: the sum of its lines.
double period_movement(int64_t company_id, const std::string& ledger, const Period& period) {
  // The first sum whose ledger name equals `ledger` exactly is returned; a ledger with no lines in
  // the period gives 0.
  auto db = store::get_db();
  for (const auto& sum : reports::ledger_sums(db, company_id, period.from.iso(), period.to.iso())) {
    if (sum.ledger == ledger) return sum.amount;
  }
  return 0.0;
}

// True when every match shares the first match's nature, so their figures can be netted.
bool one_nature(const std::vector<Match>& matches) {
  for (const Match& m : matches) {
    if (m.nature != matches.front().nature) return false;
  }
  return true;
}

}  // namespace

json h_party_balance(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>& entity_words,
                     const std::string& lang, const Scope& scope) {
  // Resolves the name directly rather than through resolve_one, because a scope may need the
  // cross-firm answer and a no-match reply here uses the Hindi form.
  const std::vector<Match> matches = resolve_entity(company_id, scope, entity_words);
  if (matches.empty()) return no_match(entity_words, lang, true);
  // The cross-firm path runs only under a scope and only when the matches span more than one
  // company; a single firm falls through to the one-ledger answer.
  if (scope && several_companies(matches)) {
    // A net figure only over ledgers of one kind: a rent paid and a rent received do not net.
    if (_needs_disambiguation(matches) || !one_nature(matches)) return _disambiguation_reply(matches, entity_words, lang);
    return cross_company_balance(matches, entity_words, lang);
  }
  if (_needs_disambiguation(matches)) return _disambiguation_reply(matches, entity_words, lang);
  const Match& m = matches.front();
  const json master = get_party_master(m.company_id, m.name);
  // The firm prefix appears only under a scope.
  const std::string prefix = scope && m.company_name ? "[" + *m.company_name + "] " : "";
  const bool hindi = lang == "hi";
  // An income or expense head over the period asked; any other ledger by its balance.
  const bool flow = m.nature == "income" || m.nature == "expense";
  // When the tokens name no period, resolve_period gives nothing and the stored balance is shown
  // with a "year to date" note instead.
  const std::optional<Period> period = flow ? resolve_period(tokens) : std::nullopt;
  // Income and expense heads named with a period show that period's movement; every other ledger
  // shows its stored balance.
  const double figure = period ? period_movement(m.company_id, m.name, *period) : m.balance;
  std::string answer = prefix + m.name + ": " + rupees(figure) + " " + side_word(figure, lang, m.nature);
  if (period) {
    answer += " (" + (hindi ? period->label_hi : period->label_en) + ")";
  } else if (flow) {
    answer += hindi ? " (saal ki shuruaat se ab tak)" : " (year to date)";
  }
  // "Group:" stays in English in both languages, and the master block is appended after it.
  answer += "\nGroup: " + m.group + _fmt_party_master(master);
  json data = {{"ledger_id", m.id}, {"ledger_name", m.name}, {"master", master}, {"nature", m.nature}, {"figure", figure}};
  // from and to appear in data only when a period was resolved.
  if (period) {
    data["from"] = period->from.iso();
    data["to"] = period->to.iso();
  }
  return json{{"answer", answer}, {"data", data}, {"link", ledger_link_of(m)}};
}

// The reply carries a redirect, so the ledger page opens at once; the answer text is in English
// only.
json h_party_ledger(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                    const std::string& lang, const Scope& scope) {
  Resolved resolved = resolve_one(company_id, entity_words, lang, scope, false);
  if (!resolved.match) return resolved.reply;
  const Match& m = *resolved.match;
  return json{{"answer", "Opening " + m.name + " ledger…"},
              {"data", {{"ledger_id", m.id}}},
              {"redirect", ledger_link(m.name, m.company_id)}};
}

// Each one-field handler differs only in the master key and the label it passes.
json h_party_email(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                   const std::string& lang, const Scope& scope) {
  return single_field(company_id, entity_words, lang, scope, "email", "Email");
}

json h_party_phone(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                   const std::string& lang, const Scope& scope) {
  return single_field(company_id, entity_words, lang, scope, "phone", "Phone");
}

json h_party_gstin(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                   const std::string& lang, const Scope& scope) {
  return single_field(company_id, entity_words, lang, scope, "gstin", "GSTIN");
}

json h_party_pan(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                 const std::string& lang, const Scope& scope) {
  return single_field(company_id, entity_words, lang, scope, "pan", "PAN");
}

json h_party_address(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                     const std::string& lang, const Scope& scope) {
  return single_field(company_id, entity_words, lang, scope, "address", "Address");
}

json h_party_bank(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                  const std::string& lang, const Scope& scope) {
  // The bank name, account number and IFSC are shown in that fixed order, and missing ones are
  // skipped.
  Resolved resolved = resolve_one(company_id, entity_words, lang, scope, false);
  if (!resolved.match) return resolved.reply;
  const Match& m = *resolved.match;
  json master = get_party_master(m.company_id, m.name);
  if (master.is_null()) master = json::object();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& [label, key] : {std::pair{"Bank", "bank_name"}, {"A/c No", "bank_account_number"}, {"IFSC", "ifsc_code"}}) {
    const std::string value = field(master, key);
    if (!value.empty()) pairs.emplace_back(label, value);
  }
  const json data = {{"ledger_name", m.name}, {"master", master}};
  // Without any of the three fields the reply has no `copyable` key.
  if (pairs.empty()) return json{{"answer", m.name + ": no bank details on record."}, {"data", data}};
  std::string answer = match_prefix(m) + m.name;
  for (const auto& [label, value] : pairs) answer += "\n  " + label + ": " + value;
  json reply = {{"answer", answer}, {"data", data}};
  // The account number is preferred for copying; when it is missing, the IFSC code is used.
  std::string copy = field(master, "bank_account_number");
  if (copy.empty()) copy = field(master, "ifsc_code");
  // Only a bank name on record: nothing worth copying.
  if (!copy.empty()) reply["copyable"] = {{"value", copy}, {"label", "Account number"}};
  return reply;
}

json h_party_contact(int64_t company_id, const TokenSet&, const std::vector<std::string>& entity_words,
                     const std::string& lang, const Scope& scope) {
  Resolved resolved = resolve_one(company_id, entity_words, lang, scope, false);
  if (!resolved.match) return resolved.reply;
  const Match& m = *resolved.match;
  const json master = get_party_master(m.company_id, m.name);
  // With no master row, or one with none of the listed fields, the answer is just the prefixed
  // name.
  std::string answer = match_prefix(m) + m.name + _fmt_party_master(master);
  // The note is added only when there is no master row at all.
  if (master.is_null()) answer += "\n  (no master record — only ledger balance known)";
  return json{{"answer", answer},
              {"data", {{"ledger_name", m.name}, {"master", master.is_null() ? json::object() : master}}},
              {"link", ledger_link_of(m)}};
}

}  // namespace tarvelo::query
