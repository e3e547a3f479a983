/*
 * Turns precomputed figures into report findings by fixed thresholds, without touching the store.
 * Each public *_findings function starts an empty list and runs its rules in a set order; each
 * rule appends zero, one or a few {type, title, detail} records. A rule returns early when the
 * divisor it needs is not positive, so no ratio is taken over zero. The expense, outstanding and
 * GST rules first rank or classify their inputs: expense heads through top_five, party rows
 * through parties and row_balance, and tax ledgers through the GST summary's side rules.
 */
#include "insights/report_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "format/indian.hpp"
#include "gst/summary.hpp"
#include "insights/store_reads.hpp"

namespace tarvelo::insights {
namespace {

using format::fmt;

// Growth of `now` over `before` in per cent; callers guard before > 0.
double growth(double now, double before) { return (now - before) / before * 100; }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// --- profit and loss ---

void gross_margin_change(const PlFigures& f, Findings& out) {
  // Both years need positive sales to form a margin. Example: gross profit of 300 on sales of 1000
  // is 30%, against 200 on 800 (25%) last year; a change of exactly 5pp is not above 5, so the
  // stable info finding is given.
  if (!(f.sales > 0 && f.sales_prev > 0)) return;
  const double gp = f.gross_profit;
  const double gp_prev = f.gross_profit_prev;
  const double m = gp / f.sales * 100;
  const double mp = gp_prev / f.sales_prev * 100;
  const double c = m - mp;
  if (c > 5) {
    out.push_back(report_finding("positive", "Gross profit margin improved by " + number(c, 1) + "pp",
                                 "GP margin moved from " + number(mp, 1) + "% to " + number(m, 1) +
                                     "%. Better cost control or pricing."));
  } else if (c < -5) {
    out.push_back(report_finding("negative", "Gross profit margin dropped by " + number(std::abs(c), 1) + "pp",
                                 "GP margin fell from " + number(mp, 1) + "% to " + number(m, 1) +
                                     "%. Check cost of goods or pricing."));
  } else {
    out.push_back(report_finding("info", "Gross profit margin at " + number(m, 1) + "%",
                                 "Stable vs last year (" + number(mp, 1) + "%). Gross profit is " + fmt(gp) + "."));
  }
}

void large_expense_heads(const PlFigures& f, Findings& out) {
  if (!(f.sales > 0)) return;
  // At most three heads are checked, and each must exceed a tenth of sales. For example, 150,000
  // of 1,000,000 gives "15.0% of sales", while exactly 100,000 gives nothing.
  for (std::size_t i = 0; i < f.largest_expense_heads.size() && i < 3; ++i) {
    const auto& head = f.largest_expense_heads[i];
    if (!(head.amount > 0.1 * f.sales)) continue;
    out.push_back(report_finding("warning", head.name + " is " + number(head.amount / f.sales * 100, 1) + "% of sales",
                                 "At " + fmt(head.amount) +
                                     ", this single expense head is significant relative to total sales of " +
                                     fmt(f.sales) + "."));
  }
}

void overheads_against_sales(const PlFigures& f, Findings& out) {
  // Example: sales from 100 to 110 is 10% growth, and indirect expenses from 50 to 65 is 30%.
  // Since 30 exceeds both 10 + 15 and 10, the warning fires. The positive branch needs current
  // overheads above 0, so overheads cut to nothing give no finding.
  if (!(f.sales_prev > 0 && f.indirect_prev > 0 && f.sales > 0)) return;
  const double sg = growth(f.sales, f.sales_prev);
  const double ig = growth(f.indirect, f.indirect_prev);
  if (ig > sg + 15 && ig > 10) {
    out.push_back(report_finding("warning", "Indirect expenses outpacing sales growth",
                                 "Indirect expenses up " + number(ig, 1) + "% vs sales up " + number(sg, 1) +
                                     "%. Overhead is rising disproportionately."));
  } else if (f.indirect > 0 && ig < 0 && sg >= 0) {
    out.push_back(report_finding("positive", "Indirect expenses reduced while sales grew",
                                 "Indirect expenses down " + number(std::abs(ig), 1) + "% while sales up " +
                                     number(sg, 1) + "%. Good cost discipline."));
  }
}

void operating_leverage(const PlFigures& f, Findings& out) {
  // Expenses here are purchases plus direct plus indirect, and this rule has only a positive
  // finding. Example: sales from 100 to 130 (30%) against expenses from 80 to 96 (20%) passes,
  // since 30 exceeds 20 + 5.
  const double total = f.purchases + f.direct + f.indirect;
  const double total_prev = f.purchases_prev + f.direct_prev + f.indirect_prev;
  if (!(f.sales_prev > 0 && total_prev > 0)) return;
  const double i = growth(f.sales, f.sales_prev);
  const double e = growth(total, total_prev);
  if (i > 0 && e > 0 && i > e + 5) {
    out.push_back(report_finding("positive", "Income growing faster than expenses",
                                 "Income up " + number(i, 1) + "% vs expenses up " + number(e, 1) +
                                     "%. Positive operating leverage."));
  }
}

// --- balance sheet ---

void debt_to_equity(const BsFigures& f, Findings& out) {
  // There is no finding without positive equity. A ratio of exactly 3 is a warning, exactly 1.5
  // counts as comfortable, and zero debt falls through to the debt-free finding.
  if (!(f.equity > 0)) return;
  const double de = f.debt / f.equity;
  if (de > 3) {
    out.push_back(report_finding("negative", "High debt-to-equity ratio: " + number(de, 2) + "x",
                                 "Total debt of " + fmt(f.debt) + " against equity of " + fmt(f.equity) +
                                     ". High financial leverage \u2014 repayment risk."));
  } else if (de > 1.5) {
    out.push_back(report_finding("warning", "Elevated debt-to-equity ratio: " + number(de, 2) + "x",
                                 "Debt " + fmt(f.debt) + " vs equity " + fmt(f.equity) +
                                     ". Monitor loan servicing ability."));
  } else if (f.debt > 0) {
    out.push_back(report_finding("positive", "Comfortable debt-to-equity ratio: " + number(de, 2) + "x",
                                 "Debt of " + fmt(f.debt) + " is well covered by equity of " + fmt(f.equity) + "."));
  } else {
    out.push_back(report_finding("positive", "Debt-free company",
                                 "No loans outstanding. Total equity stands at " + fmt(f.equity) + "."));
  }
}

void bs_current_ratio(const BsFigures& f, Findings& out) {
  const double ca = f.current_assets, cl = f.current_liabilities;
  // The bands are: below 1 negative; from 1 up to but not including 1.5 a warning; above 3 info;
  // and 1.5 to 3 inclusive healthy.
  if (!(cl > 0)) return;
  const double cr = ca / cl;
  if (cr < 1) {
    out.push_back(report_finding("negative", "Current ratio below 1 (" + number(cr, 2) + ")",
                                 "Current assets " + fmt(ca) + " are less than current liabilities " + fmt(cl) +
                                     ". Short-term liquidity risk."));
  } else if (cr < 1.5) {
    out.push_back(report_finding("warning", "Current ratio is tight at " + number(cr, 2),
                                 "Current assets " + fmt(ca) + " barely cover current liabilities " + fmt(cl) + "."));
  } else if (cr > 3) {
    out.push_back(report_finding("info", "High current ratio: " + number(cr, 2),
                                 "Current assets " + fmt(ca) + " significantly exceed liabilities " + fmt(cl) +
                                     ". Consider deploying idle funds."));
  } else {
    out.push_back(report_finding("positive", "Healthy current ratio: " + number(cr, 2),
                                 "Good short-term liquidity position."));
  }
}

void asset_mix(const BsFigures& f, Findings& out) {
  if (!(f.total_assets > 0)) return;
  // A fixed-asset share from 10% to 70% inclusive gives no finding. A share under 10% also needs
  // some fixed assets, so a book with none gives nothing.
  const double fa = f.fixed / f.total_assets * 100;
  if (fa > 70) {
    out.push_back(report_finding("info", "Asset-heavy: " + number(fa, 0) + "% in fixed assets",
                                 "Fixed assets of " + fmt(f.fixed) +
                                     " dominate the balance sheet. Lower liquidity flexibility."));
  } else if (fa < 10 && f.fixed > 0) {
    out.push_back(report_finding("info", "Asset-light model: only " + number(fa, 0) + "% fixed assets",
                                 "Most assets are current/working capital. Typical for trading or service "
                                 "businesses."));
  }
}

void equity_funding(const BsFigures& f, Findings& out) {
  if (!(f.total_assets > 0 && f.equity > 0)) return;
  // An equity share from 25% to 60% inclusive gives no finding.
  const double eq = f.equity / f.total_assets * 100;
  if (eq > 60) {
    out.push_back(report_finding("positive", "Strong capital base: " + number(eq, 0) + "% equity-funded",
                                 "Equity of " + fmt(f.equity) + " funds most of the " + fmt(f.total_assets) +
                                     " in assets. Conservative structure."));
  } else if (eq < 25) {
    out.push_back(report_finding("warning", "Low equity cushion: only " + number(eq, 0) + "% of assets",
                                 "Equity is " + fmt(f.equity) + " against total assets of " + fmt(f.total_assets) +
                                     ". High reliance on external funding."));
  }
}

// --- expenses ---

// Members of `heads` that pass `keep`, sorted by `key` (largest first, stable),
// cut to the first five.
template <typename Keep, typename Key>
std::vector<ExpenseHead> top_five(const std::vector<ExpenseHead>& heads, Keep keep, Key key) {
  std::vector<ExpenseHead> out;
  for (const auto& h : heads) {
    if (keep(h)) out.push_back(h);
  }
  // The sort is stable, so heads with equal keys keep their input order, which
  // get_expense_insights supplies by ledger id.
  std::stable_sort(out.begin(), out.end(), [&](const ExpenseHead& a, const ExpenseHead& b) { return key(a) > key(b); });
  if (out.size() > 5) out.resize(5);
  return out;
}

std::vector<std::string> head_names(const std::vector<ExpenseHead>& heads) {
  std::vector<std::string> names;
  for (const auto& h : heads) names.push_back(h.name);
  return names;
}

// --- outstanding ---

struct Party {
  std::string name;
  double balance = 0;
};

std::vector<Party> parties(const std::vector<json>& rows) {
  std::vector<Party> out;
  for (const auto& row : rows) {
    // row_balance already yields a magnitude. Zero-balance rows are dropped, so they neither lower
    // the average nor take a top place. A row without a string name keeps an empty name.
    const double balance = row_balance(row);
    if (balance == 0) continue;
    std::string name;
    if (row.is_object() && row.contains("name") && row["name"].is_string()) name = row["name"].get<std::string>();
    out.push_back({name, balance});
  }
  // Sorted largest balance first; ties keep their input order.
  std::stable_sort(out.begin(), out.end(), [](const Party& a, const Party& b) { return a.balance > b.balance; });
  return out;
}

double total_of(const std::vector<Party>& list) {
  double total = 0;
  for (const auto& p : list) total += p.balance;
  return total;
}

}  // namespace

Findings pl_findings(const PlFigures& f) {
  Findings out;
  gross_margin_change(f, out);
  large_expense_heads(f, out);
  overheads_against_sales(f, out);
  operating_leverage(f, out);
  return out;
}

Findings bs_findings(const BsFigures& f) {
  Findings out;
  debt_to_equity(f, out);
  bs_current_ratio(f, out);
  asset_mix(f, out);
  equity_funding(f, out);
  return out;
}

Findings expense_findings(const std::vector<ExpenseHead>& heads) {
  Findings out;
  // Each rule filters and ranks the same heads in its own way. The four filters exclude each
  // other, so a head appears under at most one rule.
  const auto unbooked = top_five(heads, [](const ExpenseHead& h) { return h.prev > 0 && h.curr == 0; },
                                 [](const ExpenseHead& h) { return h.prev; });
  if (!unbooked.empty()) {
    double total = 0;
    // Only the five kept heads are counted and summed, so the title's count and the total stop at
    // five heads even when more went unbooked.
    for (const auto& h : unbooked) total += h.prev;
    out.push_back(report_finding("warning", fmt::format("{} expense(s) from last year not booked yet", unbooked.size()),
                                 "Top: " + join_names(head_names(unbooked), 3) + ". Last year total was " +
                                     fmt(total) + ". Check if pending or genuinely nil."));
  }
  const auto added = top_five(heads, [](const ExpenseHead& h) { return h.curr > 0 && h.prev == 0; },
                              [](const ExpenseHead& h) { return h.curr; });
  if (!added.empty()) {
    double total = 0;
    for (const auto& h : added) total += h.curr;
    out.push_back(report_finding("info", fmt::format("{} new expense head(s) this year", added.size()),
                                 "Top: " + join_names(head_names(added), 3) + ". Total " + fmt(total) +
                                     ". These had no activity last year."));
  }
  // Ranked by the rise in money, not by the ratio. Example: 100 to 180 qualifies because 180
  // exceeds 150, and is shown as up 80%. A head with a larger rise in money ranks ahead of one
  // with a larger percentage.
  const auto risen = top_five(heads, [](const ExpenseHead& h) { return h.curr > 0 && h.prev > 0 && h.curr > 1.5 * h.prev; },
                              [](const ExpenseHead& h) { return h.curr - h.prev; });
  if (!risen.empty()) {
    // Only the top-ranked head is named in the detail.
    const auto& h = risen.front();
    out.push_back(report_finding("negative", fmt::format("{} expense(s) with >50% increase", risen.size()),
                                 "Biggest: " + h.name + " up " + number((h.curr / h.prev - 1) * 100, 0) + "% (" +
                                     fmt(h.prev) + " to " + fmt(h.curr) + "). Review for cost overruns."));
  }
  // The current amount must be above 0, so a head that fell to nothing is reported among the
  // unbooked heads instead. Heads are ranked by the amount saved.
  const auto fallen = top_five(heads, [](const ExpenseHead& h) { return h.curr > 0 && h.prev > 0 && h.curr < 0.5 * h.prev; },
                               [](const ExpenseHead& h) { return h.prev - h.curr; });
  if (!fallen.empty()) {
    const auto& h = fallen.front();
    out.push_back(report_finding("positive", fmt::format("{} expense(s) reduced by >50%", fallen.size()),
                                 "Biggest saving: " + h.name + " down " + number((1 - h.curr / h.prev) * 100, 0) +
                                     "% (" + fmt(h.prev) + " to " + fmt(h.curr) + "). Good cost control."));
  }
  return out;
}

double row_balance(const json& row) {
  if (row.is_number()) return std::abs(amount_of(row));
  if (!row.is_object()) return 0;
  // The first of the three keys that is present and not null decides. For example, {"bal": "x",
  // "total": 5} gives 0, because a non-numeric value reads as 0 through amount_of and the search
  // stops there.
  for (const char* key : {"bal", "total", "closing_balance"}) {
    if (row.contains(key) && !row[key].is_null()) return std::abs(amount_of(row[key]));
  }
  return 0;
}

Findings outstanding_findings(const std::vector<json>& debtor_rows, const std::vector<json>& creditor_rows) {
  Findings out;
  const auto debtors = parties(debtor_rows);
  const auto creditors = parties(creditor_rows);
  const double receivable = total_of(debtors);
  const double payable = total_of(creditors);

  if (!debtors.empty()) {
    double top3 = 0;
    std::string detail;
    // Given for any non-empty debtor list, even one with fewer than three parties. The list is
    // already sorted, so these are the largest.
    for (std::size_t i = 0; i < debtors.size() && i < 3; ++i) {
      top3 += debtors[i].balance;
      if (i > 0) detail += "; ";
      detail += debtors[i].name + " (" + fmt(debtors[i].balance) + ")";
    }
    out.push_back(report_finding("info", "Top 3 debtors owe " + fmt(top3), detail));
  }
  if (debtors.size() > 3) {
    const double avg = receivable / static_cast<double>(debtors.size());
    std::vector<std::string> outliers;
    for (const auto& d : debtors) {
      // The average is taken over debtors with non-zero balances. Example: 200,000, 10,000, 10,000
      // and 10,000 total 230,000, an average of 57,500; 200,000 is above both 172,500 and 50,000,
      // so it is an outlier.
      if (d.balance > 3 * avg && d.balance > 50000) outliers.push_back(d.name);
    }
    if (!outliers.empty()) {
      out.push_back(report_finding("warning", fmt::format("{} debtor(s) with unusually high balances", outliers.size()),
                                   join_names(outliers, 3) + " \u2014 balance is >3x the average of " + fmt(avg) +
                                       ". Prioritize collection."));
    }
  }
  // Both totals must be positive. Equal totals give a net of 0 and take the payable branch.
  if (receivable > 0 && payable > 0) {
    const double net = receivable - payable;
    if (net > 0) {
      out.push_back(report_finding("positive", "Net receivable position: " + fmt(net),
                                   "Receivables (" + fmt(receivable) + ") exceed payables (" + fmt(payable) +
                                       "). Positive working capital from trade."));
    } else {
      out.push_back(report_finding("info", "Net payable position: " + fmt(net),
                                   "Payables (" + fmt(payable) + ") exceed receivables (" + fmt(receivable) +
                                       "). You owe more than you're owed."));
    }
  }
  if (receivable > 0) {
    // Checks the five largest debtors separately from the outlier rule, so one party can appear in
    // both. In the example above, 200,000 of 230,000 is 87%, above the 20% limit.
    for (std::size_t i = 0; i < debtors.size() && i < 5; ++i) {
      const double pct = debtors[i].balance / receivable * 100;
      if (pct > 20) {
        out.push_back(report_finding("warning", debtors[i].name + " is " + number(pct, 0) + "% of total receivables",
                                     "Owes " + fmt(debtors[i].balance) + " of " + fmt(receivable) +
                                         " total. High concentration risk \u2014 diversify client base."));
      }
    }
  }
  return out;
}

Findings cashbank_findings(const CashBankFigures& f) {
  Findings out;
  // Cash and bank are added with their signs, so a negative figure on one side reduces the
  // combined total.
  const double combined = f.cash + f.bank;
  const double combined_prev = f.cash_prev + f.bank_prev;
  if (combined > 0) {
    const double s = f.cash / combined * 100;
    // A cash share above 30% warns only when cash also exceeds 100,000; a share below 5% needs a
    // positive bank balance.
    if (s > 30 && f.cash > 100000) {
      out.push_back(report_finding("warning", number(s, 0) + "% of funds held as cash",
                                   "Cash balance of " + fmt(f.cash) + " vs bank " + fmt(f.bank) +
                                       ". Consider moving excess cash to bank for safety and audit trail."));
    } else if (s < 5 && f.bank > 0) {
      out.push_back(report_finding("info", "Almost all funds in bank accounts",
                                   "Only " + fmt(f.cash) + " in cash vs " + fmt(f.bank) +
                                       " in bank. Good banking discipline."));
    }
  }
  if (f.total_expenses > 0 && combined > 0) {
    // Runway is combined funds over a twelfth of the year's expenses. Example: expenses of
    // 1,200,000 give 100,000 a month, and combined funds of 250,000 cover 2.5 months, a warning.
    // From 3 to 6 months inclusive gives no finding.
    const double monthly = f.total_expenses / 12;
    const double r = combined / monthly;
    if (r < 1) {
      out.push_back(report_finding("negative", "Critical: only " + number(r, 1) + " months of cash runway",
                                   "Cash & bank of " + fmt(combined) + " against monthly expenses of " +
                                       fmt(monthly) + ". Immediate attention needed."));
    } else if (r < 3) {
      out.push_back(report_finding("warning", "Low cash runway: " + number(r, 1) + " months",
                                   "Combined " + fmt(combined) + " covers about " + number(r, 1) +
                                       " months of expenses (" + fmt(monthly) + "/month)."));
    } else if (r > 6) {
      out.push_back(report_finding("positive", "Strong cash position: " + number(r, 1) + " months runway",
                                   "Combined " + fmt(combined) + " comfortably covers " + number(r, 1) +
                                       " months of expenses."));
    }
  }
  // One negative finding per overdrawn bank, in the order given.
  for (const auto& bank : f.overdrawn_banks) {
    out.push_back(report_finding("negative", bank.name + " appears overdrawn",
                                 "Credit balance of " + fmt(bank.amount) +
                                     " in a bank account \u2014 likely overdraft or OD facility usage."));
  }
  if (combined_prev > 0) {
    // This is the change in combined funds on the year. A change from -20% to +20% inclusive gives
    // nothing.
    const double ch = growth(combined, combined_prev);
    if (ch > 20) {
      out.push_back(report_finding("positive", "Cash & bank up " + number(ch, 0) + "% vs last year",
                                   "Grew from " + fmt(combined_prev) + " to " + fmt(combined) +
                                       ". Improving liquidity."));
    } else if (ch < -20) {
      out.push_back(report_finding("warning", "Cash & bank down " + number(std::abs(ch), 0) + "% vs last year",
                                   "Dropped from " + fmt(combined_prev) + " to " + fmt(combined) +
                                       ". Monitor cash outflows."));
    }
  }
  return out;
}

Findings gst_findings(const std::vector<LedgerAmount>& tax_ledgers) {
  // One pass over the ledgers fills four totals, which three independent rules then read.
  double output = 0, input = 0, igst = 0, cgst_sgst = 0;
  for (const auto& ledger : tax_ledgers) {
    const std::string name = lower(ledger.name);
    const double bal = ledger.amount;
    const bool state_or_central = contains(name, "cgst") || contains(name, "sgst");
    // Sides as the GST summary counts them; other duties count nowhere.
    const gst::SummarySide side = gst::summary_side(ledger.name, bal);
    if (side == gst::SummarySide::kNotGst) continue;
    if (side == gst::SummarySide::kOutput) output += bal;
    // The input side's balance is negated before adding, so when the two sides carry opposite
    // signs, input and output are compared as positive amounts.
    if (side == gst::SummarySide::kInput) input += -bal;
    // IGST and CGST/SGST are tallied by magnitude, from GST ledgers only. A name matching "igst"
    // counts as IGST even if it also contains "cgst" or "sgst".
    if (contains(name, "igst")) igst += std::abs(bal);
    else if (state_or_central) cgst_sgst += std::abs(bal);
  }
  Findings out;
  if (output > 0 && input > 0) {
    // Input as a share of output; from 30% to 90% inclusive gives no finding.
    const double r = input / output * 100;
    if (r > 90) {
      out.push_back(report_finding("info", "ITC utilization is high at " + number(r, 0) + "% of output",
                                   "Input tax (" + fmt(input) + ") is close to output tax (" + fmt(output) +
                                       "). Low net GST outflow."));
    } else if (r < 30) {
      out.push_back(report_finding("warning", "Low ITC utilization: only " + number(r, 0) + "% of output tax",
                                   "Input tax is " + fmt(input) + " vs output of " + fmt(output) +
                                       ". Verify if all eligible ITC is being claimed."));
    }
  }
  const double net = output - input;
  // A net of exactly 0 gives no finding. The available-ITC title shows the net as computed.
  if (net > 0) {
    out.push_back(report_finding("info", "Net GST payable: " + fmt(net),
                                 "Output tax " + fmt(output) + " minus input tax " + fmt(input) +
                                     ". This is the estimated GST liability."));
  } else if (net < 0) {
    out.push_back(report_finding("positive", "Net ITC balance available: " + fmt(net),
                                 "Input tax (" + fmt(input) + ") exceeds output (" + fmt(output) +
                                     "). Refund or carry-forward possible."));
  }
  if (igst > 0 && cgst_sgst > 0) {
    // Example: IGST of 80 against CGST+SGST of 20 is 80%, reported as inter-state. Below 30%, the
    // remaining share is reported as intra-state, and 30% to 70% inclusive gives nothing.
    const double p = igst / (igst + cgst_sgst) * 100;
    if (p > 70) {
      out.push_back(report_finding("info", number(p, 0) + "% of GST is IGST (inter-state)",
                                   "IGST of " + fmt(igst) + " vs CGST+SGST of " + fmt(cgst_sgst) +
                                       ". Predominantly inter-state business."));
    } else if (p < 30) {
      out.push_back(report_finding("info", number(100 - p, 0) + "% of GST is intra-state (CGST+SGST)",
                                   "CGST+SGST of " + fmt(cgst_sgst) + " vs IGST of " + fmt(igst) +
                                       ". Mostly local/intra-state transactions."));
    }
  }
  return out;
}

}  // namespace tarvelo::insights
