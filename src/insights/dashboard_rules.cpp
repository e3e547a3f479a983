/*
 * Turns plain year and period figures into dashboard findings without touching the store.
 * year_findings and period_findings each call a fixed sequence of rule functions, and every rule
 * appends to one shared Findings vector, so the output order is the call order. Each rule reads
 * only its figures struct and returns early when the amount it would divide by is not positive.
 * Depending on thresholds, a rule pushes no finding, one finding, or a few (at most three from a
 * list). period_days and period_label derive a range's length and its label from two Dates, and
 * the label uses the month names in kMonths.
 */
#include "insights/dashboard_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "format/indian.hpp"

namespace tarvelo::insights {
namespace {

using format::fmt;

// Growth of `now` over `before` in per cent; callers guard before > 0.
double growth(double now, double before) { return (now - before) / before * 100; }

// Growth bands: above 10% is positive, below -10% is negative, and 0 to 10% inclusive is "steady".
// A decline of up to 10% emits nothing. For example, 120 against 100 gives 20% (up), while 95
// against 100 gives -5% (silent).
void sales_growth(const YearFigures& f, Findings& out) {
  // Both years need positive sales: a zero previous year would divide by zero, and a zero current
  // year would read as a -100% decline.
  if (!(f.sales_prev > 0 && f.sales > 0)) return;
  const double g = growth(f.sales, f.sales_prev);
  if (g > 10) {
    out.push_back(finding("positive", "trending_up", "Sales up " + number(g, 1) + "% year-on-year",
                          "Revenue grew from " + fmt(f.sales_prev) + " to " + fmt(f.sales) +
                              ". Strong growth trajectory."));
  } else if (g < -10) {
    out.push_back(finding("negative", "trending_down",
                          "Sales declined " + number(std::abs(g), 1) + "% year-on-year",
                          "Revenue dropped from " + fmt(f.sales_prev) + " to " + fmt(f.sales) +
                              ". Needs attention."));
  } else if (g >= 0) {
    out.push_back(finding("info", "info", "Sales steady \u2014 up " + number(g, 1) + "%",
                          "Revenue grew modestly from " + fmt(f.sales_prev) + " to " + fmt(f.sales) +
                              "."));
  }
}

// Exactly one finding once sales are positive. Above 20% is strong, 0 to under 5% is low, below 0
// is a loss, and 5% to 20% inclusive is informational. For example, profit 3 on sales 100 is 3%,
// which is low.
void profit_margin(const YearFigures& f, Findings& out) {
  if (!(f.sales > 0)) return;
  const double profit = f.profit;
  const double m = profit / f.sales * 100;
  if (m > 20) {
    out.push_back(finding("positive", "check_circle", "Strong profit margin at " + number(m, 1) + "%",
                          "Net profit of " + fmt(profit) + " on sales of " + fmt(f.sales) +
                              ". Well above healthy threshold."));
  } else if (m >= 0 && m < 5) {
    out.push_back(finding("warning", "alert", "Low profit margin \u2014 only " + number(m, 1) + "%",
                          "Net profit is just " + fmt(profit) + " on " + fmt(f.sales) +
                              " revenue. Consider reducing expenses or increasing prices."));
  } else if (m < 0) {
    // The loss detail cites `expenses` (the statement's charges against revenue), not the cost
    // total `total_expenses`.
    out.push_back(finding("negative", "alert", "Net loss of " + fmt(profit),
                          "Expenses (" + fmt(f.expenses) + ") exceed sales (" + fmt(f.sales) +
                              "). Urgent review needed."));
  } else {
    out.push_back(finding("info", "info", "Profit margin at " + number(m, 1) + "%",
                          "Net profit of " + fmt(profit) + " on " + fmt(f.sales) + " in sales."));
  }
}

// One warning per outlier, capped at three even if the vector is longer; each warning quotes the
// same debtor average.
void debtor_outliers(const YearFigures& f, Findings& out) {
  for (std::size_t i = 0; i < f.debtor_outliers.size() && i < 3; ++i) {
    const auto& d = f.debtor_outliers[i];
    out.push_back(finding("warning", "alert", d.name + " \u2014 outstanding " + fmt(d.amount),
                          "This debtor's balance is unusually high (average is " + fmt(f.debtor_avg) +
                              "). Follow up on collection."));
  }
}

// The new-head and unbooked-head findings are independent, so both can appear together.
void expense_heads_changed(const YearFigures& f, Findings& out) {
  if (f.new_heads > 0) {
    out.push_back(finding("info", "info",
                          fmt::format("{} new expense{} this year", f.new_heads, plural(f.new_heads)),
                          "Totalling " + fmt(f.new_heads_total) +
                              " \u2014 these expense heads had no activity last year."));
  }
  if (f.unbooked_heads > 0) {
    out.push_back(finding(
        "info", "info",
        fmt::format("{} expense{} from last year not booked yet", f.unbooked_heads,
                    plural(f.unbooked_heads)),
        "These expense heads had " + fmt(f.unbooked_total) +
            " last year but zero this year. Verify if they're pending or genuinely nil."));
  }
}

// Stored balances are negative for a debit, so negating both gives money held as a positive
// figure. For example, raw cash -30000 and raw bank -60000 give net 90000. With total_expenses
// 360000, monthly is 30000 and cover is 3 months, which falls in the silent 2 to 6 band.
void cash_cover(const YearFigures& f, Findings& out) {
  if (!(f.total_expenses > 0)) return;
  const double net = -f.cash_in_hand_raw - f.bank_accounts_raw;
  if (net < 0) {
    out.push_back(finding("negative", "alert", "Cash + Bank in net negative (" + fmt(net) + ")",
                          "Combined Cash and Bank are in net Cr balance. Either overdraft is heavy or "
                          "data entry is off. Investigate before treating this as usable liquidity."));
    // A negative net ends the rule here, so it never reaches the cover ratio as a negative number
    // of months.
    return;
  }
  // Monthly expense is the cost total spread evenly over twelve months; the guard above keeps it
  // positive.
  const double monthly = f.total_expenses / 12;
  const double c = net / monthly;
  if (c < 1) {
    out.push_back(finding("negative", "alert", "Very low cash reserves \u2014 covers " + number(c, 1) + " months",
                          "Cash & bank total is " + fmt(net) + " against monthly expenses of " +
                              fmt(monthly) + ". Liquidity risk."));
  } else if (c < 2) {
    out.push_back(finding("warning", "alert", "Low cash reserves \u2014 covers " + number(c, 1) + " months",
                          "Cash & bank is " + fmt(net) + " vs monthly expenses of " + fmt(monthly) +
                              ". Consider building a buffer."));
  } else if (c > 6) {
    out.push_back(finding("info", "info", "Healthy cash reserves \u2014 " + number(c, 1) + " months covered",
                          "Cash & bank of " + fmt(net) + " can cover " + number(c, 1) +
                              " months of expenses."));
  }
}

// Each of the top three creditors is measured against every creditor with a balance, and each one
// above 30% gets its own warning.
void creditor_concentration(const YearFigures& f, Findings& out) {
  if (!(f.creditors_total > 0)) return;
  for (std::size_t i = 0; i < f.top_creditors.size() && i < 3; ++i) {
    const auto& c = f.top_creditors[i];
    const double pct = c.amount / f.creditors_total * 100;
    if (pct > 30) {
      out.push_back(finding("warning", "alert", c.name + " \u2014 " + number(pct, 0) + "% of total payables",
                            "Owes " + fmt(c.amount) + " out of " + fmt(f.creditors_total) +
                                " total. High creditor concentration increases risk."));
    }
  }
}

// Both previous-year bases must be positive, because growth() divides by them.
void expenses_outpacing_sales(const YearFigures& f, Findings& out) {
  if (!(f.sales_prev > 0 && f.total_expenses_prev > 0)) return;
  const double sg = growth(f.sales, f.sales_prev);
  const double eg = growth(f.total_expenses, f.total_expenses_prev);
  // Expense growth must beat sales growth by more than 10 points and also exceed 10% on its own.
  // For example, sales 5% and expenses 16% fires; sales -20% and expenses 5% does not.
  if (eg > sg + 10 && eg > 10) {
    out.push_back(finding("warning", "alert", "Expenses growing faster than sales",
                          "Expenses up " + number(eg, 1) + "% vs sales up " + number(sg, 1) +
                              "%. Profit margins may be under pressure."));
  }
}

// Each day count is a balance over a flow, scaled by the days the flows cover, so a partly run
// year is not diluted. For example, debtors 30000 on sales 100000 over 365 days gives about 110
// days, which is slow.
void working_capital_days(const YearFigures& f, Findings& out) {
  if (f.sales > 0 && f.debtors_val > 0) {
    const double dso = f.debtors_val / f.sales * static_cast<double>(f.days_in_year);
    if (dso > 90) {
      out.push_back(finding("warning", "schedule", "Debtor collection slow \u2014 " + number(dso, 0) + " days",
                            "On current sales pace, it takes about " + number(dso, 0) +
                                " days to collect from customers. Above 90 days is typically a "
                                "cash-flow risk."));
    } else if (dso < 30) {
      out.push_back(finding("positive", "check_circle", "Fast debtor collection \u2014 " + number(dso, 0) + " days",
                            "Customers pay in about " + number(dso, 0) +
                                " days on average. Strong receivables discipline."));
    }
  }
  // Payables days use purchases, not sales, as the flow.
  if (f.purchases > 0 && f.creditors_val > 0) {
    const double dpo = f.creditors_val / f.purchases * static_cast<double>(f.days_in_year);
    if (dpo > 120) {
      out.push_back(finding("warning", "alert", "Supplier payments stretched \u2014 " + number(dpo, 0) + " days",
                            "Average supplier payment is around " + number(dpo, 0) +
                                " days. Stretching past 120 days can damage vendor relationships."));
    }
  }
  // Stock days also divide by purchases, so the three day counts need sales or purchases to be
  // positive before anything is emitted.
  if (f.stock_val > 0 && f.purchases > 0) {
    const double dio = f.stock_val / f.purchases * static_cast<double>(f.days_in_year);
    if (dio > 120) {
      out.push_back(finding("warning", "alert", "Stock holding high \u2014 " + number(dio, 0) + " days",
                            "Current stock would last about " + number(dio, 0) +
                                " days at current purchase rate. High holding ties up working capital."));
    }
  }
}

// Plain total of the listed amounts, used for the "(N total)" part of the multi-ledger titles.
double sum_of(const std::vector<LedgerAmount>& ledgers) {
  double sum = 0;
  for (const auto& l : ledgers) sum += l.amount;
  return sum;
}

std::vector<std::string> names_of(const std::vector<LedgerAmount>& ledgers) {
  std::vector<std::string> names;
  for (const auto& l : ledgers) names.push_back(l.name);
  return names;
}

// "A, B, C +2 more": the first three names and how many were left out.
std::string names_with_more(const std::vector<LedgerAmount>& ledgers) {
  // The names come from at most three ledgers. The suffix counts the rest: five ledgers give " +2
  // more".
  std::string text = join_names(names_of(ledgers), 3);
  if (ledgers.size() > 3) text += fmt::format(" +{} more", ledgers.size() - 3);
  return text;
}

// Fires when the Cash-in-Hand group is in credit or any cash ledger is. Ledger-level messages win
// whenever the list is non-empty, whatever the group's sign. The group-level message only appears
// when the group is in credit but no ledger was listed.
void cash_in_credit(const YearFigures& f, Findings& out) {
  const auto& cash = f.cash_in_credit;
  if (!(f.cash_in_hand_raw > 0 || !cash.empty())) return;
  if (cash.size() == 1) {
    out.push_back(finding("negative", "alert", "Cash ledger '" + cash[0].name + "' is in credit balance",
                          "Shows " + fmt(cash[0].amount) +
                              " Cr. Cash can't be physically negative \u2014 usually means a missing "
                              "opening balance, unposted receipt, or over-booked payment."));
  } else if (cash.size() > 1) {
    out.push_back(finding("negative", "alert",
                          fmt::format("{} cash ledgers in credit balance ({} total)", cash.size(),
                                      fmt(sum_of(cash))),
                          names_with_more(cash) +
                              ". Review these ledgers \u2014 cash cannot be physically negative."));
  } else {
    out.push_back(finding("negative", "alert",
                          "Cash-in-Hand group shows credit balance (" + fmt(f.cash_in_hand_raw) + ")",
                          "Cash can't physically be negative. Check for missing openings or "
                          "over-booked payments."));
  }
}

// Unlike the cash rule, there is no group-level fallback: an empty bank list emits nothing.
void bank_in_credit(const YearFigures& f, Findings& out) {
  // Companies with an overdraft or cash-credit group expect banks in credit.
  if (f.has_overdraft_group) return;
  const auto& bank = f.bank_in_credit;
  if (bank.size() == 1) {
    out.push_back(finding("warning", "account_balance",
                          "Bank '" + bank[0].name + "' in credit balance \u2014 possible overdraft",
                          "Shows " + fmt(bank[0].amount) +
                              " Cr. Either overdraft usage or a booking without matching deposit."));
  } else if (bank.size() > 1) {
    out.push_back(finding("warning", "account_balance",
                          fmt::format("{} bank accounts in credit balance ({} total)", bank.size(),
                                      fmt(sum_of(bank))),
                          names_with_more(bank) + ". Likely overdraft usage or booking errors."));
  }
}

// Compares money actually held (debit counted positive) with creditor credit balances. Ratios from
// 0.25 to 1 are silent. For example, 20000 held against 100000 owed gives 0.2, so "only 20%".
void cash_against_payables(const YearFigures& f, Findings& out) {
  if (!(f.creditors_val > 0 && f.cash_bal > 0)) return;
  const double r = f.cash_bal / f.creditors_val;
  if (r < 0.25) {
    out.push_back(finding("negative", "alert", "Cash position thin vs payables",
                          "Available cash and bank (" + fmt(f.cash_bal) + ") is only " +
                              number(r * 100, 0) + "% of total payables (" + fmt(f.creditors_val) +
                              "). Liquidity risk if collections slow."));
  } else if (r > 1) {
    out.push_back(finding("positive", "check_circle", "Strong cash cushion",
                          "Cash and bank of " + fmt(f.cash_bal) + " exceeds total payables of " +
                              fmt(f.creditors_val) + ". Comfortable liquidity."));
  }
}

// Share of indirect income in sales plus indirect income. For example, 30000 against sales 100000
// gives about 23%, which is above the 20% threshold.
void non_operating_income(const YearFigures& f, Findings& out) {
  const double ii = f.indirect_incomes;
  if (!(ii > 0)) return;
  const double p = ii / (f.sales + ii) * 100;
  if (p > 20) {
    out.push_back(finding("warning", "info", "Non-operating income is " + number(p, 0) + "% of total revenue",
                          "Indirect Incomes of " + fmt(ii) +
                              " is a large share of total revenue. Core business may be weaker than "
                              "headline revenue suggests."));
  }
}

// Two independent checks. A thin margin needs a positive profit below 3% of sales; this overlaps
// profit_margin's low band, so both can report it. The trend check needs the margin to drop by
// more than 3 points.
void net_margin_trend(const YearFigures& f, Findings& out) {
  if (!(f.sales > 0 && f.sales_prev > 0)) return;
  const double mc = f.profit / f.sales * 100;
  if (mc < 3 && f.profit > 0) {
    out.push_back(finding("warning", "alert", "Thin net margin \u2014 " + number(mc, 1) + "%",
                          "Net profit is only " + number(mc, 1) +
                              "% of revenue. Small cost shocks could push the business into loss."));
  }
  // For example, a previous margin of 10% and a current margin of 6% is a 4-point fall, which
  // fires.
  const double mp = f.profit_prev / f.sales_prev * 100;
  if (mc < mp - 3) {
    out.push_back(finding("negative", "trending_down", "Net margin fell " + number(mp - mc, 1) + " pp",
                          "Net margin dropped from " + number(mp, 1) + "% to " + number(mc, 1) +
                              "%. Costs or pricing need review."));
  }
}

// Each of the top three heads is measured against the cost total of the three expense groups, and
// each one above 25% gets its own finding.
void dominant_expense_heads(const YearFigures& f, Findings& out) {
  if (!(f.total_expenses > 0)) return;
  for (std::size_t i = 0; i < f.top_expense_heads.size() && i < 3; ++i) {
    const auto& head = f.top_expense_heads[i];
    const double pct = head.amount / f.total_expenses * 100;
    if (pct > 25) {
      out.push_back(finding("info", "analytics", head.name + " is " + number(pct, 0) + "% of total costs",
                            "Single expense head of " + fmt(head.amount) +
                                " drives a large share of total costs. Worth monitoring for efficiency."));
    }
  }
}

// Only liabilities are guarded, so zero current assets give a ratio of 0 and the below-1 finding.
// Ratios of 1.33 and above are silent. For example, 120 against 100 gives 1.2, which is tight.
void current_ratio(const YearFigures& f, Findings& out) {
  const double ca = f.current_assets, cl = f.current_liabilities;
  if (!(cl > 0)) return;
  const double cr = ca / cl;
  if (cr < 1) {
    out.push_back(finding("negative", "alert", "Current ratio below 1 (" + number(cr, 2) + ")",
                          "Current assets (" + fmt(ca) + ") are less than current liabilities (" +
                              fmt(cl) + "). Short-term solvency stress."));
  } else if (cr < 1.33) {
    out.push_back(finding("warning", "info", "Current ratio tight (" + number(cr, 2) + ")",
                          "Below the typical benchmark of 1.33. Banks often flag this during working "
                          "capital assessment."));
  }
}

// Needs a top debtor and a positive debtor total. The top debtor's share is measured against debit
// balances only.
void top_debtor_share(const YearFigures& f, Findings& out) {
  if (!f.top_debtor || !(f.debtors_val > 0)) return;
  const double pct = f.top_debtor->amount / f.debtors_val * 100;
  if (pct > 40) {
    out.push_back(finding("warning", "alert",
                          f.top_debtor->name + " is " + number(pct, 0) + "% of all receivables",
                          "Heavy concentration \u2014 a single customer default would materially hurt "
                          "cash flow."));
  }
}

// Lists up to three overdrawn banks. Unlike bank_in_credit, this rule does not consult
// has_overdraft_group.
void overdrawn_banks(const YearFigures& f, Findings& out) {
  for (std::size_t i = 0; i < f.overdrawn_banks.size() && i < 3; ++i) {
    const auto& bank = f.overdrawn_banks[i];
    out.push_back(finding("warning", "account_balance", bank.name + " running in overdraft",
                          "Credit balance of " + fmt(bank.amount) +
                              " indicates overdraft usage or credit facility drawdown. Interest cost "
                              "to monitor."));
  }
}

void purchases_outpacing_sales(const YearFigures& f, Findings& out) {
  if (!(f.sales_prev > 0 && f.purchases_prev > 0)) return;
  const double sg = growth(f.sales, f.sales_prev);
  const double pg = growth(f.purchases, f.purchases_prev);
  // The purchases test is stricter than the expenses one: the gap must exceed 15 points, and
  // purchase growth must still exceed 10%.
  if (pg > sg + 15 && pg > 10) {
    out.push_back(finding("warning", "trending_up", "Purchases growing faster than sales",
                          "Purchases up " + number(pg, 1) + "% vs sales up " + number(sg, 1) +
                              "%. May signal stock build-up or margin erosion."));
  }
}

}  // namespace

// Rules run in this fixed order, and the findings appear in the same order. Reordering the calls
// reorders the dashboard's list.
Findings year_findings(const YearFigures& f) {
  Findings out;
  sales_growth(f, out);
  profit_margin(f, out);
  debtor_outliers(f, out);
  expense_heads_changed(f, out);
  cash_cover(f, out);
  creditor_concentration(f, out);
  expenses_outpacing_sales(f, out);
  working_capital_days(f, out);
  cash_in_credit(f, out);
  bank_in_credit(f, out);
  cash_against_payables(f, out);
  non_operating_income(f, out);
  net_margin_trend(f, out);
  dominant_expense_heads(f, out);
  current_ratio(f, out);
  top_debtor_share(f, out);
  overdrawn_banks(f, out);
  purchases_outpacing_sales(f, out);
  return out;
}

namespace {

// The comparison text is built once and shared by all three growth branches. With no previous
// sales, positive sales get a plain revenue line; when both are zero, nothing is emitted.
void revenue_change(const PeriodFigures& f, Findings& out) {
  const std::string vs = f.period_label + ": " + fmt(f.sales) + " vs " + fmt(f.sales_prev) +
                         " same period last year.";
  if (f.sales_prev > 0) {
    const double g = growth(f.sales, f.sales_prev);
    if (g > 10) {
      out.push_back(finding("positive", "trending_up", "Revenue up " + number(g, 0) + "%", vs));
    } else if (g < -10) {
      out.push_back(finding("negative", "trending_down", "Revenue down " + number(std::abs(g), 0) + "%", vs));
    } else {
      // Unlike year mode, the whole band from -10% to 10% inclusive reports "stable", including
      // small declines.
      out.push_back(finding("info", "analytics", "Revenue stable (" + signed_number(g, 0) + "%)", vs));
    }
  } else if (f.sales > 0) {
    out.push_back(finding("info", "analytics", "Revenue: " + fmt(f.sales),
                          "No comparison data for same period last year."));
  }
}

// Always exactly one finding once sales are positive. When last year had no sales, the previous
// margin shown is 0.
void period_margin(const PeriodFigures& f, Findings& out) {
  if (!(f.sales > 0)) return;
  const double profit = f.profit;
  const double m = profit / f.sales * 100;
  const double pm = f.sales_prev > 0 ? f.profit_prev / f.sales_prev * 100 : 0;
  if (m < 0) {
    out.push_back(finding("negative", "warning", "Net loss: " + fmt(profit),
                          "Loss margin " + number(m, 1) + "%. Expenses (" + fmt(f.expenses) +
                              ") exceed revenue (" + fmt(f.sales) + ")."));
  } else if (m < 5) {
    out.push_back(finding("warning", "warning", "Thin profit margin: " + number(m, 1) + "%",
                          "Net profit " + fmt(profit) + " on revenue of " + fmt(f.sales) +
                              ". Previous period margin: " + number(pm, 1) + "%."));
  } else {
    out.push_back(finding("positive", "check_circle", "Profit margin: " + number(m, 1) + "%",
                          "Net profit " + fmt(profit) + " on revenue of " + fmt(f.sales) +
                              ". Previous period: " + number(pm, 1) + "%."));
  }
}

// Only the relative test applies here: there is no 10% floor on expense growth as in year mode.
void period_expense_growth(const PeriodFigures& f, Findings& out) {
  if (!(f.sales_prev > 0 && f.total_expenses_prev > 0)) return;
  const double sg = growth(f.sales, f.sales_prev);
  const double eg = growth(f.total_expenses, f.total_expenses_prev);
  if (eg > sg + 10) {
    out.push_back(finding("negative", "warning", "Expenses growing faster than revenue",
                          "Expenses up " + number(eg, 0) + "% vs revenue up " + number(sg, 0) +
                              "%. Watch margins."));
  }
}

// The detail joins up to three "name (amount)" pairs with commas, in the list's largest-first
// order.
void top_expenses(const PeriodFigures& f, Findings& out) {
  if (f.top_expenses.empty()) return;
  std::string detail;
  for (std::size_t i = 0; i < f.top_expenses.size() && i < 3; ++i) {
    if (i > 0) detail += ", ";
    detail += f.top_expenses[i].name + " (" + fmt(f.top_expenses[i].amount) + ")";
  }
  out.push_back(finding("info", "receipt_long", "Top expenses this period", detail));
}

// Names in `a` and not in `b`, in ascending order.
std::vector<std::string> difference(const std::set<std::string>& a, const std::set<std::string>& b) {
  // std::set_difference needs sorted ranges; std::set iterates in ascending order, so the result
  // is ascending too.
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

// Added and stopped heads are reported separately. Each title counts every name, while the detail
// passes join_names a limit of five.
void expense_heads_moved(const PeriodFigures& f, Findings& out) {
  const auto added = difference(f.heads_now, f.heads_before);
  if (!added.empty()) {
    out.push_back(finding("warning", "new_releases", fmt::format("{} new expense head(s)", added.size()),
                          "Not seen in previous period: " + join_names(added, 5)));
  }
  const auto stopped = difference(f.heads_before, f.heads_now);
  if (!stopped.empty()) {
    out.push_back(finding("info", "remove_circle", fmt::format("{} expense(s) not booked yet", stopped.size()),
                          "Had activity last year but not this period: " + join_names(stopped, 5)));
  }
}

// Debtors over the range's revenue, scaled by the range's days. For example, debtors 200000 on
// sales 100000 over 29 days gives 58 days, which is a warning. Above 90 days is negative.
void receivable_days(const PeriodFigures& f, Findings& out) {
  if (!(f.debtors_total > 0 && f.sales > 0)) return;
  const double d = f.debtors_total / f.sales * static_cast<double>(f.period_days);
  if (d > 90) {
    out.push_back(finding("negative", "schedule", "High receivables: " + number(d, 0) + " days equivalent",
                          "Outstanding " + fmt(f.debtors_total) + " against " + f.period_label +
                              " revenue of " + fmt(f.sales) + ". Consider follow-ups."));
  } else if (d > 45) {
    out.push_back(finding("warning", "schedule", "Receivables at " + number(d, 0) + " days equivalent",
                          "Outstanding " + fmt(f.debtors_total) + " against revenue of " + fmt(f.sales) + "."));
  }
}

void cash_runway(const PeriodFigures& f, Findings& out) {
  if (!(f.total_expenses > 0 && f.cash_bank > 0)) return;
  // A same-day range has 0 days; the floor of 1 keeps the daily rate finite.
  const double days = static_cast<double>(std::max(1L, f.period_days));
  // Daily expense times 30 gives a monthly rate. For example, 90000 over 90 days is 30000 a month,
  // so cash of 45000 covers 1.5 months, which is low.
  const double rw = f.cash_bank / (f.total_expenses / days * 30);
  if (rw < 2) {
    out.push_back(finding("negative", "account_balance", "Low cash reserve: " + number(rw, 1) + " months",
                          "Cash & bank " + fmt(f.cash_bank) + " covers ~" + number(rw, 1) +
                              " months at current expense rate."));
  } else if (rw > 6) {
    out.push_back(finding("positive", "account_balance", "Healthy cash position: " + number(rw, 1) + " months",
                          "Cash & bank " + fmt(f.cash_bank) + " covers " + number(rw, 1) +
                              " months of expenses."));
  }
}

// Indexed by month - 1, so a Date's month must lie in 1..12.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Same pattern as year mode: a fixed rule order that is also the output order.
Findings period_findings(const PeriodFigures& f) {
  Findings out;
  revenue_change(f, out);
  period_margin(f, out);
  period_expense_growth(f, out);
  top_expenses(f, out);
  expense_heads_moved(f, out);
  receivable_days(f, out);
  cash_runway(f, out);
  return out;
}

// A plain difference of day counts, so the end day is not counted and a same-day range is 0.
long period_days(const Date& from, const Date& to) { return to.to_days() - from.to_days(); }

std::string period_label(const Date& from, const Date& to) {
  const long days = period_days(from, to);
  const std::string to_month = kMonths[to.month - 1];
  const std::string from_month = kMonths[from.month - 1];
  // Thresholds are on that difference: 1 to 30 April is 29, which is the single-month form. Up to
  // 100 days prints two months with only `to`'s year; longer ranges print both years.
  if (days <= 35) return fmt::format("{} {}", to_month, to.year);
  if (days <= 100) return fmt::format("{} - {} {}", from_month, to_month, to.year);
  return fmt::format("{} {} - {} {}", from_month, from.year, to_month, to.year);
}

}  // namespace tarvelo::insights
