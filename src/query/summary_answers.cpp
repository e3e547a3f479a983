// Sales, purchases, expenses, other income and profit for the period asked,
// month-wise sales, and the GST and TDS payable.
//
// Every figure is the one the report page shows for the same period: the
// profit and loss statement (get_pl_data for the year to date, as the P&L page
// opens; get_pl_data_for_period for a period, stock included for a whole
// financial year) gives sales, purchases, expenses, other income and profit;
// the GST summary gives the GST payable. Ledgers under user sub-groups count
// under the group above them, as on those pages. Only the statement's current
// column is read (get_pl_current_column and get_pl_current_column_for_period
// give the same figures without the comparison year and ledger rows).
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "format/indian.hpp"
#include "gst/summary.hpp"
#include "gst/tax_ledgers.hpp"
#include "query/group_sums.hpp"
#include "query/handlers.hpp"
#include "query/period.hpp"
#include "reports/figures.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "reports/profit_and_loss.hpp"
#include "reports/snapshot_figures.hpp"
#include "store/db.hpp"

namespace tarvelo::query {
namespace {

// Always a magnitude, because the sign is dropped here. Callers that show a sign prepend "-"
// themselves, e.g. -1500 becomes "₹" plus format_inr(1500).
std::string rupees(double amount) { return "₹" + format::format_inr(std::fabs(amount)); }

// Without a period the link opens the report at its own default; with one, ISO dates go in
// from_date and to_date.
json link_to(const std::string& path, const std::optional<Period>& period, const char* label) {
  std::string href = path;
  if (period) href += "?from_date=" + period->from.iso() + "&to_date=" + period->to.iso();
  return json{{"href", href}, {"label", label}};
}

// One company's statement column for the period (or the year to date).
reports::PlCurrentColumn statement(int64_t company_id, const std::optional<Period>& period) {
  // The year to date reads the statement as the P&L page opens it, and a period uses the
  // for-period variant.
  return period ? reports::get_pl_current_column_for_period(company_id, period->from.iso(), period->to.iso())
                : reports::get_pl_current_column(company_id);
}

// The statement's figures, added over the companies of the scope.
struct PlFigures {
  double sales = 0, purchases = 0, direct_expenses = 0, indirect_expenses = 0, indirect_income = 0;
  double gross = 0, net = 0;
  // Starts true and turns false once any company's period statement has stock source "none". It
  // never turns false for the year to date.
  bool stock_valued = true;
  std::string year_label;  // the statement's year heading, for the year to date
  // Each company's column, in scope order, kept for the per-firm breakdown lines.
  std::vector<std::pair<int64_t, reports::PlColumn>> by_company;
};

PlFigures pl_figures(int64_t company_id, const Scope& scope, const std::optional<Period>& period) {
  PlFigures f;
  // Each company's statement is read separately and added. Gross and net come from each column's
  // own methods, so the totals are sums of per-company profits.
  for (int64_t id : _scope_ids(company_id, scope)) {
    const reports::PlCurrentColumn current = statement(id, period);
    const reports::PlColumn& pl = current.column;
    f.sales += pl.groups.sales;
    f.purchases += pl.groups.purchases;
    f.direct_expenses += pl.groups.direct_expenses;
    f.indirect_expenses += pl.groups.indirect_expenses;
    f.indirect_income += pl.groups.indirect_income;
    f.gross += pl.gross_profit();
    f.net += pl.net_profit();
    if (period && current.stock_source == "none") f.stock_valued = false;
    // The year heading comes from the first company whose heading starts with "FY ", and only for
    // the year to date. Later companies' headings are ignored.
    if (!period && f.year_label.empty() && current.heading.rfind("FY ", 0) == 0) f.year_label = current.heading;
    f.by_company.emplace_back(id, pl);
  }
  return f;
}

std::string period_label(const std::optional<Period>& period, const PlFigures& f, bool hindi) {
  if (period) return hindi ? period->label_hi : period->label_en;
  const std::string ytd = hindi ? "saal ki shuruaat se ab tak" : "year to date";
  // With a heading the label reads "year to date, " followed by the heading; without one it is
  // just "year to date".
  return f.year_label.empty() ? ytd : ytd + ", " + f.year_label;
}

// from and to are null for the year to date, so the client can tell the default range from a
// chosen one.
json period_data(const std::optional<Period>& period) {
  return json{{"from", period ? json(period->from.iso()) : json(nullptr)},
              {"to", period ? json(period->to.iso()) : json(nullptr)}};
}

// A per-firm breakdown under a scope of several companies.
std::string firm_lines(const PlFigures& f, const Scope& scope,
                       const std::function<double(const reports::PlColumn&)>& figure) {
  std::string lines;
  // Empty unless a scope of at least two companies was summed, so a single company gets no
  // breakdown.
  if (!scope || f.by_company.size() < 2) return lines;
  std::vector<std::pair<int64_t, double>> firms;
  for (const auto& [id, pl] : f.by_company) firms.emplace_back(id, figure(pl));
  // Largest figure first, with stable_sort keeping scope order among equal amounts. Negative
  // amounts get an explicit "-" because rupees drops the sign.
  std::stable_sort(firms.begin(), firms.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [id, amount] : firms) {
    lines += "\n  " + firm_label(id, scope) + " " + (amount < 0 ? "-" : "") + rupees(amount);
  }
  return lines;
}

json summary_reply(const std::string& head, double total, const std::optional<Period>& period,
                   const std::string& extra, const char* measure, bool hindi) {
  json data = period_data(period);
  data["total"] = total;
  data["measure"] = measure;
  data["period"] = period ? period->label_en : "year to date";
  std::string answer = head + rupees(total);
  // Only an explicit period with a total of exactly zero gets the no-vouchers note, and the extra
  // lines are then dropped. A year-to-date zero still shows its extra lines.
  if (period && total == 0) {
    const std::string from = period->from.iso(), to = period->to.iso();
    answer += hindi ? " (is range mein vouchers nahi mile: " + from + " → " + to + ")"
                    : " (no vouchers found in range " + from + " → " + to + ")";
  } else {
    answer += extra;
  }
  // data.period is the English label whatever the answer's language.
  return json{{"answer", answer}, {"data", data}, {"link", link_to("/reports/pl", period, "View P&L →")}};
}

}  // namespace

json h_sales_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  const bool hindi = lang == "hi";
  const auto period = resolve_period(tokens);
  const PlFigures f = pl_figures(company_id, scope, period);
  const std::string head = std::string(hindi ? "Kul bikri" : "Total sales") + " (" + period_label(period, f, hindi) + "): ";
  // The without-GST note is always shown for sales, before any per-firm lines.
  std::string extra = hindi ? "\n  (GST ke bina, sales accounts)" : "\n  (without GST, sales accounts)";
  extra += firm_lines(f, scope, [](const reports::PlColumn& pl) { return pl.groups.sales; });
  return summary_reply(head, f.sales, period, extra, "sales", hindi);
}

json h_purchase_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&,
                        const std::string& lang, const Scope& scope) {
  const bool hindi = lang == "hi";
  const auto period = resolve_period(tokens);
  const PlFigures f = pl_figures(company_id, scope, period);
  const std::string head = std::string(hindi ? "Kul khareed" : "Total purchases") + " (" + period_label(period, f, hindi) + "): ";
  const std::string extra = firm_lines(f, scope, [](const reports::PlColumn& pl) { return pl.groups.purchases; });
  return summary_reply(head, f.purchases, period, extra, "purchases", hindi);
}

json h_expense_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&,
                       const std::string& lang, const Scope& scope) {
  const bool hindi = lang == "hi";
  const auto period = resolve_period(tokens);
  const PlFigures f = pl_figures(company_id, scope, period);
  // Purchases are left out of the total but shown. For example, direct 200, indirect 300 and
  // purchases 1000 give a total of ₹500 with a purchases line of ₹1000.
  const double total = f.direct_expenses + f.indirect_expenses;
  const std::string head = std::string(hindi ? "Kul kharcha" : "Total expenses") + " (" + period_label(period, f, hindi) + "): ";
  std::string extra = (hindi ? "\n  Direct kharcha: " : "\n  Direct expenses: ") + rupees(f.direct_expenses) +
                      (hindi ? "\n  Indirect kharcha: " : "\n  Indirect expenses: ") + rupees(f.indirect_expenses) +
                      (hindi ? "\n  (khareed alag: " : "\n  (purchases not included: ") + rupees(f.purchases) + ")";
  extra += firm_lines(f, scope, [](const reports::PlColumn& pl) {
    return pl.groups.direct_expenses + pl.groups.indirect_expenses;
  });
  return summary_reply(head, total, period, extra, "expenses", hindi);
}

json h_income_summary(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&, const std::string& lang,
                      const Scope& scope) {
  const bool hindi = lang == "hi";
  const auto period = resolve_period(tokens);
  const PlFigures f = pl_figures(company_id, scope, period);
  const std::string head = std::string(hindi ? "Dusri aamdani" : "Other income") + " (" + period_label(period, f, hindi) + "): ";
  const std::string extra = firm_lines(f, scope, [](const reports::PlColumn& pl) { return pl.groups.indirect_income; });
  return summary_reply(head, f.indirect_income, period, extra, "other_income", hindi);
}

// The statement's net profit (or gross profit when asked), stock included
// as the profit and loss page includes it.
json h_profit_figure(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&, const std::string& lang,
                     const Scope& scope) {
  const bool hindi = lang == "hi";
  const auto period = resolve_period(tokens);
  const PlFigures f = pl_figures(company_id, scope, period);
  // Gross profit only when the GROSS token is present; otherwise net.
  const bool gross = tokens.count("GROSS") > 0;
  const double profit = gross ? f.gross : f.net;
  std::string label;
  if (gross) {
    // The label follows the sign, since the amount is shown as a magnitude. For example, a net of
    // -400 reads "Net loss (...): ₹400".
    label = profit >= 0 ? (hindi ? "Sakal munafa (gross profit)" : "Gross profit") : (hindi ? "Sakal nuksaan (gross loss)" : "Gross loss");
  } else {
    label = profit >= 0 ? (hindi ? "Shuddh munafa (net profit)" : "Net profit") : (hindi ? "Shuddh nuksaan (net loss)" : "Net loss");
  }
  // This suffix is English in both languages.
  if (scope && f.by_company.size() > 1) label += " (combined across firms)";
  std::string answer = label + " (" + period_label(period, f, hindi) + "): " + rupees(profit);
  answer += (hindi ? "\n  Bikri: " : "\n  Sales: ") + rupees(f.sales);
  // Unlike the headline, the gross and net breakdown lines carry an explicit "-" for a loss.
  answer += (hindi ? "\n  Sakal munafa: " : "\n  Gross profit: ") + std::string(f.gross < 0 ? "-" : "") + rupees(f.gross);
  answer += (hindi ? "\n  Anya aay: " : "\n  Other income: ") + rupees(f.indirect_income);
  answer += (hindi ? "\n  Indirect kharcha: " : "\n  Indirect expenses: ") + rupees(f.indirect_expenses);
  answer += (hindi ? "\n  Shuddh munafa: " : "\n  Net profit: ") + std::string(f.net < 0 ? "-" : "") + rupees(f.net);
  // Reached only for a period, since stock_valued stays true for the year to date.
  if (!f.stock_valued) {
    answer += hindi ? "\n  (Saal ke hisse ke liye stock ki value nahi lagi — P&L page par bhi aisa hi.)"
                    : "\n  (Stock is not valued for part of a year, as on the P&L page.)";
  }
  answer += firm_lines(f, scope, [gross](const reports::PlColumn& pl) {
    return gross ? pl.gross_profit() : pl.net_profit();
  });
  json data = period_data(period);
  data["profit"] = profit;
  data["gross_profit"] = f.gross;
  data["net_profit"] = f.net;
  data["measure"] = gross ? "gross_profit" : "net_profit";
  data["stock_valued"] = f.stock_valued;
  data["period"] = period ? period->label_en : "year to date";
  return json{{"answer", answer}, {"data", data}, {"link", link_to("/reports/pl", period, "View P&L →")}};
}

// Sales month by month over the period (the running financial year to date
// by default), the statement's sales figure of each month: without GST.
json h_sales_by_month(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&,
                      const std::string& lang, const Scope& scope) {
  const bool hindi = lang == "hi";
  std::optional<Period> period = resolve_period(tokens);
  const Date today = tarvelo::today();
  // Without a period, the range runs from April 1 of the financial year's start to today.
  const Date from = period ? period->from : Date{today.financial_year_start(), 4, 1};
  const Date to = period ? period->to : today;
  std::map<std::string, double> months;
  double total = 0;
  auto db = store::get_db();
  const reports::SharedLedgerSums one_read;  // the statement's sums and the months' come from one read
  for (int64_t id : _scope_ids(company_id, scope)) {
    std::set<std::string> sales_ledgers;
    // Sales ledgers are those whose primary group in the statement's totals is "Sales Accounts",
    // so the monthly sums follow the statement's sales. The set is rebuilt for each company.
    for (const auto& ledger : reports::profit_and_loss_totals(db, id, from.iso(), to.iso())) {
      if (ledger.primary_group == "Sales Accounts") sales_ledgers.insert(ledger.name);
    }
    for (const auto& sum : reports::ledger_month_sums(db, id, from.iso(), to.iso())) {
      if (!sales_ledgers.count(sum.ledger)) continue;
      // One row per month text, added over every company of the scope, with no per-firm lines.
      // std::map orders the rows by ascending month text.
      months[sum.month] += sum.amount;
      total += sum.amount;
    }
  }
  std::string answer = std::string(hindi ? "Mahine-war bikri" : "Month-wise sales") + " (" +
                       (period ? (hindi ? period->label_hi : period->label_en)
                               : reports::_range_label(from, to)) +
                       (hindi ? ", GST ke bina):" : ", without GST):");
  json rows = json::array();
  for (const auto& [month, amount] : months) {
    answer += "\n  • " + reports::month_label(month) + ": " + rupees(amount);
    rows.push_back(json{{"month", month}, {"amount", amount}});
  }
  // An empty range still ends with a Total line of ₹0.
  if (months.empty()) answer += hindi ? "\n  Is samay mein koi bikri nahi." : "\n  No sales in this period.";
  answer += (hindi ? "\n  Kul: " : "\n  Total: ") + rupees(total);
  json data = {{"from", from.iso()}, {"to", to.iso()}, {"total", total}, {"measure", "sales"}, {"months", rows}};
  return json{{"answer", answer}, {"data", data},
              {"link", json{{"href", "/reports/pl?from_date=" + from.iso() + "&to_date=" + to.iso()}, {"label", "View P&L →"}}}};
}

// The GST summary's net payable for the period (the year's balances without
// one), with output tax and input credit.
json h_gst_payable(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>&, const std::string& lang,
                   const Scope& scope) {
  const bool hindi = lang == "hi";
  const auto period = resolve_period(tokens);
  double output = 0, input = 0, net = 0;
  std::string lines;
  for (int64_t id : _scope_ids(company_id, scope)) {
    // A period uses the period-alone summary and otherwise the year's. Each key must hold a
    // number, or get<double> throws.
    const json summary = period ? gst::get_gst_summary_for_period_alone(id, period->from.iso(), period->to.iso())
                                : gst::get_gst_summary(id);
    output += summary["output_tax"].get<double>();
    input += summary["input_tax"].get<double>();
    net += summary["net_payable"].get<double>();
    // Per-firm lines appear only for scopes of two or more, in scope order and unsorted, unlike
    // firm_lines.
    if (scope && scope->size() > 1) lines += "\n  " + firm_label(id, scope) + " " + rupees(summary["net_payable"].get<double>());
  }
  const std::string label = period ? (hindi ? period->label_hi : period->label_en) : (hindi ? "ab tak" : "year to date");
  // The wording follows the sign of net, and the amount is a magnitude. For example, a net of -300
  // reads "GST credit carried (...): ₹300".
  std::string answer = net >= 0 ? (hindi ? "GST dena hai (" : "GST payable (") + label + "): " + rupees(net)
                                : (hindi ? "GST credit bacha (" : "GST credit carried (") + label + "): " + rupees(net);
  answer += (hindi ? "\n  Output tax: " : "\n  Output tax: ") + rupees(output);
  answer += (hindi ? "\n  Input tax credit: " : "\n  Input tax credit: ") + rupees(input);
  answer += lines;
  json data = period_data(period);
  data["total"] = net;
  data["output_tax"] = output;
  data["input_tax"] = input;
  data["measure"] = "gst_net_payable";
  return json{{"answer", answer}, {"data", data}, {"link", link_to("/reports/gst", period, "View GST summary →")}};
}

// The TDS ledgers under Duties & Taxes with their balances: what is due to
// the government (a credit) less what stands in debit.
json h_tds_payable(int64_t company_id, const TokenSet&, const std::vector<std::string>&, const std::string& lang,
                   const Scope& scope) {
  const bool hindi = lang == "hi";
  // Balances of the ledgers under groups matched by "dut", across every company of the scope. The
  // question's tokens are unused, so no period applies.
  const GroupSum taxes = _sum_by_groups(_scope_ids(company_id, scope), {"dut"}, false);
  double total = 0;
  std::string lines;
  json items = json::array();
  for (const auto& item : taxes.items) {
    // A ledger counts only when it is an income tax ledger and also matches "tds". The suffix
    // marks a negative balance Dr and a positive one Cr, with none for zero.
    if (!gst::is_income_tax_ledger(item.name) || !_group_like(item.name, {"tds"})) continue;
    total += item.balance;
    lines += "\n  • " + _firm_prefix(item.company_id, scope) + item.name + ": " + rupees(item.balance) +
             (item.balance < 0 ? " Dr" : item.balance > 0 ? " Cr" : "");
    items.push_back(to_json(item));
  }
  // With no matching ledger, the reply has total 0, an empty item list and no measure.
  if (items.empty()) {
    return json{{"answer", hindi ? "Koi TDS ledger nahi mila." : "No TDS ledger found."}, {"data", {{"total", 0}, {"items", items}}}};
  }
  // A total of zero or more is payable. A negative total is shown as a magnitude under the
  // debit-balance wording.
  std::string answer = total >= 0 ? (hindi ? "TDS dena hai: " : "TDS payable: ") + rupees(total)
                                  : (hindi ? "TDS (debit balance): " : "TDS (debit balance): ") + rupees(total);
  answer += lines;
  return json{{"answer", answer}, {"data", {{"total", total}, {"items", items}, {"measure", "tds_payable"}}}};
}

}  // namespace tarvelo::query
