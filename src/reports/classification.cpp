/*
 * Implements the group tests and voucher-line sums used across the reports. Name tests work on
 * lower-cased copies (also trimmed for the natural side) and use either substring keywords or
 * exact membership in the reserved-group arrays. The voucher functions start from ledger_sums and
 * attach each ledger's stored group by name, from a map read from the ledgers table. add_to_pl
 * then folds the sums into the sales and expense figures, and total_expenses is set only after
 * every sum has been added.
 */
#include "reports/classification.hpp"

#include <algorithm>
#include <cctype>

#include "reports/ledger_sums.hpp"

namespace tarvelo::reports {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char keeps tolower's argument in range for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string lower_trimmed(std::string_view text) {
  const char* const kSpace = " \t\r\n\f\v";
  size_t first = text.find_first_not_of(kSpace);
  // An empty or all-whitespace name gives an empty string, which _natural_side treats as unknown.
  if (first == std::string_view::npos) return "";
  size_t last = text.find_last_not_of(kSpace);
  return lower(text.substr(first, last - first + 1));
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

template <size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Keywords matched as substrings of the lower-cased, trimmed group name.
constexpr std::string_view kLiabilityKeywords[] = {
    "liabilit",     "creditor",         "capital",          "reserve",           "fund",
    "payable",      "provision",        "secured loan",     "unsecured loan",    "duties & taxes",
    "duties and taxes", "advance received", "advance from customer", "od a/c", "overdraft"};
// Consulted only when no liability keyword matched. "Bank Accounts" matches none of the liability
// keywords and becomes "Dr" through "bank account".
constexpr std::string_view kAssetKeywords[] = {
    "asset",        "debtor",            "cash-in",          "cash in",         "bank account",
    "stock",        "deposit",           "investment",       "loans & advances", "loans and advances",
    "loan & advance", "loan and advance", "advance to",      "advance recoverable", "receivable"};

std::string text_column(SQLite::Statement& statement, int index) {
  const SQLite::Column column = statement.getColumn(index);
  // NULL reads as empty text, so a NULL group or parent is treated like an empty one.
  return column.isNull() ? std::string() : column.getString();
}

}  // namespace

namespace {

// Credits are positive, so sales keep their sign; debits are negative, so
// expenses are negated. Every other group is ignored.
void add_to_pl(VoucherPl& pl, std::string_view group, double sum) {
  // Sales Accounts and Direct Incomes share the sales figure. Indirect Incomes matches no branch
  // and is dropped.
  if (is_sales_group(group)) {
    pl.sales += sum;
  } else if (group == kPurchaseAccounts) {
    // A purchase ledger netting -500 (a debit) adds 500 to purchases, while one netting positive
    // lowers it.
    pl.purchases -= sum;
  } else if (group == kDirectExpenses) {
    pl.direct_expenses -= sum;
  } else if (group == kIndirectExpenses) {
    pl.indirect_expenses -= sum;
  }
}

}  // namespace

std::set<std::string> groups_within(SQLite::Database& db, int64_t company_id,
                                    const std::vector<std::string>& roots) {
  // Roots are in the set whether or not they exist as stored groups.
  std::set<std::string> groups(roots.begin(), roots.end());
  std::vector<std::pair<std::string, std::string>> parents;
  SQLite::Statement statement(db, "SELECT name, COALESCE(parent, '') FROM groups_tally WHERE company_id = ?");
  statement.bind(1, company_id);
  while (statement.executeStep()) parents.emplace_back(text_column(statement, 0), text_column(statement, 1));
  // Grow the set until a pass adds nothing: a group belongs when its parent does.
  for (bool added = true; added;) {
    added = false;
    for (const auto& [name, parent] : parents) {
      // insert's second is false for a name already present, so a cycle adds nothing and the loop
      // stops. Because rows come in any order, a deep tree can need several passes. With root
      // Current Assets and (HDFC, Bank Accounts) read before (Bank Accounts, Current Assets), pass
      // one adds Bank Accounts, pass two adds HDFC, and pass three adds nothing.
      if (groups.count(parent) && groups.insert(name).second) added = true;
    }
  }
  return groups;
}

bool is_income_group(std::string_view group) { return one_of(kIncomeGroups, group); }
bool is_expense_group(std::string_view group) { return one_of(kExpenseGroups, group); }
bool is_sales_group(std::string_view group) { return one_of(kSalesGroups, group); }
bool is_profit_and_loss_group(std::string_view group) { return one_of(kProfitAndLossGroups, group); }

bool is_debtor_group(std::string_view primary_group) { return contains(lower(primary_group), "debtor"); }
bool is_creditor_group(std::string_view primary_group) { return contains(lower(primary_group), "creditor"); }
bool is_cash_group(std::string_view primary_group) { return contains(lower(primary_group), "cash"); }
bool is_bank_group(std::string_view primary_group, bool exclude_overdraft) {
  const std::string name = lower(primary_group);
  // With the flag, any name containing "od" is rejected, so "Bank OD A/c" is a bank group only
  // without it.
  return contains(name, "bank") && !(exclude_overdraft && contains(name, "od"));
}

std::optional<std::string> _natural_side(std::string_view group_name) {
  const std::string name = lower_trimmed(group_name);
  if (name.empty()) return std::nullopt;
  // Tally's explicit suffixes ("Loans (Liability)", "Loans & Advances (Asset)")
  // decide before any keyword.
  if (contains(name, "(liability)")) return "Cr";
  if (contains(name, "(asset)")) return "Dr";
  // The whole liability list is tried before the asset list, so the first list with a match
  // decides, not the longest keyword.
  for (std::string_view keyword : kLiabilityKeywords) {
    if (contains(name, keyword)) return "Cr";
  }
  for (std::string_view keyword : kAssetKeywords) {
    if (contains(name, keyword)) return "Dr";
  }
  return std::nullopt;
}

LedgerGroups _get_ledger_groups_map(SQLite::Database& db, int64_t company_id) {
  LedgerGroups groups;
  SQLite::Statement statement(db, "SELECT name, primary_group FROM ledgers WHERE company_id = ?");
  statement.bind(1, company_id);
  while (statement.executeStep()) groups[statement.getColumn(0).getString()] = text_column(statement, 1);
  return groups;
}

VoucherPl _compute_pl_from_vouchers(SQLite::Database& db, int64_t company_id, const std::string& from_date,
                                    const std::string& to_date, const LedgerGroups& groups) {
  VoucherPl pl;
  for (const LedgerSum& sum : ledger_sums(db, company_id, from_date, to_date)) {
    auto it = groups.find(sum.ledger);
    // Sums for names missing from the map are skipped.
    if (it == groups.end()) continue;
    add_to_pl(pl, it->second, sum.amount);
  }
  // Set once after the loop, because add_to_pl never touches it.
  pl.total_expenses = pl.purchases + pl.direct_expenses + pl.indirect_expenses;
  return pl;
}

VoucherPl pl_from_ledger_totals(const std::vector<LedgerTotal>& totals) {
  VoucherPl pl;
  // Same classification as _compute_pl_from_vouchers, but by each total's own primary_group.
  for (const auto& total : totals) add_to_pl(pl, total.primary_group, total.net_total);
  pl.total_expenses = pl.purchases + pl.direct_expenses + pl.indirect_expenses;
  return pl;
}

std::vector<LedgerTotal> _voucher_totals_by_ledger(SQLite::Database& db, int64_t company_id,
                                                   const std::string& from_date, const std::string& to_date,
                                                   const std::set<std::string>& only_groups) {
  struct Known {
    std::string primary_group, parent;
  };
  std::unordered_map<std::string, Known> known;
  SQLite::Statement statement(db, "SELECT name, primary_group, parent FROM ledgers WHERE company_id = ?");
  statement.bind(1, company_id);
  while (statement.executeStep()) {
    known[statement.getColumn(0).getString()] = Known{text_column(statement, 1), text_column(statement, 2)};
  }
  std::vector<LedgerTotal> totals;
  for (const LedgerSum& sum : ledger_sums(db, company_id, from_date, to_date)) {  // by name
    auto it = known.find(sum.ledger);
    if (it == known.end()) continue;
    // only_groups is matched exactly against the stored primary_group, not the parent, so
    // groups_within can supply a whole subtree.
    if (!only_groups.empty() && !only_groups.count(it->second.primary_group)) continue;
    LedgerTotal total;
    total.name = sum.ledger;
    total.primary_group = it->second.primary_group;
    // An empty parent falls back to the primary group, so parent is empty only when the group is
    // empty too.
    total.parent = it->second.parent.empty() ? total.primary_group : it->second.parent;
    total.net_total = sum.amount;
    totals.push_back(std::move(total));
  }
  return totals;
}

}  // namespace tarvelo::reports
