#pragma once
// Ledger balances and voucher amounts summed by primary group, for the answers
// of the query bar. A ledger belongs to a set of patterns when its primary
// group, lower-cased, contains one of them. Every read opens its own store
// connection; company ids and patterns reach SQL only as bound parameters.
//
// Sign of money: balances and amounts are stored negative for debit and
// positive for credit; the items keep that sign.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarvelo::query {

using json = nlohmann::ordered_json;

// True when the group name, lower-cased (an absent one counting as empty),
// contains any of the lower-case patterns.
bool _group_like(const std::string& primary_group, const std::vector<std::string>& patterns);

struct LedgerItem {
  int64_t company_id = 0;
  std::string name;
  std::string group;
  double balance = 0;  // signed as stored
};
json to_json(const LedgerItem& item);

struct GroupSum {
  double total = 0;               // signed sum of the items' balances
  std::vector<LedgerItem> items;  // in store order
};

// The ledgers of the companies whose group matches; with `exclude_zero`, those
// with a zero or missing balance are left out. No ids: nothing.
GroupSum _sum_by_groups(const std::vector<int64_t>& company_ids, const std::vector<std::string>& patterns,
                        bool exclude_zero = true);

struct VoucherSum {
  double total = 0;                       // the sum of the companies' magnitudes
  std::map<int64_t, double> by_company;   // company -> magnitude of its signed sum
};

// Voucher lines dated from..to (both included, "YYYY-MM-DD") of the companies,
// whose ledger's primary group matches. Companies without such lines are not
// in the map. No ids: nothing.
VoucherSum _sum_voucher_entries_by_group(const std::vector<int64_t>& company_ids,
                                         const std::vector<std::string>& patterns, const std::string& from_date,
                                         const std::string& to_date);

// The non-zero ledgers of the companies whose lower-cased primary group is
// LIKE `like_pattern` ("%debtor%"), largest balance magnitude first (equal
// magnitudes in store order), at most `limit`. Rows: id, company_id, name,
// primary_group, closing_balance.
std::vector<json> _top_by_group(const std::vector<int64_t>& company_ids, const std::string& like_pattern, int limit);

// As _top_by_group for ledgers whose primary group is exactly one of `groups`.
std::vector<json> top_by_exact_groups(const std::vector<int64_t>& company_ids, const std::vector<std::string>& groups,
                                      int limit);

// "?, ?, ?" with `count` placeholders, for an IN list whose values are bound.
std::string placeholders(size_t count);

}  // namespace tarvelo::query
