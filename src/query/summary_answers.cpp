// Totals of sales, purchases, expenses and income, and the year-to-date profit.
//
// A summary over a period sums voucher lines; without period words it uses the
// ledgers' closing balances (year to date). Either way a company's figure is
// the magnitude of the signed sum of its ledgers, so a sales-returns ledger
// (a debit among credits) lowers the sales figure rather than adding to it.
#include <algorithm>
#include <cmath>
#include <map>

#include "format/indian.hpp"
#include "query/group_sums.hpp"
#include "query/handlers.hpp"
#include "query/period.hpp"

namespace tarvelo::query {
namespace {

const std::vector<std::string> kSalesGroups = {"sales accounts", "sales account"};
const std::vector<std::string> kPurchaseGroups = {"purchase accounts", "purchase account"};
const std::vector<std::string> kExpenseGroups = {"indirect expenses", "direct expenses"};
const std::vector<std::string> kIncomeGroups = {"indirect incomes", "direct incomes", "indirect income",
                                                "direct income"};

std::string rupees(double amount) { return "₹" + format::format_inr(std::fabs(amount)); }

json pl_link() { return json{{"href", "/reports/pl"}, {"label", "View P&L →"}}; }

// Per company the magnitude of its ledgers' signed closing balances, and the
// sum of those magnitudes.
struct Figures {
  double total = 0;
  std::vector<std::pair<int64_t, double>> by_company;  // in the order companies first appear
};

Figures year_to_date(const std::vector<int64_t>& ids, const std::vector<std::string>& patterns) {
  const GroupSum sum = _sum_by_groups(ids, patterns);
  std::vector<std::pair<int64_t, double>> signed_sums;
  for (const auto& item : sum.items) {
    auto it = std::find_if(signed_sums.begin(), signed_sums.end(), [&](const auto& p) { return p.first == item.company_id; });
    if (it == signed_sums.end()) it = signed_sums.insert(signed_sums.end(), {item.company_id, 0.0});
    it->second += item.balance;
  }
  Figures figures;
  for (auto& [company, amount] : signed_sums) {
    figures.by_company.emplace_back(company, std::fabs(amount));
    figures.total += std::fabs(amount);
  }
  return figures;
}

json by_firm_json(const std::vector<std::pair<int64_t, double>>& by_company) {
  json out = json::object();
  for (const auto& [company, amount] : by_company) out[std::to_string(company)] = amount;
  return out;
}

json _period_summary(int64_t company_id, const TokenSet& tokens, const std::string& lang, const Scope& scope,
                     const std::vector<std::string>& patterns, const char* noun_en, const char* noun_hi) {
  const bool hindi = lang == "hi";
  const std::vector<int64_t> ids = _scope_ids(company_id, scope);
  const std::optional<Period> period = resolve_period(tokens);
  Figures figures;
  std::string label_en = "YTD", label_hi = "YTD";
  if (period) {
    const VoucherSum sum = _sum_voucher_entries_by_group(ids, patterns, period->from.iso(), period->to.iso());
    figures.total = sum.total;
    figures.by_company.assign(sum.by_company.begin(), sum.by_company.end());
    label_en = period->label_en;
    label_hi = period->label_hi;
  } else {
    figures = year_to_date(ids, patterns);
  }
  const std::string head = "Total " + std::string(hindi ? noun_hi : noun_en) + " (" + (hindi ? label_hi : label_en) + "): ";
  if (period && figures.total == 0) {
    const std::string from = period->from.iso(), to = period->to.iso();
    const std::string answer = head + "₹0 " + (hindi ? "(is range mein vouchers nahi mile: " + from + " → " + to + ")"
                                                      : "(no vouchers found in range " + from + " → " + to + ")");
    return json{{"answer", answer},
                {"data", {{"total", 0}, {"period", label_en}, {"from", from}, {"to", to}}},
                {"link", pl_link()}};
  }
  std::string answer = head + rupees(figures.total);
  if (scope && figures.by_company.size() > 1) {
    auto firms = figures.by_company;
    std::stable_sort(firms.begin(), firms.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [company, amount] : firms) answer += "\n  " + firm_label(company, scope) + " " + rupees(amount);
  }
  return json{{"answer", answer},
              {"data",
               {{"total", figures.total},
                {"period", label_en},
                {"from", period ? json(period->from.iso()) : json(nullptr)},
                {"to", period ? json(period->to.iso()) : json(nullptr)},
                {"by_firm", by_firm_json(figures.by_company)}}},
              {"link", pl_link()}};
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string lower_trimmed(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const auto blank = " \t\n\r\f\v";
  const size_t start = text.find_first_not_of(blank);
  if (start == std::string::npos) return "";
  return text.substr(start, text.find_last_not_of(blank) - start + 1);
}

}  // namespace

json h_sales_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  return _period_summary(company_id, tokens, lang, scope, kSalesGroups, "sales", "bikri");
}

json h_purchase_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&,
                        const std::string& lang, const Scope& scope) {
  return _period_summary(company_id, tokens, lang, scope, kPurchaseGroups, "purchases", "khareed");
}

json h_expense_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&,
                       const std::string& lang, const Scope& scope) {
  return _period_summary(company_id, tokens, lang, scope, kExpenseGroups, "expenses", "kharcha");
}

json h_income_summary(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                      const Scope& scope) {
  const Figures figures = year_to_date(_scope_ids(company_id, scope), kIncomeGroups);
  const std::string answer = (lang == "hi" ? "Dusri aamdani (YTD): " : "Other income (YTD): ") + rupees(figures.total);
  return json{{"answer", answer}, {"data", {{"total", figures.total}}}, {"link", pl_link()}};
}

// Revenue, other income and expenses from closing balances, each ledger by
// its magnitude: a quick figure that ignores stock (the profit and loss page,
// linked, has the full statement).
json h_profit_figure(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  const GroupSum all = _sum_by_groups(_scope_ids(company_id, scope), {""}, false);
  double revenue = 0, other_income = 0, expenses = 0;
  for (const auto& item : all.items) {
    const std::string group = lower_trimmed(item.group);
    const double amount = std::fabs(item.balance);
    if (contains(group, "sales account") || group == "sales") {
      revenue += amount;
    } else if (contains(group, "indirect income")) {
      other_income += amount;
    } else if (contains(group, "direct income")) {
      revenue += amount;
    } else if (contains(group, "direct expense") || contains(group, "purchase account") ||
               contains(group, "indirect expense")) {
      expenses += amount;
    }
  }
  const double profit = revenue + other_income - expenses;
  const bool hindi = lang == "hi";
  const std::string label = profit >= 0 ? (hindi ? "Munafa" : "Profit") : (hindi ? "Nuksaan" : "Loss");
  const std::string suffix = scope && scope->size() > 1 ? " (combined across firms)" : "";
  std::string answer = label + suffix + " (YTD): " + rupees(profit) + "\n  Revenue: " + rupees(revenue);
  answer += hindi ? "\n  Anya aay: " + rupees(other_income) + "\n  Kharcha: " + rupees(expenses)
                  : "\n  Other income: " + rupees(other_income) + "\n  Expenses: " + rupees(expenses);
  return json{{"answer", answer}, {"data", {{"profit", profit}}}, {"link", pl_link()}};
}

}  // namespace tarvelo::query
