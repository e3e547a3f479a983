/*
 * Assembles the CMA record of one company from three sources: its stored group balances, a scan of
 * its indirect-expense ledgers for depreciation and interest, and its profile's growth rate.
 * get_cma_data fills two YearFigures, one for the previous year and one for the synced year. It
 * passes them, with the group figures, to separate builders for the operating statement, the two
 * balance-sheet tables, the working-capital map and the lending ratios. The ratios read the stock,
 * debtor and creditor days from the working-capital record already stored in the result, so that
 * map must be built first. Rows are ordered JSON, so their insertion order is the display order.
 */
#include "reports/cma.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "reports/figures.hpp"
#include "reports/ratios.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// A figure for the previous and the synced year; operator+ and operator- below work column by
// column.
struct Pair {
  double prev = 0;
  double curr = 0;
};

// Depreciation and interest from the ledgers filed directly under "Indirect
// Expenses" (current from |closing|, previous from |previous-year column|).
// A ledger counts once in interest even when it names several of its words,
// and may count in both depreciation and interest.
struct LedgerCharges {
  Pair depreciation;
  Pair interest;
};

LedgerCharges ledger_charges(SQLite::Database& db, int64_t company_id) {
  LedgerCharges charges;
  SQLite::Statement statement(db,
                              "SELECT name, ABS(COALESCE(closing_balance, 0)), ABS(COALESCE(prev_year_balance, 0))"
                              " FROM ledgers WHERE company_id = ? AND primary_group = 'Indirect Expenses'"
                              " AND (closing_balance != 0 OR prev_year_balance != 0)"
                              " ORDER BY ABS(closing_balance) DESC");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    // The name is matched, as lower_ascii returns it, against lower-case words.
    std::string name = lower_ascii(statement.getColumn(0).getString());
    double curr = statement.getColumn(1).getDouble();
    double prev = statement.getColumn(2).getDouble();
    // Depreciation and interest are separate tests, so a ledger named "interest on depreciation
    // fund" adds to both. The interest words form one condition, so a ledger naming both
    // "interest" and "finance" still adds only once.
    if (name.find("deprec") != std::string::npos) {
      charges.depreciation.curr += curr;
      charges.depreciation.prev += prev;
    }
    if (name.find("interest") != std::string::npos || name.find("finance") != std::string::npos ||
        name.find("bank charge") != std::string::npos) {
      charges.interest.curr += curr;
      charges.interest.prev += prev;
    }
  }
  return charges;
}

// Operating-statement rows always carry "bold" and a projected column; "highlight" appears only
// when it is set.
json statement_row(const char* item, double prev, double curr, double proj, bool bold, bool highlight = false) {
  json row = json::object();
  row["item"] = item;
  row["prev"] = prev;
  row["curr"] = curr;
  row["proj"] = proj;
  row["bold"] = bold;
  if (highlight) row["highlight"] = true;
  return row;
}

// Bit flags for bs_row, combined with |: kBold | kHighlight is 3.
enum Flags { kPlain = 0, kBold = 1, kHighlight = 2, kSection = 4 };

// Unlike statement_row, only the flags that are set become keys, and there is no projected column.
json bs_row(const char* item, Pair figure, int flags = kPlain) {
  json row = json::object();
  row["item"] = item;
  row["prev"] = figure.prev;
  row["curr"] = figure.curr;
  if (flags & kBold) row["bold"] = true;
  if (flags & kHighlight) row["highlight"] = true;
  if (flags & kSection) row["section"] = true;
  return row;
}

json amount_days(double amount, int64_t days) {
  json item = json::object();
  item["amount"] = amount;
  item["days"] = days;
  return item;
}

json ratio_row(const char* name, json value, const char* norm, const char* unit) {
  json row = json::object();
  row["name"] = name;
  row["value"] = std::move(value);
  row["norm"] = norm;
  row["unit"] = unit;
  return row;
}

// Days of a monthly figure held in `amount`: amount / monthly × 30, rounded;
// 0 when the monthly figure is 0.
int64_t days_of(double amount, double monthly) { return monthly == 0 ? 0 : round_whole(amount / monthly * 30); }

// The profit-and-loss figures of one year.
struct YearFigures {
  double sales = 0, other_income = 0, purchases = 0, direct = 0, indirect = 0;
  double opening_stock = 0, closing_stock = 0, depreciation = 0, interest = 0;
  // Example: purchases 600, direct expenses 100, opening stock 200 and closing stock 300 give cogs
  // 600; on sales 1000, gross profit is 400.
  double cogs() const { return purchases + direct + opening_stock - closing_stock; }
  double gross_profit() const { return sales - cogs(); }
  // Indirect expenses already include the depreciation and interest ledgers. Both are taken out
  // here and subtracted again in pbt, so pbt equals gross profit plus other income less all
  // indirect expenses. Continuing the example: indirect 250 with depreciation 50 and interest 30
  // gives 170; other income 20 gives PBDIT 250 and PBT 170.
  double operating_expenses() const { return indirect - depreciation - interest; }
  double pbdit() const { return gross_profit() + other_income - operating_expenses(); }
  double pbt() const { return pbdit() - depreciation - interest; }
};

Pair pair_of(const GroupFigures& g, const std::string& name) { return Pair{g.prev(name), g.curr(name)}; }
Pair operator+(Pair a, Pair b) { return Pair{a.prev + b.prev, a.curr + b.curr}; }
Pair operator-(Pair a, Pair b) { return Pair{a.prev - b.prev, a.curr - b.curr}; }

// Projections scale the synced year by the growth fraction. Sales, other income, purchases, direct
// costs, cost of sales, gross profit and PBDIT grow by 1 + growth; operating expenses by 1 +
// growth/2; PBT by 1 + 1.2 × growth. Depreciation grows by 1.1, interest stays unchanged and the
// stock change is 0. At 15 % growth, a PBT of 170 projects to 170 × 1.18 = 200.6.
json operating_statement(const YearFigures& p, const YearFigures& c, double g) {
  double proj_sales = c.sales * (1 + g);
  double proj_other = c.other_income * (1 + g);
  double proj_pbt = c.pbt() * (1 + 1.2 * g);
  return json::array({
      statement_row("Net Sales / Revenue", p.sales, c.sales, proj_sales, false),
      statement_row("Other Income", p.other_income, c.other_income, proj_other, false),
      statement_row("Total Income", p.sales + p.other_income, c.sales + c.other_income, proj_sales + proj_other, true),
      statement_row("Cost of Raw Materials / Purchases", p.purchases, c.purchases, c.purchases * (1 + g), false),
      statement_row("Direct Expenses", p.direct, c.direct, c.direct * (1 + g), false),
      statement_row("Increase/Decrease in Stock", p.closing_stock - p.opening_stock,
                    c.closing_stock - c.opening_stock, 0, false),
      statement_row("Cost of Sales", p.cogs(), c.cogs(), c.cogs() * (1 + g), true),
      statement_row("Gross Profit", p.gross_profit(), c.gross_profit(), c.gross_profit() * (1 + g), true, true),
      statement_row("Selling, Admin & Other Expenses", p.operating_expenses(), c.operating_expenses(),
                    c.operating_expenses() * (1 + 0.5 * g), false),
      statement_row("PBDIT (Profit Before Dep, Interest & Tax)", p.pbdit(), c.pbdit(), c.pbdit() * (1 + g), true),
      statement_row("Depreciation", p.depreciation, c.depreciation, c.depreciation * 1.1, false),
      statement_row("Interest & Finance Charges", p.interest, c.interest, c.interest, false),
      statement_row("Profit Before Tax", p.pbt(), c.pbt(), proj_pbt, true, true),
      // A loss carries no tax, while the profit after tax stays 0.75 × PBT.
      statement_row("Tax Provision (estimated 25%)", std::max(p.pbt() * 0.25, 0.0), std::max(c.pbt() * 0.25, 0.0),
                    std::max(proj_pbt * 0.25, 0.0), false),
      statement_row("Net Profit After Tax", p.pbt() * 0.75, c.pbt() * 0.75, proj_pbt * 0.75, true, true),
  });
}

// Total Debt is read from the "Loans (Liability)" group itself, not summed from the two loan rows
// above it, so the three rows can differ. Net worth is capital plus reserves.
json balance_sheet_sources(const GroupFigures& g) {
  Pair capital = pair_of(g, "Capital Account"), reserves = pair_of(g, "Reserves & Surplus");
  Pair loans = pair_of(g, "Loans (Liability)");
  return json::array({
      bs_row("Capital / Share Capital", capital),
      bs_row("Reserves & Surplus", reserves),
      bs_row("Net Worth (A)", capital + reserves, kBold),
      bs_row("Secured Loans (Term Loans)", pair_of(g, "Secured Loans")),
      bs_row("Unsecured Loans", pair_of(g, "Unsecured Loans")),
      bs_row("Total Debt (B)", loans, kBold),
      bs_row("Total Liabilities (A+B)", capital + reserves + loans, kBold | kHighlight),
  });
}

// Section heading rows carry zero figures with the section flag. Other current liabilities are
// total current liabilities less creditors.
json balance_sheet_application(const GroupFigures& g) {
  Pair ca = pair_of(g, "Current Assets"), cl = pair_of(g, "Current Liabilities");
  Pair debtors = pair_of(g, "Sundry Debtors"), creditors = pair_of(g, "Sundry Creditors");
  // Cash and bank is the sum of the two groups' stored figures, taken column by column.
  Pair cash_bank = pair_of(g, "Cash-in-Hand") + pair_of(g, "Bank Accounts");
  return json::array({
      bs_row("Fixed Assets (Net)", pair_of(g, "Fixed Assets")),
      bs_row("Investments", pair_of(g, "Investments")),
      bs_row("Current Assets:", Pair{}, kBold | kSection),
      bs_row("  Stock-in-Hand", pair_of(g, "Stock-in-Hand")),
      bs_row("  Sundry Debtors", debtors),
      bs_row("  Cash & Bank", cash_bank),
      // Stock stays inside "other" here, unlike the working-capital map.
      bs_row("  Other Current Assets", ca - debtors - cash_bank),
      bs_row("Total Current Assets (C)", ca, kBold),
      bs_row("Current Liabilities:", Pair{}, kBold | kSection),
      bs_row("  Sundry Creditors", creditors),
      bs_row("  Other Current Liabilities", cl - creditors),
      bs_row("Total Current Liabilities (D)", cl, kBold),
      bs_row("Net Working Capital (C-D)", ca - cl, kBold | kHighlight),
  });
}

// Stock and creditor days are measured against monthly purchases and debtor days against monthly
// sales; the other rows carry 0 days. Example: annual purchases of 1200000 give 100000 a month, so
// stock of 300000 is 300000 / 100000 × 30 = 90 days.
json working_capital(const GroupFigures& g, const YearFigures& c) {
  double monthly_sales = c.sales / 12, monthly_purchase = c.purchases / 12;
  double stock = g.curr("Stock-in-Hand"), debtors = g.curr("Sundry Debtors");
  double cash = g.curr("Cash-in-Hand"), bank = g.curr("Bank Accounts");
  double creditors = g.curr("Sundry Creditors");
  double total_ca = g.curr("Current Assets"), total_cl = g.curr("Current Liabilities");
  json wc = json::object();
  wc["monthly_sales"] = monthly_sales;
  wc["monthly_purchase"] = monthly_purchase;
  wc["stock"] = amount_days(stock, days_of(stock, monthly_purchase));
  wc["debtors"] = amount_days(debtors, days_of(debtors, monthly_sales));
  wc["cash_bank"] = amount_days(cash + bank, 0);
  wc["other_ca"] = amount_days(total_ca - stock - debtors - cash - bank, 0);
  wc["total_ca"] = total_ca;
  wc["creditors"] = amount_days(creditors, days_of(creditors, monthly_purchase));
  wc["other_cl"] = amount_days(total_cl - creditors, 0);
  wc["total_cl"] = total_cl;
  wc["wc_gap"] = total_ca - total_cl;
  // Second method of lending: the borrower brings 25 % of current assets.
  wc["permissible_m2"] = std::max(0.75 * total_ca - total_cl, 0.0);
  return wc;
}

json lending_ratios(const GroupFigures& g, const YearFigures& c, const json& wc) {
  double ca = g.curr("Current Assets"), cl = g.curr("Current Liabilities");
  // A group the company lacks reaches debt_and_equity as nullopt rather than as 0.
  const DebtAndEquity leverage = debt_and_equity([&g](const std::string& name) -> std::optional<double> {
    if (!g.has(name)) return std::nullopt;
    return g.curr(name);
  });
  double net_worth = leverage.equity;
  double debt = leverage.debt;
  double pbt = c.pbt();
  // DSCR example: PBT 170, depreciation 50 and interest 30 give 250, over 0.2 × 500 debt + 30 =
  // 130, about 1.92. The net margin uses 0.75 × PBT, the operating statement's profit after tax,
  // and the turnover days are the working-capital figures, so both tables agree.
  return json::array({
      ratio_row("Current Ratio", ratio_or_zero(ca, cl), ">= 1.33", "x"),
      ratio_row("TOL/TNW", ratio_or_zero(debt + cl, net_worth), "<= 3.0", "x"),
      ratio_row(kTotalDebtToEquity, ratio_or_zero(debt, net_worth), "<= 2.0", "x"),
      // One fifth of the debt stands for the principal falling due in the year.
      ratio_row("DSCR", ratio_or_zero(pbt + c.depreciation + c.interest, 0.2 * debt + c.interest), ">= 1.5", "x"),
      ratio_row("Interest Coverage", ratio_or_zero(c.pbdit(), c.interest), ">= 2.0", "x"),
      ratio_row("ROCE (%)", percent_or_zero(pbt, net_worth + debt), "> 15%", "%"),
      ratio_row("Net Profit Margin", percent_or_zero(0.75 * pbt, c.sales), "> 5%", "%"),
      ratio_row("Gross Profit Margin", percent_or_zero(c.gross_profit(), c.sales), "> 20%", "%"),
      ratio_row("Stock Turnover (days)", wc["stock"]["days"], "< 90", "days"),
      ratio_row("Debtor Turnover (days)", wc["debtors"]["days"], "< 90", "days"),
      ratio_row("Creditor Turnover (days)", wc["creditors"]["days"], "< 90", "days"),
  });
}

}  // namespace

json get_cma_data(int64_t company_id) {
  auto db = store::get_db();
  GroupFigures g = GroupFigures::read(db, company_id);
  json company = store::query_one(db, "SELECT name FROM companies WHERE id = ?", company_id);
  json profile = store::query_one(db, "SELECT * FROM company_profile WHERE company_id = ?", company_id);
  LedgerCharges charges = ledger_charges(db, company_id);

  // The growth rate; a missing profile, or a percentage of 0 or empty, means 15 %.
  double growth_pct = 15;
  // The value is checked to be a number first, because get<double> throws on other JSON types. A
  // missing value, text, 0, infinity or NaN keeps 15 %; 12.5 gives a growth fraction of 0.125.
  if (profile.is_object() && profile["projected_growth_pct"].is_number() &&
      profile["projected_growth_pct"].get<double>() != 0 && std::isfinite(profile["projected_growth_pct"].get<double>())) {
    growth_pct = profile["projected_growth_pct"].get<double>();
  }
  double growth = growth_pct / 100;

  YearFigures curr, prev;
  curr.sales = g.curr("Sales Accounts") + g.curr("Direct Incomes");
  prev.sales = g.prev("Sales Accounts") + g.prev("Direct Incomes");
  curr.other_income = g.curr("Indirect Incomes");
  prev.other_income = g.prev("Indirect Incomes");
  curr.purchases = g.curr("Purchase Accounts");
  prev.purchases = g.prev("Purchase Accounts");
  curr.direct = g.curr("Direct Expenses");
  prev.direct = g.prev("Direct Expenses");
  curr.indirect = g.curr("Indirect Expenses");
  prev.indirect = g.prev("Indirect Expenses");
  // The stored previous-year column of "Stock-in-Hand" is this year's opening
  // stock and last year's closing stock; last year's opening is the stock
  // the sync fetched for that year's first day.
  curr.closing_stock = g.curr("Stock-in-Hand");
  curr.opening_stock = g.prev("Stock-in-Hand");
  prev.closing_stock = g.prev("Stock-in-Hand");
  prev.opening_stock = g["Stock-in-Hand"].prev_opening;
  curr.depreciation = charges.depreciation.curr;
  prev.depreciation = charges.depreciation.prev;
  curr.interest = charges.interest.curr;
  prev.interest = charges.interest.prev;

  json record = json::object();
  // Without a string name, the company name is empty.
  record["company_name"] = company.is_object() && company["name"].is_string() ? company["name"].get<std::string>() : "";
  record["profile"] = profile.is_object() ? profile : json::object();
  // The previous year is passed first, then the synced year.
  record["operating_statement"] = operating_statement(prev, curr, growth);
  record["balance_sheet_sources"] = balance_sheet_sources(g);
  record["balance_sheet_application"] = balance_sheet_application(g);
  record["working_capital"] = working_capital(g, curr);
  // Must come after the working-capital line, because the ratios read their days from
  // record["working_capital"].
  record["ratios"] = lending_ratios(g, curr, record["working_capital"]);
  // The whole percentage with its fraction dropped (12.5 gives 12). Taken
  // from the percentage itself: 100 × (29 / 100) is 28.999… in binary.
  record["growth_pct"] = static_cast<int64_t>(std::trunc(growth_pct));
  return record;
}

}  // namespace tarvelo::reports
