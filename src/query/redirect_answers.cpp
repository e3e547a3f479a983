// Questions that name a report: the answer opens its page at once.
#include "query/handlers.hpp"

namespace tarvelo::query {
namespace {

// Only lang "hi" selects the Hindi wording; any other value gets English, e.g. "P&L" gives
// "Opening P&L…". data is null and redirect holds the page path the client opens.
json _redirect(const std::string& lang, const char* path, const char* title_en, const char* title_hi) {
  const std::string answer = lang == "hi" ? std::string(title_hi) + " khol raha hu…" : "Opening " + std::string(title_en) + "…";
  return json{{"answer", answer}, {"data", nullptr}, {"redirect", path}};
}

}  // namespace

// Each expansion defines a handler with the common Handler signature that ignores company, tokens,
// names and scope. A redirect answer therefore never reads the store.
#define TARVELO_REDIRECT(name, path, title_en, title_hi)                                                        \
  json name(int64_t, const TokenSet&, const std::vector<std::string>&, const std::string& lang, const Scope&) { \
    return _redirect(lang, path, title_en, title_hi);                                                           \
  }

// The day book question opens /ask, the ask page itself, rather than a report path.
TARVELO_REDIRECT(h_redirect_trial_balance, "/reports/ledgers", "Trial Balance", "Talpatri")
TARVELO_REDIRECT(h_redirect_balance_sheet, "/reports/bs", "Balance Sheet", "Chittha")
TARVELO_REDIRECT(h_redirect_pl, "/reports/pl", "P&L", "Labh-Hani")
TARVELO_REDIRECT(h_redirect_daybook, "/ask", "Day Book / Ask", "Ask page")
TARVELO_REDIRECT(h_redirect_cma, "/reports/cma", "CMA", "CMA")
TARVELO_REDIRECT(h_redirect_ratios, "/reports/ratios", "Ratios", "Anupaat")
TARVELO_REDIRECT(h_redirect_cash_flow, "/reports/cashbank", "Cash & Bank", "Naqdi/Bank")
TARVELO_REDIRECT(h_redirect_gst, "/reports/gst-health", "GST Health", "GST Health")
TARVELO_REDIRECT(h_redirect_stock, "/inventory", "Inventory", "Stock")

#undef TARVELO_REDIRECT

const std::map<std::string, Handler>& handlers() {
  // Maps every intent name the classifier may return to its handler. process_query looks names up
  // with at(), so an intent absent here throws. The function-local static is built once, on the
  // first call.
  static const std::map<std::string, Handler> table = {
      {"party_balance", h_party_balance},
      {"party_ledger", h_party_ledger},
      {"party_email", h_party_email},
      {"party_phone", h_party_phone},
      {"party_gstin", h_party_gstin},
      {"party_pan", h_party_pan},
      {"party_address", h_party_address},
      {"party_bank", h_party_bank},
      {"party_contact", h_party_contact},
      {"cash_balance", h_cash_balance},
      {"cash_bank_balance", h_cash_bank_balance},
      {"balance_choice", h_balance_choice},
      {"sales_by_month", h_sales_by_month},
      {"gst_payable", h_gst_payable},
      {"tds_payable", h_tds_payable},
      {"bank_balance", h_bank_balance},
      {"total_receivable", h_total_receivable},
      {"total_payable", h_total_payable},
      {"top_debtors", h_top_debtors},
      {"top_creditors", h_top_creditors},
      {"top_expenses", h_top_expenses},
      {"top_customers_by_sales", h_top_customers_by_sales},
      {"sales_summary", h_sales_summary},
      {"purchase_summary", h_purchase_summary},
      {"expense_summary", h_expense_summary},
      {"income_summary", h_income_summary},
      {"profit_figure", h_profit_figure},
      {"redirect_trial_balance", h_redirect_trial_balance},
      {"redirect_balance_sheet", h_redirect_balance_sheet},
      {"redirect_pl", h_redirect_pl},
      {"redirect_daybook", h_redirect_daybook},
      {"redirect_cma", h_redirect_cma},
      {"redirect_ratios", h_redirect_ratios},
      {"redirect_cash_flow", h_redirect_cash_flow},
      {"redirect_gst", h_redirect_gst},
      {"redirect_stock", h_redirect_stock},
  };
  return table;
}

}  // namespace tarvelo::query
