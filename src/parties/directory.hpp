#pragma once
// The party directory: a company's customers and suppliers (ledgers under
// debtor and creditor groups) with the master details Tally keeps for them,
// the date each last appeared in a voucher, and names that look like two
// ledgers for one party.
//
// The rows are the company's `ledger_masters` rows, written by the company
// sync; nothing here writes. Each function opens its own store connection;
// a store failure throws.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/local_time.hpp"

namespace tarvelo::parties {

using json = nlohmann::ordered_json;

// A party unseen in the books for longer than this is inactive.
inline constexpr int kInactiveDays = 730;

// "debtors", "creditors" or "all"; any other text reads as "all".
std::string normalise_group_filter(std::string_view group);

// Directory entries ordered by ledger name: the master columns `ledger_name`,
// `parent_group`, `primary_group`, `address`, `state_name`, `country`,
// `gstin`, `gst_registration_type`, `pan`, `contact_person`, `bank_name`,
// `bank_account_number`, `ifsc_code`, `phone`, `email`, `credit_period`,
// `credit_limit` (a magnitude: Tally may give it signed as a debit),
// `synced_at` (missing text as ""), then
// `last_transaction_date`: the latest voucher-line date on a ledger of that
// name, "YYYY-MM-DD", or "" when it has none.
//
// `group_filter` "debtors" keeps rows whose stored group contains "debtor",
// "creditors" those containing "creditor", anything else both. A non-empty
// `search` keeps rows whose name, GSTIN, address or state contains it,
// ignoring ASCII case. The search is literal: "%", "_" and quotes are plain
// characters, never patterns.
std::vector<json> get_ledger_masters(int64_t company_id, std::string_view group_filter = "all",
                                     std::string_view search = "");

// One page of get_ledger_masters's rows (same filter, search and order:
// by name, then as stored): at most `limit` rows after the first `offset`,
// each also carrying `balance`, the stored closing balance of the ledger of
// its name (negative debit, positive credit; 0 without one). Only the page's
// rows are read in full, so its cost follows the page, not the directory.
std::vector<json> get_directory_page(int64_t company_id, std::string_view group_filter, std::string_view search,
                                     int64_t limit, int64_t offset);

// Figures over every row get_ledger_masters gives for the filter and search:
// how many parties, how many of them debtors (stored group containing
// "debtor"), creditors, with a GSTIN, inactive on `today` (is_inactive), and
// the sum of their balances as get_directory_page gives them.
struct DirectoryTotals {
  int64_t parties = 0;
  int64_t debtors = 0;
  int64_t creditors = 0;
  int64_t with_gstin = 0;
  int64_t inactive = 0;
  double balance = 0;
};
DirectoryTotals get_directory_totals(int64_t company_id, std::string_view group_filter, std::string_view search,
                                     const Date& today);

// One party as the directory's downloads show it: the master's texts in the
// downloads' column order, its credit limit (a magnitude) and its ledger's
// stored closing balance (0 without a ledger of its name).
struct DirectoryDownloadRow {
  static constexpr std::array<const char*, 13> kTextColumns = {
      "ledger_name", "primary_group", "gstin",     "pan",       "state_name",          "address",      "phone",
      "email",       "gst_registration_type",      "bank_name", "bank_account_number", "ifsc_code", "credit_period"};
  std::array<std::string, 13> texts;  // missing text as ""
  double credit_limit = 0;
  double balance = 0;
};

// Hands every debtor and creditor of the company to `visit` in the
// directory's order (by name, then as stored), one at a time as the store
// reads them: a download of thousands of parties never holds them all.
void for_each_directory_row(int64_t company_id, const std::function<void(const DirectoryDownloadRow&)>& visit);

// Stored closing balance of every ledger of the company by name (negative
// debit, positive credit).
std::unordered_map<std::string, double> get_ledger_balances(int64_t company_id);

// The key two names of one party share: lower-cased and trimmed, a trailing
// " - <GSTIN>" removed, the words pvt, private, ltd, limited, llp, inc, co and
// company removed, then everything but a-z and 0-9 removed. "" when nothing
// is left. "Mehta Traders Pvt Ltd" -> "mehtatraders"; "Ram & Co" -> "ram".
std::string normalise_party_name(std::string_view name);

// Groups of debtor and creditor names of the company (whatever a page
// filters) sharing a non-empty key, each {"normalized": key, "parties": [two
// or more names]}, in order of first appearance. Parties with different PANs
// are never in one group: a key whose parties carry several PANs gives a
// group per PAN and one of the parties without a PAN (each only with two or
// more names). PANs compare trimmed and in upper case.
std::vector<json> get_duplicate_parties(int64_t company_id);

// True when the party has not appeared in the books since `today` minus
// kInactiveDays days: no last transaction, or one earlier than that day.
bool is_inactive(std::string_view last_transaction_date, const Date& today);

}  // namespace tarvelo::parties
