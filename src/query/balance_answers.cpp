// Answers from ledger balances of a group: cash, bank, total receivable and
// payable, and the top lists of debtors, creditors and expenses. Under a
// scope whose ledgers lie in more than one firm, figures are given per firm.
#include <algorithm>
#include <cmath>

#include "format/indian.hpp"
#include "query/group_sums.hpp"
#include "query/handlers.hpp"

namespace tarvelo::query {
namespace {

const std::vector<std::string> kCashGroups = {"cash-in-hand", "cash in hand", "cash"};
const std::vector<std::string> kBankGroups = {"bank accounts", "bank account", "bank occ"};
const std::vector<std::string> kDebtorGroups = {"debtor"};
const std::vector<std::string> kCreditorGroups = {"creditor"};

std::string rupees(double amount) { return "₹" + format::format_inr(std::fabs(amount)); }

// Per company, in the order companies first appear: the sum of magnitudes and
// the number of items.
struct FirmTotal {
  int64_t company_id = 0;
  double amount = 0;
  int count = 0;
};

std::vector<FirmTotal> by_firm(const std::vector<LedgerItem>& items) {
  std::vector<FirmTotal> firms;
  for (const auto& item : items) {
    auto it = std::find_if(firms.begin(), firms.end(), [&](const FirmTotal& f) { return f.company_id == item.company_id; });
    if (it == firms.end()) it = firms.insert(firms.end(), FirmTotal{item.company_id, 0, 0});
    it->amount += std::fabs(item.balance);
    it->count += 1;
  }
  return firms;
}

double magnitude_sum(const std::vector<LedgerItem>& items) {
  double total = 0;
  for (const auto& item : items) total += std::fabs(item.balance);
  return total;
}

json items_json(const std::vector<LedgerItem>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// Parties of one side only: debtors with a debit balance, creditors with a
// credit balance (advances on the other side are left out).
json side_total(int64_t company_id, const std::string& lang, const Scope& scope, bool receivable) {
  GroupSum sum = _sum_by_groups(_scope_ids(company_id, scope), receivable ? kDebtorGroups : kCreditorGroups);
  std::vector<LedgerItem> items;
  for (auto& item : sum.items) {
    if (receivable ? item.balance < 0 : item.balance > 0) items.push_back(std::move(item));
  }
  const double amount = magnitude_sum(items);
  const std::string count = std::to_string(items.size());
  std::vector<FirmTotal> firms = by_firm(items);
  const bool hindi = lang == "hi";
  std::string answer;
  if (scope && firms.size() > 1) {
    const std::string f = std::to_string(firms.size());
    if (receivable) {
      answer = hindi ? "Total lena: " + rupees(amount) + " — " + count + " parties, " + f + " firms"
                     : "Total receivable: " + rupees(amount) + " from " + count + " parties across " + f + " firms";
    } else {
      answer = hindi ? "Total dena: " + rupees(amount) + " — " + count + " parties, " + f + " firms"
                     : "Total payable: " + rupees(amount) + " to " + count + " parties across " + f + " firms";
    }
    std::stable_sort(firms.begin(), firms.end(), [](const FirmTotal& a, const FirmTotal& b) { return a.amount > b.amount; });
    for (const auto& firm : firms) {
      answer += "\n  " + firm_label(firm.company_id, scope) + " " + rupees(firm.amount) + " (" +
                std::to_string(firm.count) + " parties)";
    }
  } else if (receivable) {
    answer = hindi ? "Total lena: " + rupees(amount) + " — " + count + " parties se"
                   : "Total receivable: " + rupees(amount) + " from " + count + " parties";
  } else {
    answer = hindi ? "Total dena: " + rupees(amount) + " — " + count + " parties ko"
                   : "Total payable: " + rupees(amount) + " to " + count + " parties";
  }
  return json{{"answer", answer},
              {"data", {{"total", amount}, {"count", items.size()}}},
              {"link", {{"href", "/party-directory"}, {"label", "See all parties →"}}}};
}

struct TopList {
  const char* empty_en;
  const char* empty_hi;
  const char* header_en;
  const char* header_hi;
  const char* across_hi;  // the Hindi " (across firms)" suffix
  const char* href;
};

json top_list(const std::vector<json>& rows, const std::string& lang, const Scope& scope, const TopList& list) {
  const bool hindi = lang == "hi";
  if (rows.empty()) return json{{"answer", hindi ? list.empty_hi : list.empty_en}, {"data", nullptr}};
  bool several = false;
  for (const json& row : rows) several = several || row["company_id"] != rows.front()["company_id"];
  std::string answer = hindi ? list.header_hi : list.header_en;
  if (scope && several) answer += hindi ? list.across_hi : " (across firms)";
  answer += ":";
  for (const json& row : rows) {
    const double balance = row["closing_balance"].is_number() ? row["closing_balance"].get<double>() : 0.0;
    const std::string name = row["name"].is_string() ? row["name"].get<std::string>() : "";
    answer += "\n  • " + _firm_prefix(row["company_id"].get<int64_t>(), scope) + name + ": " + rupees(balance);
  }
  return json{{"answer", answer}, {"data", {{"rows", rows}}}, {"link", {{"href", list.href}, {"label", "Full list →"}}}};
}

}  // namespace

json h_cash_balance(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string&,
                    const Scope& scope) {
  GroupSum sum = _sum_by_groups(_scope_ids(company_id, scope), kCashGroups);
  const double amount = magnitude_sum(sum.items);
  std::string answer = "Cash balance: " + rupees(amount);
  const std::vector<FirmTotal> firms = by_firm(sum.items);
  if (scope && firms.size() > 1) {
    for (const auto& firm : firms) answer += "\n  " + firm_label(firm.company_id, scope) + " " + rupees(firm.amount);
  } else {
    for (size_t i = 0; i < sum.items.size() && i < 5; ++i) {
      answer += "\n  • " + sum.items[i].name + ": " + rupees(sum.items[i].balance);
    }
  }
  return json{{"answer", answer}, {"data", {{"total", amount}, {"items", items_json(sum.items)}}}};
}

json h_bank_balance(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                    const Scope& scope) {
  GroupSum sum = _sum_by_groups(_scope_ids(company_id, scope), kBankGroups);
  const double amount = magnitude_sum(sum.items);
  const std::string n = std::to_string(sum.items.size());
  const std::vector<FirmTotal> firms = by_firm(sum.items);
  const bool hindi = lang == "hi";
  std::string answer;
  if (scope && firms.size() > 1) {
    const std::string f = std::to_string(firms.size());
    answer = hindi ? "Bank mein " + rupees(amount) + " — " + n + " accounts, " + f + " firms"
                   : "Bank balance: " + rupees(amount) + " across " + n + " accounts in " + f + " firms";
    for (const auto& firm : firms) {
      answer += "\n  " + firm_label(firm.company_id, scope) + " " + rupees(firm.amount) + " (" +
                std::to_string(firm.count) + " a/c)";
    }
  } else {
    answer = hindi ? "Bank mein " + rupees(amount) + " — " + n + " account(s)"
                   : "Bank balance: " + rupees(amount) + " across " + n + " account(s)";
    std::vector<LedgerItem> largest = sum.items;
    std::stable_sort(largest.begin(), largest.end(),
                     [](const LedgerItem& a, const LedgerItem& b) { return std::fabs(a.balance) > std::fabs(b.balance); });
    for (size_t i = 0; i < largest.size() && i < 5; ++i) {
      answer += "\n  • " + largest[i].name + ": " + rupees(largest[i].balance);
    }
  }
  return json{{"answer", answer}, {"data", {{"total", amount}, {"items", items_json(sum.items)}}}};
}

json h_total_receivable(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                        const Scope& scope) {
  return side_total(company_id, lang, scope, true);
}

json h_total_payable(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  return side_total(company_id, lang, scope, false);
}

json h_top_debtors(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                   const Scope& scope) {
  const auto rows = _top_by_group(_scope_ids(company_id, scope), "%debtor%", scope ? 7 : 5);
  return top_list(rows, lang, scope,
                  {"No debtors found.", "Koi debtor nahi mila.", "Top debtors", "Sabse zyada lena inse",
                   " (sab firms mila ke)", "/ask?q=top_debtors"});
}

json h_top_creditors(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  const auto rows = _top_by_group(_scope_ids(company_id, scope), "%creditor%", scope ? 7 : 5);
  return top_list(rows, lang, scope,
                  {"No creditors found.", "Koi creditor nahi mila.", "Top creditors", "Sabse zyada dena inhe",
                   " (sab firms mila ke)", "/ask?q=top_creditors"});
}

json h_top_expenses(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                    const Scope& scope) {
  const auto rows = top_by_exact_groups(_scope_ids(company_id, scope), {"Indirect Expenses", "Direct Expenses"}, 5);
  return top_list(rows, lang, scope,
                  {"No expense data.", "No expense data.", "Top expenses", "Sabse zyada kharcha", " (across firms)",
                   "/ask?q=top_expenses"});
}

json h_top_customers_by_sales(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>& entity_words,
                              const std::string& lang, const Scope& scope) {
  return h_top_debtors(company_id, tokens, entity_words, lang, scope);
}

}  // namespace tarvelo::query
