// The simulator's books: the generator is deterministic, its vouchers
// balance, and every balance Tally would report agrees with the vouchers.
#include <gtest/gtest.h>

#include <map>

#include "tally-sim/books.hpp"
#include "tally-sim/generator.hpp"

namespace tarvelo::sim {
namespace {

// Default name and seed for the small test company. Today is 20 August 2025, which lies in the
// second financial year of the books.
GeneratorOptions small(const std::string& name = "Test Traders", std::uint64_t seed = 7) {
  GeneratorOptions o;
  o.name = name;
  o.seed = seed;
  o.ledgers = 50;
  o.vouchers_per_year = 400;
  o.stock_items = 12;
  o.today = Date{2025, 8, 20};
  return o;
}

// Built once through a function-local static and shared read-only by the tests that do not need
// their own options.
const Company& sample() {
  static const Company c = generate_company(small());
  return c;
}

TEST(TallySimGenerator, SameOptionsGiveTheSameBooksAndOtherSeedsOrNamesDiffer) {
  // Compares the whole books as serialized JSON text.
  auto dump = [](const GeneratorOptions& o) { return books_to_json({generate_company(o)}).dump(); };
  EXPECT_EQ(dump(small()), dump(small()));
  EXPECT_NE(dump(small("Test Traders", 8)), dump(small()));
  // Two companies generated with one seed must still differ.
  auto a = generate_company(small("Alpha Traders")), b = generate_company(small("Beta Traders"));
  EXPECT_NE(books_to_json({a})["companies"][0]["vouchers"], books_to_json({b})["companies"][0]["vouchers"]);
}

TEST(TallySimGenerator, CoversBothYearsUpToTodayWithBalancedVouchers) {
  const Company& c = sample();
  // The books begin on 1 April 2024, the start of the financial year before the one holding today.
  EXPECT_EQ(c.books_from, (Date{2024, 4, 1}));
  ASSERT_FALSE(c.vouchers.empty());
  EXPECT_LT(c.vouchers.front().date, (Date{2024, 5, 1}));
  EXPECT_LE(c.vouchers.back().date, c.today);
  EXPECT_GT(c.vouchers.back().date, (Date{2025, 7, 31}));
  std::map<std::string, int> types;
  for (std::size_t k = 0; k < c.vouchers.size(); ++k) {
    const Voucher& v = c.vouchers[k];
    // Vouchers must be sorted by date, non-decreasing; vouchers_in relies on this order.
    if (k > 0) {
      ASSERT_LE(c.vouchers[k - 1].date, v.date);
    }
    Paise sum = 0;
    for (const auto& l : voucher_lines(v)) sum += l.amount;
    // Each voucher balances: its signed lines sum to exactly zero paise.
    ASSERT_EQ(sum, 0) << v.type << " " << v.number << " on " << v.date.iso();
    ASSERT_GE(voucher_lines(v).size(), 2u);
    ++types[v.type];
  }
  for (const char* t : {"Sales", "Purchase", "Payment", "Receipt", "Journal", "Contra"}) EXPECT_GT(types[t], 0) << t;
  // The current year holds about its share of the yearly rate (1 Apr to 20 Aug: 142 days).
  auto [first, last] = vouchers_in(c, {Date{2025, 4, 1}, Date{2026, 3, 31}});
  // 1 April to 20 August 2025 is 142 days inclusive, so about 400 × 142 / 365 ≈ 155.6 vouchers are
  // expected, within ±2.
  EXPECT_NEAR(static_cast<double>(last - first), 400.0 * 142 / 365, 2.0);
}

TEST(TallySimGenerator, HasStandardGroupsGstLedgersAndNamesThatNeedCare) {
  const Company& c = sample();
  for (const char* g : {"Sales Accounts", "Purchase Accounts", "Sundry Debtors", "Sundry Creditors", "Duties & Taxes",
                        "Bank Accounts", "Cash-in-Hand", "Direct Expenses", "Indirect Expenses", "Direct Incomes",
                        "Indirect Incomes", "Capital Account", "Fixed Assets", "Stock-in-Hand", "Secured Loans"})
    EXPECT_GE(find_group(c, g), 0) << g;
  for (const char* l : {"Output CGST", "Output SGST", "Output IGST", "Input CGST", "Gupta & Sons",
                        "Mehta Agencies <Old A/c>", "Sharma's Kitchen", "\"Shree\" Balaji Stores",
                        "श्री गणेश ट्रेडर्स"})
    EXPECT_GE(find_ledger(c, l), 0) << l;
  // The sample asked for 50 ledgers and gets exactly 50.
  EXPECT_EQ(c.ledgers.size(), 50u);
  // The smallest company still has every name that needs escaping.
  GeneratorOptions tiny = small();
  tiny.ledgers = 5;
  Company t = generate_company(tiny);
  // Asking for 5 ledgers still yields 49, so the names that need escaping are always present.
  EXPECT_EQ(t.ledgers.size(), 49u);
  EXPECT_GE(find_ledger(t, "Mehta Agencies <Old A/c>"), 0);
  GeneratorOptions big = small();
  big.ledgers = 300;
  EXPECT_EQ(generate_company(big).ledgers.size(), 300u);
  EXPECT_EQ(c.stock_items.size(), 12u);
}

// Independent recomputation: closing = opening + that period's lines, with
// profit-and-loss ledgers starting each financial year at zero.
TEST(TallySimBalances, LedgerClosingsAgreeWithVoucherLinesForYearsAndPeriods) {
  const Company& c = sample();
  // The periods are the current year, the previous year, and a quarter inside the previous year,
  // so openings are checked mid-year too.
  const std::vector<Period> periods = {
      {Date{2025, 4, 1}, Date{2026, 3, 31}}, {Date{2024, 4, 1}, Date{2025, 3, 31}}, {Date{2024, 10, 1}, Date{2024, 12, 31}}};
  for (const Period& p : periods) {
    BalanceSheet b = compute_balances(c, p);
    std::vector<Paise> before(c.ledgers.size()), within(c.ledgers.size());
    // The start of the financial year that contains p.from; profit-and-loss ledgers reset there.
    Date fy{p.from.financial_year_start(), 4, 1};
    for (const Voucher& v : c.vouchers)
      for (const auto& l : voucher_lines(v)) {
        if (v.date < p.from) {
          int primary = primary_group_of(c, c.ledgers[l.ledger].parent);
          bool pnl = is_profit_and_loss_group(c.groups[primary].name);
          // Before the period, balance-sheet ledgers carry every line. Profit-and-loss ledgers
          // carry only lines on or after that year's start, so a June 2024 sales line counts in
          // the October 2024 opening but not in the April 2025 one.
          if (!pnl || !(v.date < fy)) before[l.ledger] += l.amount;
        } else if (!(p.to < v.date)) {
          within[l.ledger] += l.amount;
        }
      }
    for (std::size_t i = 0; i < c.ledgers.size(); ++i) {
      int primary = primary_group_of(c, c.ledgers[i].parent);
      // A profit-and-loss ledger's own opening figure is dropped, as those ledgers start each year
      // at zero.
      Paise opening = (is_profit_and_loss_group(c.groups[primary].name) ? 0 : c.ledgers[i].opening) + before[i];
      ASSERT_EQ(b.ledgers[i].opening, opening) << c.ledgers[i].name << " from " << p.from.iso();
      ASSERT_EQ(b.ledgers[i].closing, opening + within[i]) << c.ledgers[i].name << " to " << p.to.iso();
    }
  }
}

TEST(TallySimBalances, GroupsSumTheirLedgersAndSubGroupsAndStockInHandCarriesStock) {
  const Company& c = sample();
  BalanceSheet b = compute_balances(c, {Date{2025, 4, 1}, Date{2026, 3, 31}});
  for (std::size_t g = 0; g < c.groups.size(); ++g) {
    // These two are skipped, since Stock-in-Hand carries stock value that no ledger holds and
    // Current Assets includes it.
    if (c.groups[g].name == "Stock-in-Hand" || c.groups[g].name == "Current Assets") continue;
    Paise sum = 0;
    for (std::size_t i = 0; i < c.ledgers.size(); ++i)
      if (c.ledgers[i].parent == c.groups[g].name) sum += b.ledgers[i].closing;
    for (std::size_t s = 0; s < c.groups.size(); ++s)
      if (c.groups[s].parent == c.groups[g].name) sum += b.groups[s].closing;
    EXPECT_EQ(b.groups[g].closing, sum) << c.groups[g].name;
  }
  // Stock-in-Hand: the stock's value at cost, as a debit.
  Paise stock = 0;
  for (std::size_t s = 0; s < c.stock_items.size(); ++s) {
    ASSERT_GE(b.stock_closing_qty_milli[s], 0) << c.stock_items[s].name;
    // Quantity is in thousandths, and adding 500 before dividing by 1000 rounds half up. For
    // example, 2500 × 1999 = 4997500, plus 500 gives 4998000, which divided by 1000 is 4998 paise.
    stock += (b.stock_closing_qty_milli[s] * c.stock_items[s].cost_rate + 500) / 1000;
  }
  // The stock value shows as a debit, hence negative.
  EXPECT_EQ(b.groups[find_group(c, "Stock-in-Hand")].closing, -stock);
  EXPECT_GT(stock, 0);
}

TEST(TallySimBalances, OpeningTrialBalanceBalancesAndStockNeverGoesNegative) {
  const Company& c = sample();
  // A one-day period at the first date of the books makes each opening the opening trial balance.
  BalanceSheet b = compute_balances(c, {c.books_from, c.books_from});
  Paise primaries = 0;
  for (std::size_t g = 0; g < c.groups.size(); ++g)
    if (c.groups[g].parent.empty()) primaries += b.groups[g].opening;
  EXPECT_LE(std::llabs(primaries), 1) << "opening trial balance differs by " << primaries;

  std::vector<std::int64_t> stock;
  for (const auto& it : c.stock_items) stock.push_back(it.opening_qty_milli);
  for (const Voucher& v : c.vouchers)
    for (const auto& i : v.inventory) {
      // Inward vouchers add quantity and others remove it, checked after each line in voucher date
      // order.
      stock[i.item] += v.stock_inward ? i.qty_milli : -i.qty_milli;
      ASSERT_GE(stock[i.item], 0) << c.stock_items[i.item].name << " on " << v.date.iso();
    }
}

TEST(TallySimBooksFile, RoundTripsThroughJson) {
  auto doc = books_to_json({sample()});
  auto again = books_to_json(books_from_json(doc));
  // Serializing, reading back and serializing again must give identical text.
  EXPECT_EQ(doc.dump(), again.dump());
}

TEST(TallySimBooksFile, RejectsMalformedBooksWithAClearMessage) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"nope": 1})", "\"companies\" list"},
      {R"({"companies": []})", "no companies"},
      {R"({"companies": [{"today": "2025-05-01"}]})", "missing \"name\""},
      {R"({"companies": [{"name": "A", "today": "2025-13-01"}]})", "not a date"},
      {R"({"companies": [{"name": "A", "ledgers": [{"name": "X", "parent": "No Such Group"}]}]})", "unknown group"},
      {R"({"companies": [{"name": "A", "vouchers": [{"date": "2025-04-02", "type": "Sales", "lines": [{"ledger": "Ghost", "amount": 1}]}]}]})",
       "unknown ledger"},
      {R"({"companies": [{"name": "A"}, {"name": "A"}]})", "duplicate company"},
      {R"({"companies": [{"name": "A", "ledgers": [{"name": "X", "parent": "Cash-in-Hand", "opening": "lots"}]}]})",
       "expected a number"},
  };
  // Each malformed document must throw std::runtime_error whose message contains the case's
  // fragment. Being accepted is recorded as a failure.
  for (const auto& k : cases) {
    try {
      books_from_json(nlohmann::json::parse(k.json));
      ADD_FAILURE() << "accepted " << k.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
  }
}

TEST(TallySimText, AmountsUseIndianGroupingAndQuantitiesTheirUnit) {
  const std::pair<Paise, const char*> amounts[] = {
      {0, "0.00"},           {5, "0.05"},           {-100000, "-1,000.00"},         {12345650, "1,23,456.50"},
      {99999, "999.99"},     {10000000, "1,00,000.00"}, {1234567890123, "12,34,56,78,901.23"}};
  // Indian grouping keeps the last three digits together, then pairs: 12345650 paise is
  // 1,23,456.50.
  for (const auto& [p, text] : amounts) EXPECT_EQ(format_amount(p), text);
  StockItem nos;
  nos.unit = "Nos";
  StockItem kgs;
  kgs.unit = "Kgs";
  kgs.unit_decimals = 3;
  EXPECT_EQ(format_qty(10000, nos), "10 Nos");
  // Quantities are in thousandths. 2500 with three unit decimals is 2.500 Kgs, while Nos shows
  // 10000 as a whole 10.
  EXPECT_EQ(format_qty(2500, kgs), "2.500 Kgs");
  EXPECT_EQ(format_qty(-5000, nos), "-5 Nos");
}

}  // namespace
}  // namespace tarvelo::sim
