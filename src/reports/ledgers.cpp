/*
 * Serves the ledger list, one ledger's detail and the group drill-down, each opening its own
 * connection through store::get_db. Ledger search lowers text and search to Unicode code points
 * and matches them with a LIKE-style "%search%" pattern in C++. Ledger detail reads the ledger row
 * and its voucher lines, newest first, and derives a per-month debit, credit and net summary from
 * those lines. The snapshot drill-down reads stored balances, while the period drill-down sums
 * each ledger's lines through ledger_sums for the period and for the comparison period
 * _shift_year_back gives, then joins those sums with the group's ledgers.
 */
#include "reports/ledgers.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/text.hpp"
#include "reports/ledger_sums.hpp"
#include "reports/periods.hpp"
#include "store/db.hpp"

namespace tarvelo::reports {
namespace {

// ---- Case-insensitive matching over Unicode code points -------------------

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets how many continuation bytes follow: 0 for ASCII, 1 for 110xxxxx, 2 for
    // 1110xxxx, 3 for 11110xxx; a continuation byte or 0xF8 and above gives -1, e.g. 0xC3 >> 5 ==
    // 6 gives 1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    // The sequence's last byte would lie past the end; only the lead byte is used up, so the bytes
    // after it are decoded afresh.
    if (extra < 0 || i + extra >= text.size()) {
      out.push_back(0xFFFD);  // a stray byte stands for itself as one unknown character
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07. For "é" (C3 A9): 0xC3 & 0x1F = 3,
    // then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only one byte is skipped, so a valid lead byte among the following bytes still starts its
    // own character.
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Lower case by the C.UTF-8 character tables, which cover every script; only
// ASCII when that locale is missing.
char32_t lower_char(char32_t c) { return platform::to_lower(c); }

// Code points rather than bytes, so "_" matches a whole multibyte letter and case folding reaches
// non-ASCII letters.
std::u32string lower_text(std::string_view text) {
  std::u32string out = decode_utf8(text);
  for (char32_t& c : out) c = lower_char(c);
  return out;
}

// SQL LIKE without an escape character: "%" any run, "_" any one character.
bool like(const std::u32string& pattern, const std::u32string& text) {
  // Greedy match with backtracking to the last "%": `star` is that pattern position and `mark` the
  // text position it was last tried from; a mismatch lets the "%" absorb one more character.
  // Tracing "%ab%" on "aab": "a" matches, "a"≠"b", retry from text 1, then "ab" matches and the
  // trailing "%" is skipped.
  size_t p = 0, t = 0, star = std::u32string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == U'_' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == U'%') {
      star = p++;
      mark = t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'%') ++p;
  // With the text used up, only "%"s may be left in the pattern, so an empty search ("%%") matches
  // every text, even an empty one.
  return p == pattern.size();
}

// A "%" or "_" typed in the search keeps its wildcard meaning.
std::u32string search_pattern(std::string_view search) { return U"%" + lower_text(search) + U"%"; }

// A null or non-string column reads as empty text.
std::string text_of(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// ---- Ledger detail ---------------------------------------------------------

std::vector<json> monthly_summary_of(const std::vector<json>& vouchers) {
  struct Month {
    double debit = 0, credit = 0, net = 0;
  };
  // Keyed by the first seven characters of the date; the ordered map lists months oldest first
  // although the lines arrive newest first.
  std::map<std::string, Month> months;
  for (const json& line : vouchers) {
    std::string month = text_of(line["date"]).substr(0, 7);
    // A non-numeric amount counts as 0 and adds to nothing.
    double amount = line["amount"].is_number() ? line["amount"].get<double>() : 0.0;
    Month& m = months[month];
    // Debit is the size of negative amounts and credit the positive ones; e.g. -100 and 40 in one
    // month give debit 100, credit 40, net -60.
    if (amount < 0) m.debit += -amount;
    if (amount > 0) m.credit += amount;
    m.net += amount;
  }
  std::vector<json> summary;
  for (const auto& [month, m] : months) {
    json row = json::object();
    row["month"] = month;
    row["debit"] = m.debit;
    row["credit"] = m.credit;
    row["net"] = m.net;
    summary.push_back(std::move(row));
  }
  return summary;
}

const char* const kVoucherColumns = "SELECT date, voucher_type, voucher_number, amount FROM voucher_ledger_entries";

LedgerDetail detail_with(json info, std::vector<json> vouchers) {
  LedgerDetail detail;
  detail.info = std::move(info);
  // The summary is built before `vouchers` is moved into the detail; swapping the two lines would
  // summarise an empty vector.
  detail.monthly_summary = monthly_summary_of(vouchers);
  detail.vouchers = std::move(vouchers);
  return detail;
}

// ---- Group drill-down -------------------------------------------------------

json group_record(SQLite::Database& db, int64_t company_id, const std::string& group_name) {
  // Callers treat a null result as a group that is not stored.
  return store::query_one(db, "SELECT * FROM groups_tally WHERE company_id = ? AND name = ?", company_id,
                          group_name);
}

std::vector<json> sub_groups(SQLite::Database& db, int64_t company_id, const std::string& group_name) {
  // Sub-groups with both balances null or zero are left out; the list always comes from the stored
  // snapshot, even for a period.
  return store::query(db,
                      "SELECT name, closing_balance, prev_year_balance FROM groups_tally"
                      " WHERE company_id = ? AND parent = ? AND (closing_balance != 0 OR prev_year_balance != 0)"
                      " ORDER BY id",
                      company_id, group_name);
}

json drilldown(json group, std::vector<json> ledgers, std::vector<json> subs) {
  json record = json::object();
  record["group"] = std::move(group);
  record["ledgers"] = std::move(ledgers);
  record["sub_groups"] = std::move(subs);
  return record;
}

double number_of(const json& value) { return value.is_number() ? value.get<double>() : 0.0; }

}  // namespace

bool ledger_search_matches(std::string_view text, std::string_view search) {
  return like(search_pattern(search), lower_text(text));
}

std::vector<json> get_ledger_list(int64_t company_id, const std::string& search) {
  auto db = store::get_db();
  const std::string columns =
      "SELECT name, parent, primary_group, closing_balance, prev_year_balance, opening_balance FROM ledgers"
      " WHERE company_id = ?";
  // Largest absolute closing balance first, a null counted as 0, ties in id order.
  const std::string order = " ORDER BY ABS(COALESCE(closing_balance, 0)) DESC, id";
  if (search.empty()) {
    // Without a search only ledgers with a nonzero closing or previous-year balance are listed; a
    // search lists every match, zero balances included.
    return store::query(db, columns + " AND (closing_balance != 0 OR prev_year_balance != 0)" + order, company_id);
  }
  // Matched here rather than in SQL: SQLite folds only ASCII letters.
  std::u32string pattern = search_pattern(search);
  std::vector<json> matches;
  for (json& row : store::query(db, columns + order, company_id)) {
    // A ledger matches when its name, parent or primary group contains the search.
    if (like(pattern, lower_text(text_of(row["name"]))) || like(pattern, lower_text(text_of(row["parent"]))) ||
        like(pattern, lower_text(text_of(row["primary_group"])))) {
      matches.push_back(std::move(row));
    }
  }
  return matches;
}

LedgerDetail get_ledger_detail(int64_t company_id, const std::string& ledger_name) {
  auto db = store::get_db();
  json info = store::query_one(db,
                               "SELECT name, parent, primary_group, closing_balance, prev_year_balance,"
                               " opening_balance FROM ledgers WHERE company_id = ? AND name = ?",
                               company_id, ledger_name);
  // An unknown ledger gives an empty LedgerDetail with no vouchers.
  if (info.is_null()) return LedgerDetail{};
  return detail_with(std::move(info),
                     store::query(db,
                                  std::string(kVoucherColumns) +
                                      " WHERE company_id = ? AND ledger_name = ? ORDER BY date DESC, id DESC",
                                  company_id, ledger_name));
}

LedgerDetail get_ledger_detail_for_period(int64_t company_id, const std::string& ledger_name,
                                          const std::string& from_date, const std::string& to_date) {
  auto db = store::get_db();
  // Unlike the snapshot detail, every column of the ledger row is returned.
  json info = store::query_one(db, "SELECT * FROM ledgers WHERE company_id = ? AND name = ?", company_id, ledger_name);
  if (info.is_null()) return LedgerDetail{};
  // BETWEEN includes both end dates, compared as text.
  return detail_with(std::move(info), store::query(db,
                                                   std::string(kVoucherColumns) +
                                                       " WHERE company_id = ? AND ledger_name = ?"
                                                       " AND date BETWEEN ? AND ? ORDER BY date DESC, id DESC",
                                                   company_id, ledger_name, from_date, to_date));
}

json get_group_drilldown(int64_t company_id, const std::string& group_name) {
  auto db = store::get_db();
  json group = group_record(db, company_id, group_name);
  // A placeholder keeps the group's name in the answer when no record is stored.
  if (group.is_null()) group = json{{"name", group_name}, {"closing_balance", 0.0}, {"prev_year_balance", 0.0}};
  std::vector<json> ledgers =
      store::query(db,
                   "SELECT name, parent, primary_group, closing_balance, prev_year_balance, this_quarter_balance,"
                   " prev_quarter_balance, opening_balance FROM ledgers"
                   " WHERE company_id = ? AND (parent = ? OR primary_group = ?)"
                   " AND (closing_balance != 0 OR prev_year_balance != 0)"
                   " ORDER BY ABS(closing_balance) DESC, id",
                   company_id, group_name, group_name);
  return drilldown(std::move(group), std::move(ledgers), sub_groups(db, company_id, group_name));
}

json get_group_drilldown_for_period(int64_t company_id, const std::string& group_name, const std::string& from_date,
                                    const std::string& to_date) {
  auto db = store::get_db();
  std::string cmp_from = _shift_year_back(from_date), cmp_to = _shift_year_back(to_date);
  // Per-ledger sums of both periods, joined with the ledgers of the group.
  auto sums_of = [&](const std::string& from, const std::string& to) {
    std::unordered_map<std::string, double> sums;
    // Both ends are passed as present bounds, so the period is closed; the sums are already
    // snapped to the paisa, and a ledger without lines is absent and reads as 0.
    for (const LedgerSum& sum : ledger_sums(db, company_id, from, to)) sums[sum.ledger] = sum.amount;
    return sums;
  };
  const auto curr_sums = sums_of(from_date, to_date);
  const auto prev_sums = sums_of(cmp_from, cmp_to);
  auto sum_of = [](const std::unordered_map<std::string, double>& sums, const std::string& name) {
    auto it = sums.find(name);
    return it == sums.end() ? 0.0 : it->second;
  };
  SQLite::Statement statement(db,
                              "SELECT name, parent, primary_group, opening_balance FROM ledgers"
                              " WHERE company_id = :company AND (parent = :group OR primary_group = :group)"
                              " ORDER BY id");
  statement.bind(":company", company_id);
  statement.bind(":group", group_name);
  std::vector<json> ledgers;
  double sum_curr = 0, sum_prev = 0;
  while (statement.executeStep()) {
    const std::string name = statement.getColumn(0).getString();
    double curr = sum_of(curr_sums, name);
    double prev = sum_of(prev_sums, name);
    // Snapping lets a ledger whose lines cancel compare exactly equal to 0 here and be dropped.
    if (curr == 0 && prev == 0) continue;
    json row = json::object();
    row["name"] = name;
    row["parent"] = store::column_value(statement.getColumn(1));
    row["primary_group"] = store::column_value(statement.getColumn(2));
    // Period sums go under the snapshot column names so both drill-downs return one shape.
    row["closing_balance"] = curr;
    row["prev_year_balance"] = prev;
    row["opening_balance"] = store::column_value(statement.getColumn(3));
    // These absolute totals are used only when the group has no stored record.
    sum_curr += std::fabs(curr);
    sum_prev += std::fabs(prev);
    ledgers.push_back(std::move(row));
  }
  // Stable, so equal magnitudes stay in id order, as the snapshot query orders them.
  std::stable_sort(ledgers.begin(), ledgers.end(), [](const json& a, const json& b) {
    return std::fabs(number_of(a["closing_balance"])) > std::fabs(number_of(b["closing_balance"]));
  });
  // A stored group keeps its snapshot balances rather than the period totals.
  json group = group_record(db, company_id, group_name);
  if (group.is_null()) {
    group = json{{"name", group_name}, {"closing_balance", sum_curr}, {"prev_year_balance", sum_prev}};
  }
  return drilldown(std::move(group), std::move(ledgers), sub_groups(db, company_id, group_name));
}

}  // namespace tarvelo::reports
