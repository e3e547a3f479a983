// The simulator's companies read like a going trading concern, whatever the
// seed: margins, growth, stock holding, debtors, banks, tax rates and the big
// cost heads a chartered accountant expects, worked out from the books
// themselves (the balances Tally would report) for the previous year and for
// the current year up to a mid-year today.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tally-sim/books.hpp"
#include "tally-sim/generator.hpp"

namespace tarvelo::sim {
namespace {

double rupees(Paise p) { return static_cast<double>(p) / 100.0; }

// The trading and profit and loss figures of a span, from the group balances.
struct Statement {
  double sales = 0, cogs = 0, gross = 0, net = 0, closing_stock = 0;
  long days = 0;
};

Statement statement_of(const Company& c, const Period& p) {
  const BalanceSheet b = compute_balances(c, p);
  auto closing = [&](const char* group) { return rupees(b.groups[find_group(c, group)].closing); };
  auto opening = [&](const char* group) { return rupees(b.groups[find_group(c, group)].opening); };
  Statement s;
  s.sales = closing("Sales Accounts") + closing("Direct Incomes");
  const double opening_stock = -opening("Stock-in-Hand");
  s.closing_stock = -closing("Stock-in-Hand");
  s.cogs = opening_stock - closing("Purchase Accounts") - closing("Direct Expenses") - s.closing_stock;
  s.gross = s.sales - s.cogs;
  s.net = s.gross + closing("Indirect Incomes") + closing("Indirect Expenses");
  s.days = p.to.to_days() - p.from.to_days() + 1;
  return s;
}

// Debtors with part of their balance older than 90 days on `today`, the
// balance matched against their latest bills first.
std::pair<int, int> overdue_debtors(const Company& c, const Date& today) {
  const BalanceSheet b = compute_balances(c, {c.books_from, today});
  std::map<int, std::vector<std::pair<Date, Paise>>> bills;  // debits by date
  for (const Voucher& v : c.vouchers) {
    if (today < v.date) break;
    for (const FlatLine& l : voucher_lines(v))
      if (l.amount < 0) bills[l.ledger].push_back({v.date, -l.amount});
  }
  int owing = 0, overdue = 0;
  for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
    if (c.ledgers[i].parent != "Sundry Debtors" || b.ledgers[i].closing >= 0) continue;
    ++owing;
    Paise left = -b.ledgers[i].closing;
    const auto& mine = bills[static_cast<int>(i)];
    for (auto it = mine.rbegin(); it != mine.rend() && left > 0; ++it) {
      if (today.to_days() - it->first.to_days() > 90) break;
      left -= it->second;
    }
    if (left > 0) ++overdue;  // older bills (or the opening balance) are still unpaid
  }
  return {owing, overdue};
}

GeneratorOptions company(std::uint64_t seed, const std::string& name, Date today) {
  GeneratorOptions o;
  o.name = name;
  o.seed = seed;
  o.ledgers = 80;
  o.vouchers_per_year = 1500;
  o.stock_items = 30;
  o.today = today;
  return o;
}

TEST(TallySimEconomics, GeneratedCompaniesLookLikeAGoingTradingConcern) {
  std::vector<GeneratorOptions> companies = {sample_options(Date{2025, 9, 15})};
  const std::vector<std::pair<std::uint64_t, const char*>> seeds = {
      {1, "Alpha Traders"}, {7, "Test Traders"}, {42, "Kumar Distributors"}, {2024, "Nair & Sons"}};
  for (const auto& [seed, name] : seeds) companies.push_back(company(seed, name, Date{2025, 11, 20}));
  companies.push_back(company(99, "Small Books Co", Date{2026, 2, 10}));
  companies.back().ledgers = 50;
  companies.back().vouchers_per_year = 400;
  companies.back().stock_items = 12;

  for (const GeneratorOptions& o : companies) {
    SCOPED_TRACE(o.name + " seed " + std::to_string(o.seed));
    const Company c = generate_company(o);
    const Date fy = current_fy_start(c);
    const long elapsed = o.today.to_days() - fy.to_days();
    const Statement prev = statement_of(c, {c.books_from, fy.add_days(-1)});
    const Statement curr = statement_of(c, {fy, o.today});
    const Statement same_span = statement_of(c, {c.books_from, c.books_from.add_days(elapsed)});

    for (const Statement* s : {&prev, &curr}) {
      const char* year = s == &prev ? "previous year" : "current year";
      ASSERT_GT(s->sales, 0) << year;
      EXPECT_GE(s->gross / s->sales, 0.15) << year;
      EXPECT_LE(s->gross / s->sales, 0.35) << year;
      EXPECT_GE(s->net / s->sales, 0.02) << year;
      EXPECT_LE(s->net / s->sales, 0.12) << year;
      const double stock_days = s->closing_stock / s->cogs * static_cast<double>(s->days);
      EXPECT_GE(stock_days, 30) << year;
      EXPECT_LE(stock_days, 120) << year;
    }
    const double growth = curr.sales / same_span.sales - 1;
    EXPECT_GE(growth, -0.10);
    EXPECT_LE(growth, 0.30);

    // Most debtors pay inside 90 days; a few are overdue.
    const auto [owing, overdue] = overdue_debtors(c, o.today);
    EXPECT_GE(overdue, 1);
    EXPECT_LE(overdue * 3, owing) << overdue << " of " << owing << " debtors overdue";

    // The current accounts stay in credit at every month end; the overdraft
    // account is the one that is drawn on.
    int drawn_months = 0;
    for (Date first = c.books_from;;) {
      const Date next = first.month == 12 ? Date{first.year + 1, 1, 1} : Date{first.year, first.month + 1, 1};
      const Date month_end = next.add_days(-1);
      if (o.today < month_end) break;
      const BalanceSheet b = compute_balances(c, {c.books_from, month_end});
      for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
        if (c.ledgers[i].parent == "Bank Accounts") {
          EXPECT_LE(b.ledgers[i].closing, 0) << c.ledgers[i].name << " on " << month_end.iso();
        }
        if (c.ledgers[i].parent == "Bank OD A/c" && b.ledgers[i].closing > 0) ++drawn_months;
      }
      first = next;
    }
    EXPECT_GE(drawn_months, 3);

    // GST at 5, 12 and 18 per cent only, all three in use.
    std::set<int> rates;
    for (const StockItem& it : c.stock_items) rates.insert(it.gst_rate);
    EXPECT_EQ(rates, (std::set<int>{5, 12, 18}));

    // Salaries, rent and freight are the biggest cost heads of the year.
    const BalanceSheet year = compute_balances(c, {c.books_from, fy.add_days(-1)});
    std::vector<std::pair<Paise, std::string>> heads;
    for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
      const int primary = primary_group_of(c, c.ledgers[i].parent);
      if (primary < 0) continue;
      const std::string& group = c.groups[primary].name;
      if (group == "Indirect Expenses" || group == "Direct Expenses") heads.push_back({-year.ledgers[i].closing, c.ledgers[i].name});
    }
    std::sort(heads.rbegin(), heads.rend());
    ASSERT_GE(heads.size(), 3u);
    std::set<std::string> top = {heads[0].second, heads[1].second, heads[2].second};
    EXPECT_EQ(top, (std::set<std::string>{"Salary", "Rent", "Freight Inward"}))
        << heads[0].second << ", " << heads[1].second << ", " << heads[2].second << ", " << heads[3].second;
  }
}

}  // namespace
}  // namespace tarvelo::sim
