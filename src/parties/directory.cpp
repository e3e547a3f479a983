#include "parties/directory.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "store/db.hpp"

namespace tarvelo::parties {
namespace {

// Debtor or creditor rows of the chosen kind; `search` (lower-cased by SQLite
// on both sides) is found with instr(), so it is never read as a pattern.
// The last transaction is one index seek per party inside the same statement
// (MAX over the (company, ledger, date) index), not a pass over every line.
const char* const kMastersColumns =
    "SELECT m.ledger_name, COALESCE(m.parent_group, '') AS parent_group,"
    " COALESCE(m.primary_group, '') AS primary_group, COALESCE(m.address, '') AS address,"
    " COALESCE(m.state_name, '') AS state_name, COALESCE(m.country, '') AS country,"
    " COALESCE(m.gstin, '') AS gstin, COALESCE(m.gst_registration_type, '') AS gst_registration_type,"
    " COALESCE(m.pan, '') AS pan, COALESCE(m.contact_person, '') AS contact_person,"
    " COALESCE(m.bank_name, '') AS bank_name, COALESCE(m.bank_account_number, '') AS bank_account_number,"
    " COALESCE(m.ifsc_code, '') AS ifsc_code, COALESCE(m.phone, '') AS phone, COALESCE(m.email, '') AS email,"
    " COALESCE(m.credit_period, '') AS credit_period, abs(COALESCE(m.credit_limit, 0)) AS credit_limit,"
    " COALESCE(m.synced_at, '') AS synced_at,";

const char* const kLastTransaction =
    " COALESCE((SELECT MAX(v.date) FROM voucher_ledger_entries v"
    "           WHERE v.company_id = m.company_id AND v.ledger_name = m.ledger_name), '')";

// The stored closing balance of the ledger of the party's name (one seek on
// the ledgers' (company, name) key), 0 without one.
const char* const kBalance =
    " COALESCE((SELECT l.closing_balance FROM ledgers l WHERE l.company_id = m.company_id AND l.name = m.ledger_name), 0)";

// Debtor or creditor rows of the chosen kind; `search` (lower-cased by SQLite
// on both sides) is found with instr(), so it is never read as a pattern.
const char* const kMastersWhere =
    " FROM ledger_masters m"
    " WHERE m.company_id = :company"
    "   AND CASE :kind WHEN 'debtors' THEN instr(lower(COALESCE(m.primary_group, '')), 'debtor') > 0"
    "                  WHEN 'creditors' THEN instr(lower(COALESCE(m.primary_group, '')), 'creditor') > 0"
    "                  ELSE instr(lower(COALESCE(m.primary_group, '')), 'debtor') > 0"
    "                    OR instr(lower(COALESCE(m.primary_group, '')), 'creditor') > 0 END"
    "   AND (:search = '' OR instr(lower(m.ledger_name), lower(:search)) > 0"
    "        OR instr(lower(COALESCE(m.gstin, '')), lower(:search)) > 0"
    "        OR instr(lower(COALESCE(m.address, '')), lower(:search)) > 0"
    "        OR instr(lower(COALESCE(m.state_name, '')), lower(:search)) > 0)";

// By name, then by the order stored, so that pages never share or skip a row.
const char* const kMastersOrder = " ORDER BY m.ledger_name, m.id";

void bind_filter(SQLite::Statement& statement, int64_t company_id, std::string_view group_filter,
                 std::string_view search) {
  statement.bind(":company", company_id);
  statement.bind(":kind", normalise_group_filter(group_filter));
  statement.bind(":search", std::string(search));
}

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A GSTIN-shaped code: 2 digits, 5 letters, 4 digits, 1 letter, 1 digit, then
// 2 letters or digits (lower case here, the name being lower-cased first).
bool is_gstin_shape(std::string_view code) {
  if (code.size() != 15) return false;
  auto digit = [&](size_t i) { return std::isdigit(static_cast<unsigned char>(code[i])) != 0; };
  auto letter = [&](size_t i) { return code[i] >= 'a' && code[i] <= 'z'; };
  for (size_t i : {0, 1, 7, 8, 9, 10, 12}) {
    if (!digit(i)) return false;
  }
  for (size_t i : {2, 3, 4, 5, 6, 11}) {
    if (!letter(i)) return false;
  }
  return (digit(13) || letter(13)) && (digit(14) || letter(14));
}

// Drops "<spaces>-<spaces><GSTIN>" at the very end of the text.
std::string_view without_gstin_suffix(std::string_view text) {
  if (text.size() < 16 || !is_gstin_shape(text.substr(text.size() - 15))) return text;
  size_t end = text.size() - 15;
  while (end > 0 && is_space(text[end - 1])) --end;
  if (end == 0 || text[end - 1] != '-') return text;
  --end;
  while (end > 0 && is_space(text[end - 1])) --end;
  return text.substr(0, end);
}

bool is_company_word(std::string_view word) {
  static constexpr std::array<std::string_view, 8> kWords = {"pvt", "private", "ltd", "limited",
                                                             "llp", "inc",     "co",  "company"};
  for (std::string_view w : kWords) {
    if (word == w) return true;
  }
  return false;
}

}  // namespace

std::string normalise_group_filter(std::string_view group) {
  if (group == "debtors" || group == "creditors") return std::string(group);
  return "all";
}

std::vector<json> get_ledger_masters(int64_t company_id, std::string_view group_filter, std::string_view search) {
  auto db = store::get_db();
  // The last transaction is one index seek per party inside the same
  // statement (MAX over the (company, ledger, date) index), not a pass over
  // every line.
  SQLite::Statement statement(db, std::string(kMastersColumns) + kLastTransaction + " AS last_transaction_date" +
                                      kMastersWhere + kMastersOrder);
  bind_filter(statement, company_id, group_filter, search);
  return store::rows(statement);
}

std::vector<json> get_directory_page(int64_t company_id, std::string_view group_filter, std::string_view search,
                                     int64_t limit, int64_t offset) {
  auto db = store::get_db();
  SQLite::Statement statement(db, std::string(kMastersColumns) + kLastTransaction + " AS last_transaction_date," +
                                      kBalance + " AS balance" + kMastersWhere + kMastersOrder +
                                      " LIMIT :limit OFFSET :offset");
  bind_filter(statement, company_id, group_filter, search);
  statement.bind(":limit", limit);
  statement.bind(":offset", offset);
  return store::rows(statement);
}

DirectoryTotals get_directory_totals(int64_t company_id, std::string_view group_filter, std::string_view search,
                                     const Date& today) {
  auto db = store::get_db();
  SQLite::Statement statement(
      db, std::string("SELECT COUNT(*),"
                      " COALESCE(SUM(instr(lower(COALESCE(m.primary_group, '')), 'debtor') > 0), 0),"
                      " COALESCE(SUM(instr(lower(COALESCE(m.primary_group, '')), 'creditor') > 0), 0),"
                      " COALESCE(SUM(COALESCE(m.gstin, '') <> ''), 0),"
                      " COALESCE(SUM(") +
              kLastTransaction + " < :cutoff), 0), COALESCE(SUM(" + kBalance + "), 0)" + kMastersWhere);
  bind_filter(statement, company_id, group_filter, search);
  // The same day is_inactive compares with: an empty date is before it too.
  statement.bind(":cutoff", today.add_days(-kInactiveDays).iso());
  statement.executeStep();
  DirectoryTotals totals;
  totals.parties = statement.getColumn(0).getInt64();
  totals.debtors = statement.getColumn(1).getInt64();
  totals.creditors = statement.getColumn(2).getInt64();
  totals.with_gstin = statement.getColumn(3).getInt64();
  totals.inactive = statement.getColumn(4).getInt64();
  totals.balance = statement.getColumn(5).getDouble();
  return totals;
}

void for_each_directory_row(int64_t company_id, const std::function<void(const DirectoryDownloadRow&)>& visit) {
  auto db = store::get_db();
  std::string columns = "SELECT ";
  for (const char* column : DirectoryDownloadRow::kTextColumns) {
    columns += fmt::format("COALESCE(m.{}, ''), ", column);
  }
  SQLite::Statement statement(db, columns + "abs(COALESCE(m.credit_limit, 0))," + kBalance + kMastersWhere +
                                      kMastersOrder);
  bind_filter(statement, company_id, "all", "");
  DirectoryDownloadRow row;
  constexpr int kTexts = static_cast<int>(DirectoryDownloadRow::kTextColumns.size());
  while (statement.executeStep()) {
    for (int i = 0; i < kTexts; ++i) row.texts[i] = statement.getColumn(i).getString();
    row.credit_limit = statement.getColumn(kTexts).getDouble();
    row.balance = statement.getColumn(kTexts + 1).getDouble();
    visit(row);
  }
}

std::unordered_map<std::string, double> get_ledger_balances(int64_t company_id) {
  auto db = store::get_db();
  SQLite::Statement statement(db, "SELECT name, COALESCE(closing_balance, 0) FROM ledgers WHERE company_id = ?");
  statement.bind(1, company_id);
  std::unordered_map<std::string, double> balances;
  while (statement.executeStep()) balances[statement.getColumn(0).getString()] = statement.getColumn(1).getDouble();
  return balances;
}

std::string normalise_party_name(std::string_view name) {
  std::string lowered;
  lowered.reserve(name.size());
  for (char c : name) lowered.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  std::string_view text = lowered;
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  text = without_gstin_suffix(text);
  // Whole words are runs of letters, digits and "_" (a regex \b boundary);
  // everything between them is dropped by the last step anyway.
  std::string key;
  for (size_t i = 0; i < text.size();) {
    if (!is_word_char(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_word_char(text[end])) ++end;
    std::string_view word = text.substr(i, end - i);
    if (!is_company_word(word)) {
      for (char c : word) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
      }
    }
    i = end;
  }
  return key;
}

std::vector<json> get_duplicate_parties(int64_t company_id) {
  auto db = store::get_db();
  SQLite::Statement statement(db,
                              "SELECT ledger_name, upper(trim(COALESCE(pan, ''))) FROM ledger_masters"
                              " WHERE company_id = ?"
                              " AND (instr(lower(COALESCE(primary_group, '')), 'debtor') > 0"
                              "      OR instr(lower(COALESCE(primary_group, '')), 'creditor') > 0)"
                              " ORDER BY ledger_name");
  statement.bind(1, company_id);
  struct Party {
    std::string name, pan;
  };
  std::vector<std::pair<std::string, std::vector<Party>>> groups;
  std::unordered_map<std::string, size_t> index_of;  // key -> its group
  while (statement.executeStep()) {
    std::string name = statement.getColumn(0).getString();
    std::string key = normalise_party_name(name);
    if (key.empty()) continue;
    auto [it, added] = index_of.emplace(key, groups.size());
    if (added) groups.emplace_back(key, std::vector<Party>{});
    groups[it->second].second.push_back(Party{std::move(name), statement.getColumn(1).getString()});
  }
  std::vector<json> duplicates;
  for (auto& [key, parties] : groups) {
    // Parties with different PANs are different persons, whatever their
    // names: with one PAN (or none) among them the group stands; with
    // several, each PAN's parties are a group of their own and those without
    // a PAN one more.
    std::vector<std::string> pans;
    for (const Party& p : parties) {
      if (!p.pan.empty() && std::find(pans.begin(), pans.end(), p.pan) == pans.end()) pans.push_back(p.pan);
    }
    std::vector<std::vector<std::string>> split(pans.size() > 1 ? pans.size() + 1 : 1);
    for (Party& p : parties) {
      size_t at = 0;
      if (pans.size() > 1) {
        at = p.pan.empty() ? pans.size() : static_cast<size_t>(std::find(pans.begin(), pans.end(), p.pan) - pans.begin());
      }
      split[at].push_back(std::move(p.name));
    }
    for (auto& names : split) {
      if (names.size() > 1) duplicates.push_back(json{{"normalized", key}, {"parties", std::move(names)}});
    }
  }
  return duplicates;
}

bool is_inactive(std::string_view last_transaction_date, const Date& today) {
  if (last_transaction_date.empty()) return true;
  return last_transaction_date < today.add_days(-kInactiveDays).iso();
}

}  // namespace tarvelo::parties
