/*
 * Sorts one company's ledgers into the sets of LedgerKinds. Every ledger row is read once, and its
 * parent and primary group are tested against group sets that reports::groups_within expands from
 * fixed group names. A few name-based fallbacks cover cash and duties.
 */
#include "risk/ledger_kinds.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "reports/classification.hpp"

namespace tarvelo::risk {
namespace {

// The lambda takes unsigned char, so bytes above 127 never reach std::tolower as negative values.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A NULL column reads as an empty string; the query already COALESCEs the two group columns, so
// only the name needs this.
std::string text_of(SQLite::Statement& s, int column) {
  return s.getColumn(column).isNull() ? std::string() : s.getColumn(column).getString();
}

}  // namespace

// Every occurrence is tried. In "torrent rental", "rent" at 3 follows 'r' and is skipped, while at
// 8 it follows a space and counts. An empty word matches at 0 and gives true.
bool has_word_start(std::string_view lowered_name, std::string_view word) {
  for (size_t at = lowered_name.find(word); at != std::string_view::npos; at = lowered_name.find(word, at + 1)) {
    if (at == 0 || !std::isalnum(static_cast<unsigned char>(lowered_name[at - 1]))) return true;
  }
  return false;
}

LedgerKinds ledger_kinds(SQLite::Database& db, int64_t company_id) {
  const auto cash_groups = reports::groups_within(db, company_id, {"Cash-in-Hand", "Cash"});
  const auto bank_groups = reports::groups_within(db, company_id, {"Bank Accounts", "Bank OD A/c", "Bank OCC A/c"});
  const auto tax_groups = reports::groups_within(db, company_id, {"Duties & Taxes"});
  const auto loan_groups =
      reports::groups_within(db, company_id, {"Loans (Liability)", "Secured Loans", "Unsecured Loans"});
  const auto lent_or_drawn = reports::groups_within(
      db, company_id, {"Loans & Advances (Asset)", "Loans and Advances (Asset)", "Deposits (Asset)", "Capital Account"});
  const auto expense_groups = reports::groups_within(
      db, company_id, {"Indirect Expenses", "Direct Expenses", "Purchase Accounts", "Misc. Expenses"});

  LedgerKinds kinds;
  SQLite::Statement s(db, "SELECT name, COALESCE(parent, ''), COALESCE(primary_group, '') FROM ledgers"
                          " WHERE company_id = ?");
  s.bind(1, company_id);
  while (s.executeStep()) {
    const std::string name = text_of(s, 0), parent = text_of(s, 1), primary = text_of(s, 2);
    auto within = [&](const std::set<std::string>& groups) { return groups.count(parent) || groups.count(primary); };
    const std::string lowered = lower(name);
    const bool bank = within(bank_groups);
    // Cash wins over bank, so a ledger in both group sets is filed as cash only. The Current
    // Assets fallback matches the primary group exactly and the name as a substring, so "Petty
    // Cash" counts.
    if (within(cash_groups) || lowered == "cash" ||
        (primary == "Current Assets" && lowered.find("cash") != std::string::npos && !bank)) {
      kinds.cash.insert(name);
    } else if (bank) {
      kinds.bank.insert(name);
    }
    const std::string lowered_group = lower(primary);
    const auto duties = lowered_group.find("dut");
    // "dut" must come before "tax" in the lower-cased primary group. "Duties & Taxes" matches;
    // "Taxes & Duties" matches only through the tax group tree.
    if (within(tax_groups) || (duties != std::string::npos && lowered_group.find("tax", duties) != std::string::npos)) {
      kinds.tax.insert(name);
    }
    if (within(loan_groups) && !bank) kinds.loans_taken.insert(name);
    // Needs the line above to have run for this row, so every loan taken is also not spending.
    if (kinds.loans_taken.count(name) || within(lent_or_drawn)) kinds.not_spending.insert(name);
    if (within(expense_groups)) kinds.expense.insert(name);
  }
  return kinds;
}

}  // namespace tarvelo::risk
