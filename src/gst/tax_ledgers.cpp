/*
 * Holds the name and group tests that decide which ledgers count as GST, plus the month type a
 * return covers. Name tests lower-case ASCII and match phrases at word edges, and is_gst_ledger
 * turns TDS and TCS names away before any GST phrase is tried. GstLedgers reads every ledger's
 * primary group for one company once and answers later per-ledger questions from that map.
 * ReturnMonth steps between months and carries the year at the ends.
 */
#include "gst/tax_ledgers.hpp"

#include <cctype>
#include <cstdio>

#include "reports/classification.hpp"
#include "reports/figures.hpp"
#include "store/db.hpp"

namespace tarvelo::gst {
namespace {

const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The cast to unsigned char is needed because std::isalnum on a negative char value is undefined.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// True when `phrase` (lower-case) stands in the lower-cased text with no
// letter or digit joined to either end.
bool has_phrase(const std::string& text, std::string_view phrase) {
  // Every occurrence is tried, not only the first; in "itcx itc", the first "itc" fails the
  // right-edge test and the search resumes one past it to find the second.
  for (size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1)) {
    const size_t end = at + phrase.size();
    if ((at == 0 || !is_word_char(text[at - 1])) && (end == text.size() || !is_word_char(text[end]))) return true;
  }
  return false;
}

// group_of returns this by reference for unlisted ledgers, so it has to outlive every caller's
// use.
const std::string kNoGroup;

}  // namespace

bool is_gst_ledger(std::string_view name) {
  if (is_income_tax_ledger(name)) return false;
  const std::string lower = reports::lower_ascii(name);
  // This is a plain substring test, not a word test, so "CGST", "UTGST" and "GSTIN" all match.
  if (lower.find("gst") != std::string::npos) return true;
  for (std::string_view phrase : {"cess", "itc", "rcm", "input tax", "output tax", "input credit", "reverse charge",
                                  "electronic cash", "electronic credit"}) {
    if (has_phrase(lower, phrase)) return true;
  }
  return false;
}

bool is_reverse_charge_ledger(std::string_view name) {
  const std::string lower = reports::lower_ascii(name);
  return has_phrase(lower, "rcm") || has_phrase(lower, "reverse charge");
}

GstLedgers::GstLedgers(SQLite::Database& db, int64_t company_id) {
  SQLite::Statement statement(db, "SELECT name, COALESCE(primary_group, '') FROM ledgers WHERE company_id = ?");
  statement.bind(1, company_id);
  while (statement.executeStep()) groups_[statement.getColumn(0).getString()] = statement.getColumn(1).getString();
}

const std::string& GstLedgers::group_of(const std::string& ledger) const {
  auto it = groups_.find(ledger);
  return it == groups_.end() ? kNoGroup : it->second;
}

bool is_duty_group(std::string_view primary_group) {
  const std::string group = reports::lower_ascii(primary_group);
  const auto dut = group.find("dut");
  // "tax" is only looked for after "dut", so "duties & taxes" matches while "tax duties" does not,
  // the same order that the LIKE pattern %dut%tax% requires.
  return dut != std::string::npos && group.find("tax", dut + 3) != std::string::npos;
}

bool GstLedgers::is_duty(const std::string& ledger) const { return is_duty_group(group_of(ledger)); }

bool GstLedgers::is_gst(const std::string& ledger) const {
  if (!is_gst_ledger(ledger)) return false;
  // A ledger the company does not list passes on its name alone; a listed one must also sit in a
  // duty group.
  return groups_.find(ledger) == groups_.end() || is_duty(ledger);
}

bool GstLedgers::is_cash_or_bank(const std::string& ledger) const {
  const std::string& group = group_of(ledger);
  return reports::is_cash_group(group) || reports::is_bank_group(group, false);
}

bool has_tax_ledgers(SQLite::Database& db, int64_t company_id) {
  return !store::query_one(db, "SELECT 1 AS found FROM ledgers WHERE company_id = ? AND lower(primary_group) LIKE ? LIMIT 1",
                           company_id, std::string(kTaxGroupPattern))
              .is_null();
}

bool is_income_tax_ledger(std::string_view name) {
  size_t i = 0;
  // Splits the name on anything that is not a letter or digit and checks each three-character
  // word; "194C-TDS" yields "194C" and "TDS", and the second one matches.
  while (i < name.size()) {
    while (i < name.size() && !is_word_char(name[i])) ++i;
    size_t end = i;
    while (end < name.size() && is_word_char(name[end])) ++end;
    if (end - i == 3) {
      std::string word;
      for (size_t k = i; k < end; ++k) word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[k]))));
      if (word == "tds" || word == "tcs") return true;
    }
    i = end;
  }
  return false;
}

const char* month_name(int month) { return kMonthNames[month - 1]; }

std::string day_month_year(const Date& date) {
  char buf[24];
  // %.3s cuts the month name to three letters; the result, such as "05-Apr-2025", is 11 characters
  // and fits the buffer.
  std::snprintf(buf, sizeof buf, "%02d-%.3s-%04d", date.day, kMonthNames[date.month - 1], date.year);
  return buf;
}

std::optional<ReturnMonth> ReturnMonth::make(int year, int month) {
  if (month < 1 || month > 12 || year < 2000 || year > 2100) return std::nullopt;
  return ReturnMonth{year, month};
}

ReturnMonth ReturnMonth::before_today() {
  const Date now = today();
  // previous() carries the year back, so a date in January gives December of the year before.
  return ReturnMonth{now.year, now.month}.previous();
}

Date ReturnMonth::last_day() const { return Date{year, month, days_in_month(year, month)}; }

// January steps back to December of the previous year; every other month only decrements.
ReturnMonth ReturnMonth::previous() const { return month == 1 ? ReturnMonth{year - 1, 12} : ReturnMonth{year, month - 1}; }

ReturnMonth ReturnMonth::next() const { return month == 12 ? ReturnMonth{year + 1, 1} : ReturnMonth{year, month + 1}; }

std::string ReturnMonth::label() const { return std::string(month_name(month)) + " " + std::to_string(year); }

}  // namespace tarvelo::gst
