// Balances and rankings: cash and bank (the cash and bank page's figures),
// total receivable and payable (the outstanding page's), the top lists of
// debtors, creditors and expenses by balance, and customers by sales. Under a
// scope whose ledgers lie in more than one firm, figures are given per firm.
#include <algorithm>
#include <cmath>

#include "format/indian.hpp"
#include "query/group_sums.hpp"
#include "query/handlers.hpp"
#include "query/period.hpp"
#include "reports/cash_bank.hpp"
#include "reports/outstanding.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::query {
namespace {


// Always prints the magnitude, so -1500 and 1500 both read "₹" plus 1500 in Indian grouping; which
// side an amount is on must come from the surrounding words.
std::string rupees(double amount) { return "₹" + format::format_inr(std::fabs(amount)); }

// Per company, in the order companies first appear: the sum of magnitudes and
// the number of items.
struct FirmTotal {
  int64_t company_id = 0;
  double amount = 0;
  int count = 0;
};

// Uses a linear search, so firms stay in the order their first item appears, and callers print
// them in that order. Magnitudes are summed, so a negative ledger adds to its firm like a positive
// one; for example, items of +300 and -200 in one firm give amount 500 and count 2.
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

// Serializes every item through to_json, keeping the list's order.
json items_json(const std::vector<LedgerItem>& items) {
  json out = json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

// The outstanding page's totals: parties of one side only (debtors whose
// outstanding is a debit, creditors whose outstanding is a credit).
json side_total(int64_t company_id, const std::string& lang, const Scope& scope, bool receivable) {
  double amount = 0;
  size_t parties = 0;
  std::vector<FirmTotal> firms;
  // Each company _scope_ids returns is asked for its own outstanding totals, and the answer adds
  // them up.
  for (int64_t id : _scope_ids(company_id, scope)) {
    const reports::OutstandingTotals totals = reports::get_outstanding_totals(id);
    const size_t rows = receivable ? totals.debtors : totals.creditors;
    const double firm_amount = receivable ? totals.receivable : totals.payable;
    amount += firm_amount;
    parties += rows;
    // A firm with no parties on this side still adds to the amount, but it gets no line of its own
    // and does not count towards the number of firms.
    if (rows > 0) firms.push_back(FirmTotal{id, firm_amount, static_cast<int>(rows)});
  }
  const std::string count = std::to_string(parties);
  const bool hindi = lang == "hi";
  std::string answer;
  // The per-firm breakdown is used only under a scope and only when at least two firms have
  // parties on this side; otherwise the answer is a single line.
  if (scope && firms.size() > 1) {
    const std::string f = std::to_string(firms.size());
    if (receivable) {
      answer = hindi ? "Total lena: " + rupees(amount) + " — " + count + " parties, " + f + " firms"
                     : "Total receivable: " + rupees(amount) + " from " + count + " parties across " + f + " firms";
    } else {
      answer = hindi ? "Total dena: " + rupees(amount) + " — " + count + " parties, " + f + " firms"
                     : "Total payable: " + rupees(amount) + " to " + count + " parties across " + f + " firms";
    }
    // Largest firm first; stable_sort keeps equal amounts in the order the scope listed their
    // companies.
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
  // data.count is the total number of parties across all firms, and data.total is the summed
  // amount before any rounding for display.
  return json{{"answer", answer},
              {"data", {{"total", amount}, {"count", parties}}},
              {"link", {{"href", "/reports/outstanding"}, {"label", "See outstanding →"}}}};
}

// The cash and bank page's figures of every company of the scope.
struct CashBank {
  // The totals the cash and bank page reports, added across companies as they come, without taking
  // magnitudes.
  double cash = 0, bank = 0;
  std::vector<LedgerItem> cash_items, bank_items;  // largest first, zero balances left out
};

CashBank cash_and_bank(int64_t company_id, const Scope& scope) {
  CashBank out;
  for (int64_t id : _scope_ids(company_id, scope)) {
    const json record = reports::get_cashbank_closing_balances(id);
    // Each record must carry numeric totals; get<double> throws on a missing or non-numeric value.
    out.cash += record["total_cash"].get<double>();
    out.bank += record["total_bank"].get<double>();
    // One loop fills both lists by pairing each record key with the vector it feeds.
    for (const auto& [key, items] : {std::pair{"cash_ledgers", &out.cash_items}, {"bank_ledgers", &out.bank_items}}) {
      for (const json& row : record[key]) {
        const double balance = row["closing_balance"].get<double>();
        // Ledgers at exactly zero are skipped, so account counts and lists cover only non-zero
        // balances; the item's third field is left empty.
        if (balance != 0) items->push_back(LedgerItem{id, row["name"].get<std::string>(), "", balance});
      }
    }
  }
  return out;
}

// The fixed texts of one ranked list, with an English and a Hindi form of each message.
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
  // An empty result gets only the "none found" text, with data set to null and no link.
  if (rows.empty()) return json{{"answer", hindi ? list.empty_hi : list.empty_en}, {"data", nullptr}};
  bool several = false;
  // The flag becomes true as soon as any row's company differs from the first row's company.
  for (const json& row : rows) several = several || row["company_id"] != rows.front()["company_id"];
  std::string answer = hindi ? list.header_hi : list.header_en;
  // The "across firms" note is added only under a scope, and only when the rows really come from
  // two or more companies.
  if (scope && several) answer += hindi ? list.across_hi : " (across firms)";
  answer += ":";
  for (const json& row : rows) {
    // A non-numeric balance prints as ₹0 and a missing name prints as empty, so one bad row does
    // not throw.
    const double balance = row["closing_balance"].is_number() ? row["closing_balance"].get<double>() : 0.0;
    const std::string name = row["name"].is_string() ? row["name"].get<std::string>() : "";
    answer += "\n  • " + _firm_prefix(row["company_id"].get<int64_t>(), scope) + name + ": " + rupees(balance);
  }
  return json{{"answer", answer}, {"data", {{"rows", rows}}}, {"link", {{"href", list.href}, {"label", "Full list →"}}}};
}

}  // namespace

json h_cash_balance(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string&,
                    const Scope& scope) {
  const CashBank figures = cash_and_bank(company_id, scope);
  const double amount = figures.cash;
  std::string answer = "Cash balance: " + rupees(amount);
  const std::vector<FirmTotal> firms = by_firm(figures.cash_items);
  // Under a scope with cash in two or more firms, one line per firm replaces the account list.
  // Otherwise at most the first five cash accounts are listed.
  if (scope && firms.size() > 1) {
    for (const auto& firm : firms) answer += "\n  " + firm_label(firm.company_id, scope) + " " + rupees(firm.amount);
  } else {
    for (size_t i = 0; i < figures.cash_items.size() && i < 5; ++i) {
      answer += "\n  • " + figures.cash_items[i].name + ": " + rupees(figures.cash_items[i].balance);
    }
  }
  // data.items holds every non-zero cash account, not only the five that are printed.
  return json{{"answer", answer},
              {"data", {{"total", amount}, {"measure", "cash"}, {"items", items_json(figures.cash_items)}}},
              {"link", {{"href", "/reports/cashbank"}, {"label", "Cash & Bank →"}}}};
}

json h_bank_balance(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                    const Scope& scope) {
  const CashBank figures = cash_and_bank(company_id, scope);
  const double amount = figures.bank;
  const std::vector<LedgerItem>& items = figures.bank_items;
  // Counts only the non-zero bank accounts kept by cash_and_bank.
  const std::string n = std::to_string(items.size());
  const std::vector<FirmTotal> firms = by_firm(items);
  const bool hindi = lang == "hi";
  std::string answer;
  // As with cash, the per-firm lines need a scope and bank accounts in at least two firms; each
  // line also gives that firm's account count.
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
    // Without the per-firm form, at most the first five accounts are listed after the total.
    for (size_t i = 0; i < items.size() && i < 5; ++i) answer += "\n  • " + items[i].name + ": " + rupees(items[i].balance);
  }
  return json{{"answer", answer},
              {"data", {{"total", amount}, {"measure", "bank"}, {"items", items_json(items)}}},
              {"link", {{"href", "/reports/cashbank"}, {"label", "Cash & Bank →"}}}};
}

// Both figures of the cash and bank page, and their sum as the page adds them.
json h_cash_bank_balance(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                         const Scope& scope) {
  const CashBank figures = cash_and_bank(company_id, scope);
  const bool hindi = lang == "hi";
  // The sum uses the two signed page totals, while each printed figure, including the sum, shows
  // as a magnitude.
  std::string answer = (hindi ? "Cash aur bank: " : "Cash and bank: ") + rupees(figures.cash + figures.bank);
  answer += "\n  Cash: " + rupees(figures.cash) + " (" + std::to_string(figures.cash_items.size()) + " a/c)";
  answer += "\n  Bank: " + rupees(figures.bank) + " (" + std::to_string(figures.bank_items.size()) + " a/c)";
  json items = items_json(figures.cash_items);
  // The items list gives the cash accounts first, then the bank accounts.
  for (const auto& item : figures.bank_items) items.push_back(to_json(item));
  return json{{"answer", answer},
              {"data", {{"total", figures.cash + figures.bank}, {"cash", figures.cash}, {"bank", figures.bank},
                        {"measure", "cash_bank"}, {"items", items}}},
              {"link", {{"href", "/reports/cashbank"}, {"label", "Cash & Bank →"}}}};
}

// A choice when a question asks for "the balance" and names nothing to take
// it of.
json h_balance_choice(int64_t, const TokenSet&, const std::vector<std::string>&, const std::string& lang, const Scope&) {
  const bool hindi = lang == "hi";
  const std::string answer = hindi ? "Kaunsa balance? Chuniye:\n  (1) cash balance\n  (2) bank balance\n"
                                     "  (3) total lena (debtors)\n  (4) total dena (creditors)\n"
                                     "  (5) kisi party ka — uska naam likhiye, jaise 'Gupta & Sons ka balance'"
                                   : "Which balance? Pick one:\n  (1) cash balance\n  (2) bank balance\n"
                                     "  (3) total receivable (debtors)\n  (4) total payable (creditors)\n"
                                     "  (5) a party's — type its name, e.g. 'Gupta & Sons balance'";
  // Only the four fixed options are offered as choices; the fifth, a party's balance, needs a
  // typed name, so it has no choice entry.
  json choices = json::array({"cash balance", "bank balance", "total receivable", "total payable"});
  // data is null because this reply carries no figure, only the question back and its choices.
  return json{{"intent_override", "clarify"}, {"answer", answer}, {"choices", choices}, {"data", nullptr}};
}

json h_total_receivable(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                        const Scope& scope) {
  // Receivable and payable share side_total; only the flag decides which side's counts and amounts
  // are read.
  return side_total(company_id, lang, scope, true);
}

json h_total_payable(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  return side_total(company_id, lang, scope, false);
}

json h_top_debtors(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                   const Scope& scope) {
  // Under a scope the list grows from five rows to seven, and rows may come from any company of
  // the scope.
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
  // Expenses are matched on the two exact group names and capped at five rows whether or not a
  // scope is given.
  const auto rows = top_by_exact_groups(_scope_ids(company_id, scope), {"Indirect Expenses", "Direct Expenses"}, 5);
  return top_list(rows, lang, scope,
                  {"No expense data.", "No expense data.", "Top expenses", "Sabse zyada kharcha", " (across firms)",
                   "/ask?q=top_expenses"});
}

// Customers ranked by what they bought in the period (the running financial
// year to date without one): their debits on sales vouchers, the invoice
// value with tax, as the "Top 20 customers by sales volume" question counts it.
json h_top_customers_by_sales(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&,
                              const std::string& lang, const Scope& scope) {
  const bool hindi = lang == "hi";
  const std::optional<Period> period = resolve_period(tokens);
  const Date today = tarvelo::today();
  // Without a period in the question, the range runs from 1 April of the financial year containing
  // today up to today.
  const Date from = period ? period->from : Date{today.financial_year_start(), 4, 1};
  const Date to = period ? period->to : today;
  const std::vector<int64_t> ids = _scope_ids(company_id, scope);
  std::vector<json> rows;
  if (!ids.empty()) {
    auto db = store::get_db();
    // The SQL sum is negated and only positive totals are kept, so a ledger whose sales entries
    // net to zero or the other side is left out. In SQLite, CROSS JOIN fixes ledgers as the outer
    // table. Ties in total are ordered by ledger name so the list is stable.
    SQLite::Statement statement(
        db, "SELECT v.company_id, v.ledger_name, -SUM(v.amount) AS total FROM ledgers l CROSS JOIN "
            "voucher_ledger_entries v ON v.company_id = l.company_id AND v.ledger_name = l.name "
            "AND v.date BETWEEN ? AND ? WHERE l.company_id IN (" + placeholders(ids.size()) +
                ") AND LOWER(l.primary_group) LIKE '%debtor%' AND v.voucher_type = 'Sales' "
                "GROUP BY v.company_id, v.ledger_name HAVING total > 0 ORDER BY total DESC, v.ledger_name LIMIT ?");
    // Parameters are bound from 1 in placeholder order: the two dates, each company id for the IN
    // list, then the row limit.
    int index = 1;
    statement.bind(index++, from.iso());
    statement.bind(index++, to.iso());
    for (int64_t id : ids) statement.bind(index++, id);
    statement.bind(index, scope ? 7 : 5);
    rows = store::rows(statement);
  }
  // The label is the period's own label in the answer's language, or a range label built from the
  // default dates.
  const std::string label = period ? (hindi ? period->label_hi : period->label_en)
                                   : reports::_range_label(from, to);
  // Even an empty answer returns the date range it searched, so the caller can show which dates
  // had no sales.
  if (rows.empty()) {
    return json{{"answer", (hindi ? "Is samay mein koi bikri nahi (" : "No sales to customers (") + label + ")."},
                {"data", {{"rows", json::array()}, {"from", from.iso()}, {"to", to.iso()}}}};
  }
  std::string answer = std::string(hindi ? "Sabse bade grahak, bikri se (" : "Top customers by sales (") + label +
                       (hindi ? ", GST sahit):" : ", invoice value with GST):");
  for (const json& row : rows) {
    answer += "\n  • " + _firm_prefix(row["company_id"].get<int64_t>(), scope) + row["ledger_name"].get<std::string>() +
              ": " + rupees(row["total"].get<double>());
  }
  return json{{"answer", answer},
              {"data", {{"rows", rows}, {"from", from.iso()}, {"to", to.iso()}, {"measure", "customer_sales"}}},
              {"link", {{"href", "/ask?q=top_customers"}, {"label", "Full list →"}}}};
}

}  // namespace tarvelo::query
