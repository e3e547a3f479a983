#pragma once
// Ledger classification: which groups make up sales, purchases, expenses,
// assets and liabilities, on which side a group's balance normally lies, and
// the voucher-line sums that the period path of every report is built on.
//
// Tally's reserved group names drive every classification and are compared
// exactly (case-sensitive). A ledger filed under a user-made sub-group carries
// that sub-group's name in `ledgers.primary_group`, so exact-name tests on
// ledgers see only the ledgers filed directly under a reserved group, while a
// `groups_tally` figure includes everything below the group.
//
// Sign of money: amounts are stored negative for debit, positive for credit.
// Income comes out positive as it is; expenses are negated to come out positive.
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>

namespace tarvelo::reports {

// --- Group vocabulary -------------------------------------------------------

inline constexpr std::string_view kSalesAccounts = "Sales Accounts";
inline constexpr std::string_view kDirectIncomes = "Direct Incomes";
inline constexpr std::string_view kIndirectIncomes = "Indirect Incomes";
inline constexpr std::string_view kPurchaseAccounts = "Purchase Accounts";
inline constexpr std::string_view kDirectExpenses = "Direct Expenses";
inline constexpr std::string_view kIndirectExpenses = "Indirect Expenses";

inline constexpr std::string_view kCapitalAccount = "Capital Account";
inline constexpr std::string_view kCurrentLiabilities = "Current Liabilities";
inline constexpr std::string_view kLoansLiability = "Loans (Liability)";
inline constexpr std::string_view kSuspense = "Suspense A/c";
inline constexpr std::string_view kFixedAssets = "Fixed Assets";
inline constexpr std::string_view kCurrentAssets = "Current Assets";
inline constexpr std::string_view kInvestments = "Investments";
inline constexpr std::string_view kMiscExpensesAsset = "Misc. Expenses (ASSET)";
inline constexpr std::string_view kBranchDivisions = "Branch / Divisions";

inline constexpr std::string_view kStockInHand = "Stock-in-Hand";
inline constexpr std::string_view kSundryDebtors = "Sundry Debtors";
inline constexpr std::string_view kSundryCreditors = "Sundry Creditors";
inline constexpr std::string_view kCashInHand = "Cash-in-Hand";
inline constexpr std::string_view kBankAccounts = "Bank Accounts";
inline constexpr std::string_view kReservesAndSurplus = "Reserves & Surplus";
inline constexpr std::string_view kSecuredLoans = "Secured Loans";
inline constexpr std::string_view kUnsecuredLoans = "Unsecured Loans";

// Income groups of the profit and loss statement.
inline constexpr std::array<std::string_view, 3> kIncomeGroups = {kSalesAccounts, kDirectIncomes, kIndirectIncomes};
// Expense groups of the profit and loss statement.
inline constexpr std::array<std::string_view, 3> kExpenseGroups = {kPurchaseAccounts, kDirectExpenses,
                                                                   kIndirectExpenses};
// Sales (revenue): sales accounts plus direct incomes.
inline constexpr std::array<std::string_view, 2> kSalesGroups = {kSalesAccounts, kDirectIncomes};
// The six profit-and-loss groups: income groups, then expense groups.
inline constexpr std::array<std::string_view, 6> kProfitAndLossGroups = {
    kSalesAccounts, kDirectIncomes, kIndirectIncomes, kPurchaseAccounts, kDirectExpenses, kIndirectExpenses};
// Balance-sheet primary groups, in the order the balance sheet shows them.
inline constexpr std::array<std::string_view, 9> kBalanceSheetGroups = {
    kCapitalAccount, kCurrentLiabilities, kLoansLiability, kSuspense,       kFixedAssets,
    kCurrentAssets,  kInvestments,        kMiscExpensesAsset, kBranchDivisions};

bool is_income_group(std::string_view group);
bool is_expense_group(std::string_view group);
bool is_sales_group(std::string_view group);
bool is_profit_and_loss_group(std::string_view group);

// --- Ledgers of a kind, by a case-insensitive substring of the stored group ---

bool is_debtor_group(std::string_view primary_group);    // contains "debtor"
bool is_creditor_group(std::string_view primary_group);  // contains "creditor"
bool is_cash_group(std::string_view primary_group);      // contains "cash"
// Contains "bank"; with `exclude_overdraft`, also must not contain "od", which
// leaves out bank overdraft groups. Each report says whether it excludes them.
bool is_bank_group(std::string_view primary_group, bool exclude_overdraft);

// --- The stored group tree ----------------------------------------------------

// The named groups and every stored group of the company below them at any
// depth (groups_tally parents), names compared exactly. A ledger belongs to
// the set when its parent or its stored primary group is in it. Uses the
// caller's connection; a loop in the stored parents ends the walk.
std::set<std::string> groups_within(SQLite::Database& db, int64_t company_id,
                                    const std::vector<std::string>& roots);

// --- Natural side -----------------------------------------------------------

// "Dr" for a group whose balance is normally a debit (assets), "Cr" for one
// normally a credit (liabilities, capital), nothing for profit-and-loss groups,
// empty names and names it does not recognise. An explicit "(liability)" or
// "(asset)" in the name decides first; then the liability keywords, then the
// asset keywords, so a name holding words of both lists is "Cr" (a group named
// "Tax Refund Receivable" is "Cr": "fund" is a liability keyword).
std::optional<std::string> _natural_side(std::string_view group_name);

// --- Voucher-line sums (period path) -----------------------------------------
//
// These use the caller's connection and do not close it. Dates are
// "YYYY-MM-DD", inclusive at both ends. Each reads the per-ledger sums of
// reports/ledger_sums.hpp (whole months from the monthly totals, the cut
// months from the lines), snapped to the paisa as described there.

// Ledger name -> its stored primary_group (empty text when the column is
// empty) for every ledger of the company.
using LedgerGroups = std::unordered_map<std::string, std::string>;
LedgerGroups _get_ledger_groups_map(SQLite::Database& db, int64_t company_id);

// Sales and expenses over a period, each positive in the normal case.
struct VoucherPl {
  double sales = 0;              // "Sales Accounts" + "Direct Incomes"
  double purchases = 0;          // "Purchase Accounts", negated
  double direct_expenses = 0;    // "Direct Expenses", negated
  double indirect_expenses = 0;  // "Indirect Expenses", negated
  double total_expenses = 0;     // purchases + direct + indirect
};

// Sums the company's lines in the range per ledger and classifies each ledger
// by `groups`. Ledgers missing from the map and lines of any other group
// ("Indirect Incomes" included) are ignored.
VoucherPl _compute_pl_from_vouchers(SQLite::Database& db, int64_t company_id, const std::string& from_date,
                                    const std::string& to_date, const LedgerGroups& groups);

// One ledger's net of its lines in a range.
struct LedgerTotal {
  std::string name;
  std::string primary_group;  // empty text when the column is empty
  std::string parent;         // the stored parent, or the group when the parent is empty
  double net_total = 0;       // signed sum of the lines
};

// Per-ledger signed sums of the company's lines in the range, for ledgers that
// exist in the ledger table and have at least one line in the range (lines of
// unknown ledgers are left out), ordered by ledger name. When `only_groups` is
// non-empty, ledgers whose group is not in it are dropped.
std::vector<LedgerTotal> _voucher_totals_by_ledger(SQLite::Database& db, int64_t company_id,
                                                   const std::string& from_date, const std::string& to_date,
                                                   const std::set<std::string>& only_groups = {});

// The five figures of _compute_pl_from_vouchers from per-ledger totals already
// read, each ledger classified by its stored group. Lets a report that needs
// both the per-ledger sums and the P&L figures of a period read the lines once.
VoucherPl pl_from_ledger_totals(const std::vector<LedgerTotal>& totals);

}  // namespace tarvelo::reports
