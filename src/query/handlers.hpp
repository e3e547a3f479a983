#pragma once
// The answer handlers of the query bar: one per intent. Each reads the store
// for the company asked about (or every company of the scope), and returns a
// handler result: `answer` (lines separated by line feeds, in the question's
// language "en" or "hi") and, per handler, `data`, `link` {href, label},
// `redirect`, `candidates`, `copyable` {value, label} and `intent_override`.
//
// Amounts after "₹" are whole rupees in Indian grouping (format_inr), written
// as magnitudes. Paths in `link` and `redirect` carry no company: the query
// bar adds the company it asked about. Handlers never write to the store;
// store errors reach the caller.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "query/scope.hpp"
#include "query/translate.hpp"

namespace tarvelo::query {

using json = nlohmann::ordered_json;

using Handler = std::function<json(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>& entity_words,
                                   const std::string& lang, const Scope& scope)>;

#define TARVELO_QUERY_HANDLER(name)                                                                      \
  json name(int64_t company_id, const TokenSet& tokens, const std::vector<std::string>& entity_words, \
            const std::string& lang, const Scope& scope)

// Parties (entity resolution, balances and master records).
TARVELO_QUERY_HANDLER(h_party_balance);
TARVELO_QUERY_HANDLER(h_party_ledger);
TARVELO_QUERY_HANDLER(h_party_email);
TARVELO_QUERY_HANDLER(h_party_phone);
TARVELO_QUERY_HANDLER(h_party_gstin);
TARVELO_QUERY_HANDLER(h_party_pan);
TARVELO_QUERY_HANDLER(h_party_address);
TARVELO_QUERY_HANDLER(h_party_bank);
TARVELO_QUERY_HANDLER(h_party_contact);

// Balances of ledger groups and top lists.
TARVELO_QUERY_HANDLER(h_cash_balance);
TARVELO_QUERY_HANDLER(h_cash_bank_balance);
TARVELO_QUERY_HANDLER(h_balance_choice);
TARVELO_QUERY_HANDLER(h_bank_balance);
TARVELO_QUERY_HANDLER(h_total_receivable);
TARVELO_QUERY_HANDLER(h_total_payable);
TARVELO_QUERY_HANDLER(h_top_debtors);
TARVELO_QUERY_HANDLER(h_top_creditors);
TARVELO_QUERY_HANDLER(h_top_expenses);
TARVELO_QUERY_HANDLER(h_top_customers_by_sales);

// Period and year-to-date summaries.
TARVELO_QUERY_HANDLER(h_sales_summary);
TARVELO_QUERY_HANDLER(h_purchase_summary);
TARVELO_QUERY_HANDLER(h_expense_summary);
TARVELO_QUERY_HANDLER(h_income_summary);
TARVELO_QUERY_HANDLER(h_profit_figure);
TARVELO_QUERY_HANDLER(h_sales_by_month);
TARVELO_QUERY_HANDLER(h_gst_payable);
TARVELO_QUERY_HANDLER(h_tds_payable);

// Pages opened at once.
TARVELO_QUERY_HANDLER(h_redirect_trial_balance);
TARVELO_QUERY_HANDLER(h_redirect_balance_sheet);
TARVELO_QUERY_HANDLER(h_redirect_pl);
TARVELO_QUERY_HANDLER(h_redirect_daybook);
TARVELO_QUERY_HANDLER(h_redirect_cma);
TARVELO_QUERY_HANDLER(h_redirect_ratios);
TARVELO_QUERY_HANDLER(h_redirect_cash_flow);
TARVELO_QUERY_HANDLER(h_redirect_gst);
TARVELO_QUERY_HANDLER(h_redirect_stock);

#undef TARVELO_QUERY_HANDLER

// Intent -> handler, for every intent.
const std::map<std::string, Handler>& handlers();

// The master block of a party answer: empty without a master or when none of
// its shown fields is set; otherwise "\n  • GSTIN: …" lines (GSTIN, PAN,
// Phone, Email, Contact, Bank, State, Credit), the same in both languages.
std::string _fmt_party_master(const json& master);

}  // namespace tarvelo::query
