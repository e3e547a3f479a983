/*
 * Maps sets of canonical tokens to intent names through a fixed rule table, then picks the most
 * specific rule that fits. The table is built once, on the first call. classify_intent scans every
 * rule, so the table's order never decides the winner. Token count decides first, then byte order
 * of the intent name. Tokens outside a rule are ignored, so extra words never stop a match.
 */
#include "query/intent.hpp"

#include <algorithm>

namespace tarvelo::query {

const std::vector<IntentPattern>& intent_patterns() {
  // Several rules may name the same intent. Tokens {TOP, CUSTOMER, RECEIVABLE} fit {TOP,
  // RECEIVABLE}, {TOP, CUSTOMER} and the three-token rule, and the three-token rule wins with
  // top_debtors. Tokens {CASH, BANK} give cash_bank_balance rather than either single rule.
  static const std::vector<IntentPattern> patterns = {
      {{"ENTITY", "CONTACT_EMAIL"}, "party_email"},
      {{"ENTITY", "CONTACT_PHONE"}, "party_phone"},
      {{"ENTITY", "CONTACT_GST"}, "party_gstin"},
      {{"ENTITY", "CONTACT_PAN"}, "party_pan"},
      {{"ENTITY", "CONTACT_BANK"}, "party_bank"},
      {{"ENTITY", "CONTACT_ADDRESS"}, "party_address"},
      {{"ENTITY", "CONTACT_INFO"}, "party_contact"},
      {{"ENTITY", "LEDGER"}, "party_ledger"},
      {{"ENTITY", "OUTSTANDING"}, "party_balance"},
      {{"ENTITY", "HOW_MUCH"}, "party_balance"},
      {{"ENTITY"}, "party_balance"},
      {{"TOP", "RECEIVABLE"}, "top_debtors"},
      {{"TOP", "PAYABLE"}, "top_creditors"},
      {{"TOP", "CUSTOMER"}, "top_customers_by_sales"},
      {{"TOP", "CUSTOMER", "SALES"}, "top_customers_by_sales"},
      {{"TOP", "CUSTOMER", "RECEIVABLE"}, "top_debtors"},
      {{"TOP", "CUSTOMER", "OUTSTANDING"}, "top_debtors"},
      {{"TOP", "SUPPLIER"}, "top_creditors"},
      {{"TOP", "SUPPLIER", "OUTSTANDING"}, "top_creditors"},
      {{"TOP", "SUPPLIER", "PAYABLE"}, "top_creditors"},
      {{"TOP", "EXPENSE"}, "top_expenses"},
      {{"TOP", "SALES"}, "top_customers_by_sales"},
      {{"CASH", "BANK"}, "cash_bank_balance"},
      {{"GST", "PAYABLE"}, "gst_payable"},
      {{"GST", "HOW_MUCH"}, "gst_payable"},
      {{"GST", "PERIOD"}, "gst_payable"},
      {{"TDS"}, "tds_payable"},
      {{"TDS", "PAYABLE"}, "tds_payable"},
      {{"GROSS"}, "profit_figure"},
      {{"OWE", "CUSTOMER"}, "total_receivable"},
      {{"OWE", "RECEIVABLE"}, "total_receivable"},
      {{"OWE", "SUPPLIER"}, "total_payable"},
      {{"OWE", "PAYABLE"}, "total_payable"},
      {{"ENTITY", "OWE"}, "party_balance"},
      {{"SALES", "MONTHWISE"}, "sales_by_month"},
      {{"OUTSTANDING", "CUSTOMER"}, "total_receivable"},
      {{"OUTSTANDING", "SUPPLIER"}, "total_payable"},
      {{"OUTSTANDING"}, "balance_choice"},
      {{"CASH"}, "cash_balance"},
      {{"BANK"}, "bank_balance"},
      {{"RECEIVABLE"}, "total_receivable"},
      {{"PAYABLE"}, "total_payable"},
      {{"SALES"}, "sales_summary"},
      {{"PURCHASE"}, "purchase_summary"},
      {{"EXPENSE"}, "expense_summary"},
      {{"INCOME"}, "income_summary"},
      {{"PROFIT"}, "profit_figure"},
      {{"LOSS"}, "profit_figure"},
      {{"TRIAL_BALANCE"}, "redirect_trial_balance"},
      {{"BALANCE_SHEET"}, "redirect_balance_sheet"},
      {{"PROFIT_LOSS"}, "redirect_pl"},
      {{"DAYBOOK"}, "redirect_daybook"},
      {{"CMA"}, "redirect_cma"},
      {{"RATIO"}, "redirect_ratios"},
      {{"CASH_FLOW"}, "redirect_cash_flow"},
      {{"GST"}, "redirect_gst"},
      {{"STOCK"}, "redirect_stock"},
  };
  return patterns;
}

std::optional<std::string> classify_intent(const TokenSet& tokens) {
  const IntentPattern* best = nullptr;
  for (const auto& pattern : intent_patterns()) {
    // A rule fits only when every one of its tokens is in the set.
    const bool matches = std::all_of(pattern.required.begin(), pattern.required.end(),
                                     [&](const std::string& token) { return tokens.count(token) > 0; });
    if (!matches) continue;
    // On a tie in size, byte order decides. {GST, TDS} fits redirect_gst and tds_payable, and 't'
    // > 'r' picks tds_payable. {TOP, CUSTOMER, SUPPLIER} gives top_customers_by_sales over
    // top_creditors, since 'u' > 'r'. The strict comparisons keep the earlier of two identical
    // rules.
    if (best == nullptr || pattern.required.size() > best->required.size() ||
        (pattern.required.size() == best->required.size() && pattern.intent > best->intent)) {
      best = &pattern;
    }
  }
  // For example, an empty token set fits no rule.
  if (best == nullptr) return std::nullopt;
  return best->intent;
}

}  // namespace tarvelo::query
